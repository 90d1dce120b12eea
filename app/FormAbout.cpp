#include "app/FormAbout.h"

#include "app/AnsiText.h"
#include "app/DesignScale.h"

#include <QApplication>
#include <QStyle>

#include <cstdio>

namespace {

constexpr int DesignFontPixels = 11;
constexpr int PictureSize = 48;

}  // namespace

std::string ComposeVersion(std::uint16_t productVersion, int programMajor,
                           std::uint16_t idVersion)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d.%.2d.%.2d.%.2d", productVersion / 256,
                  productVersion % 256, programMajor, idVersion);
    return text;
}

TAboutBox::TAboutBox(QWidget* parent, int programMajor)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      programMajor_(programMajor)
{
    LayOutControls();
    connect(&BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    SetCompanyName({});
    ShowVersion();
}

int TAboutBox::ProgramMajorVersion()
{
#ifdef UPDATER_PROGRAM_MAJOR_VERSION
    return UPDATER_PROGRAM_MAJOR_VERSION;
#else
    return 0;
#endif
}

void TAboutBox::LayOutControls()
{
    const double s = DesignScale(*this, DesignFontPixels);
    setFixedSize(Scaled(DesignClientWidth, s), Scaled(DesignClientHeight, s));
    panel_.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_.setGeometry(ScaledRect(8, 8, 264, 97, s));
    const int pictureSize = Scaled(PictureSize, s);
    picture_.setGeometry(ScaledRect(10, 10, PictureSize, PictureSize, s));
    picture_.setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(pictureSize));
    QFont titleFont = LblTitle.font();
    titleFont.setBold(true);
    LblTitle.setFont(titleFont);
    LblTitle.setGeometry(ScaledRect(68, 12, 188, 20, s));
    LblVersion.setGeometry(ScaledRect(68, 44, 60, 18, s));
    Lbl2PointsVersion.setGeometry(ScaledRect(130, 44, 8, 18, s));
    LblVersionValue.setGeometry(ScaledRect(140, 44, 116, 18, s));
    LblCopyright.setGeometry(ScaledRect(68, 68, 60, 18, s));
    Lbl2PointsCopyright.setGeometry(ScaledRect(130, 68, 8, 18, s));
    LblCopyrightValue.setGeometry(ScaledRect(140, 68, 116, 18, s));
    BtnOk.setGeometry(ScaledRect(102, 113, 76, 28, s));
    BtnOk.setDefault(true);
    NameControls({{&panel_, "Panel"}, {&picture_, "Picture"}, {&LblTitle, "LblTitle"},
                  {&LblVersion, "LblVersion"}, {&Lbl2PointsVersion, "Lbl2PointsVersion"},
                  {&LblVersionValue, "LblVersionValue"}, {&LblCopyright, "LblCopyright"},
                  {&Lbl2PointsCopyright, "Lbl2PointsCopyright"},
                  {&LblCopyrightValue, "LblCopyrightValue"}, {&BtnOk, "BtnOk"}});
}

void TAboutBox::SetCompanyName(const std::string& name)
{
    LblCopyrightValue.setText(FromAnsi(name));
    for (QLabel* label : {&LblCopyright, &Lbl2PointsCopyright, &LblCopyrightValue}) {
        label->setVisible(!name.empty());
    }
}

void TAboutBox::SetProductName(const std::string& name)
{
    LblTitle.setText(FromAnsi(name));
    setWindowTitle("About " + FromAnsi(name));
}

void TAboutBox::SetVersion(std::uint16_t version)
{
    version_ = version;
    ShowVersion();
}

void TAboutBox::SetIDVersion(std::uint16_t version)
{
    idVersion_ = version;
    ShowVersion();
}

void TAboutBox::ShowVersion()
{
    LblVersionValue.setText(QString::fromStdString(ComposeVersion(version_, programMajor_, idVersion_)));
}
