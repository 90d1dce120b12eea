#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <string>

// "%d.%.2d.%.2d.%.2d": the product's major and minor version, the program's major version and
// the version of the device identifier list.
[[nodiscard]] std::string ComposeVersion(std::uint16_t productVersion, int programMajor, std::uint16_t idVersion);

// The about box: the product's name, its company and the composed version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 280;
    static constexpr int DesignClientHeight = 147;

    // `programMajor`: the first number of this program's own version.
    explicit TAboutBox(QWidget* parent = nullptr, int programMajor = ProgramMajorVersion());

    [[nodiscard]] static int ProgramMajorVersion();
    // This program's whole version, as "--version" prints it.
    [[nodiscard]] static std::string ProgramVersion();

    // The program's name and version on a line of their own.
    void SetProgramVersion(const std::string& text);

    // An empty company hides the copyright line.
    void SetCompanyName(const std::string& name);
    void SetProductName(const std::string& name);
    void SetVersion(std::uint16_t version);
    void SetIDVersion(std::uint16_t version);

private:
    void LayOutControls();
    void ShowVersion();

    QFrame panel_{this};
    QLabel picture_{&panel_};
    QLabel LblTitle{&panel_};
    QLabel LblVersion{"Version", &panel_};
    QLabel Lbl2PointsVersion{":", &panel_};
    QLabel LblVersionValue{&panel_};
    QLabel LblProgram{"Program", &panel_};
    QLabel Lbl2PointsProgram{":", &panel_};
    QLabel LblProgramValue{&panel_};
    QLabel LblCopyright{"Copyright", &panel_};
    QLabel Lbl2PointsCopyright{":", &panel_};
    QLabel LblCopyrightValue{&panel_};
    QPushButton BtnOk{"OK", this};

    int programMajor_;
    std::uint16_t version_ = 0;
    std::uint16_t idVersion_ = 0;
};
