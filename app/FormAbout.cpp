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

std::string ComposeVersion(std::uint16_t productVersion, int programMajor, std::uint16_t idVersion)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d.%.2d.%.2d.%.2d", productVersion / 256, productVersion % 256, programMajor,
                  idVersion);
    return text;
}

TAboutBox::TAboutBox(QWidget* parent, int programMajor)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint),
      programMajor_(programMajor)
{
    LayOutControls();
    connect(&BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    SetCompanyName({});
    // This line shows this program's own version, not the product's.
    SetProgramVersion("updater " + ProgramVersion());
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

std::string TAboutBox::ProgramVersion()
{
#ifdef UPDATER_VERSION
    return UPDATER_VERSION;
#else
    return "0.0.0";
#endif
}

void TAboutBox::LayOutControls()
{
    // The scale comes from this dialog's font, so the panel, picture, labels and button all grow
    // by the same ratio.
    const double s = DesignScale(*this, DesignFontPixels);
    setFixedSize(Scaled(DesignClientWidth, s), Scaled(DesignClientHeight, s));
    panel_.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_.setGeometry(ScaledRect(8, 8, 264, 97, s));
    // The pixmap is requested at the scaled size, which matches the scaled 48-pixel geometry set
    // just below.
    const int pictureSize = Scaled(PictureSize, s);
    picture_.setGeometry(ScaledRect(10, 10, PictureSize, PictureSize, s));
    picture_.setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(pictureSize));
    QFont titleFont = LblTitle.font();
    titleFont.setBold(true);
    LblTitle.setFont(titleFont);
    LblTitle.setGeometry(ScaledRect(68, 12, 188, 20, s));
    // Each row is a name, a colon and a value sharing one top; the loop puts them in columns
    // starting at design x 68, 130 and 140.
    const struct {
        QLabel& name;
        QLabel& colon;
        QLabel& value;
        int top;
    } rows[] = {
        {LblVersion, Lbl2PointsVersion, LblVersionValue, 36},
        {LblProgram, Lbl2PointsProgram, LblProgramValue, 56},
        {LblCopyright, Lbl2PointsCopyright, LblCopyrightValue, 76},
    };
    for (const auto& row : rows) {
        row.name.setGeometry(ScaledRect(68, row.top, 60, 18, s));
        row.colon.setGeometry(ScaledRect(130, row.top, 8, 18, s));
        row.value.setGeometry(ScaledRect(140, row.top, 116, 18, s));
    }
    BtnOk.setGeometry(ScaledRect(102, 113, 76, 28, s));
    BtnOk.setDefault(true);
    NameControls({{&panel_, "Panel"},
                  {&picture_, "Picture"},
                  {&LblTitle, "LblTitle"},
                  {&LblVersion, "LblVersion"},
                  {&Lbl2PointsVersion, "Lbl2PointsVersion"},
                  {&LblVersionValue, "LblVersionValue"},
                  {&LblProgram, "LblProgram"},
                  {&Lbl2PointsProgram, "Lbl2PointsProgram"},
                  {&LblProgramValue, "LblProgramValue"},
                  {&LblCopyright, "LblCopyright"},
                  {&Lbl2PointsCopyright, "Lbl2PointsCopyright"},
                  {&LblCopyrightValue, "LblCopyrightValue"},
                  {&BtnOk, "BtnOk"}});
}

void TAboutBox::SetCompanyName(const std::string& name)
{
    // Company and product names go through FromAnsi; the program version text uses plain
    // fromStdString.
    LblCopyrightValue.setText(FromAnsi(name));
    for (QLabel* label : {&LblCopyright, &Lbl2PointsCopyright, &LblCopyrightValue}) {
        label->setVisible(!name.empty());
    }
}

void TAboutBox::SetProgramVersion(const std::string& text)
{
    LblProgramValue.setText(QString::fromStdString(text));
}

void TAboutBox::SetProductName(const std::string& name)
{
    LblTitle.setText(FromAnsi(name));
    setWindowTitle("About " + FromAnsi(name));
}

void TAboutBox::SetVersion(std::uint16_t version)
{
    // The stored part is kept so later calls to the other setter still show it.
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
