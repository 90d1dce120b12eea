// The main window built in this process on a small product folder: what its creation shows.

#include "app/FormMain.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"
#include "tests/app/TestApplication.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FormMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureTestApplication(); }

    // The list files and main script are written once per test. Product.ini and ReadID.ini vary
    // per case and are written in the test itself.
    FormMainTest()
    {
        product_.Write("Dev.lst", listfile::Bytes({"7,DEMO,Demo board"}));
        product_.Write("Rev.lst", listfile::Bytes({"[1]", "Application=Firmware"}));
        product_.Write("ID.lst", listfile::Bytes({"021CB801000000A2,1,1", "1"}));
        product_.Write("script.ini", "[MAIN]\r\n");
    }

    // Finds the button by its caption, & included; returns nullptr when there is none.
    static QPushButton* ReadIDButton(const TMain& window)
    {
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == "&Read ID") {
                return button;
            }
        }
        return nullptr;
    }

    TTempFolder product_{"formmain-product"};
};

// The Read ID button shows only when the identification script exists under its default name and
// no script was given on the command line. A ReadIDScript entry that names a folder hides it.
TEST_F(FormMainTest, ReadIDIsOfferedOnlyForTheProductsOwnExistingScript)
{
    const std::string script = (product_.Path() / "script.ini").string();
    struct TCase {
        const char* name;
        const char* readIDScript;  // ReadIDScript of Product.ini; nullptr: the default
        bool createReadID;
        std::vector<std::string> arguments;
        bool visible;
    };
    const std::vector<TCase> cases{
        {"identification script present", nullptr, true, {"-s"}, true},
        {"no identification script", nullptr, false, {"-s"}, false},
        {"script on the command line", nullptr, true, {"-s", script}, false},
        {"ReadIDScript names a folder", "scripts", false, {"-s"}, false},
    };
    fs::create_directory(product_.Path() / "scripts");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string info = "[INFO]\r\nProductName=Test board\r\nVersion=1.00\r\n";
        if (c.readIDScript != nullptr) {
            info += std::string("ReadIDScript=") + c.readIDScript + "\r\n";
        }
        product_.Write("Product.ini", info);
        // Removes the previous case's ReadID.ini; fs::remove does nothing when the file is absent.
        fs::remove(product_.Path() / "ReadID.ini");
        if (c.createReadID) {
            product_.Write("ReadID.ini", "[MAIN]\r\n");
        }
        TMain window(c.arguments, product_.Path(), "updater");
        ASSERT_FALSE(window.EndedAtCreation());
        EXPECT_EQ(window.windowTitle(), "Test board");
        const QPushButton* button = ReadIDButton(window);
        ASSERT_NE(button, nullptr);
        // isHidden is used because the window is never shown.
        EXPECT_EQ(!button->isHidden(), c.visible);
    }
}

// Started where the package installs it, the program is told how it is meant to be started;
// a product folder that lacks its Product.ini is only told to reinstall.
TEST_F(FormMainTest, InvalidInstallationFromTheInstalledFolderSaysHowToStart)
{
    // Started from /usr/bin, the program adds a line on how to start it; from a product folder,
    // only the reinstall message appears.
    const struct {
        fs::path folder;
        std::string hint;  // after the system's two lines and the cause
    } cases[] = {
        {"/usr/bin",
         "The updater was started from /usr/bin: start it through a product folder's "
         "link to it (FOLDER/updater), or run updater-demo for the demo.\n"},
        {product_.Path(), ""},
    };
    for (const auto& c : cases) {
        // Both folders must lack Product.ini, or the window would be created instead of ending.
        ASSERT_FALSE(fs::exists(c.folder / "Product.ini")) << c.folder;
        // Captures the text the window prints while it is being built.
        TCapturedOutput output;
        TMain window({"-s"}, c.folder, "updater");
        EXPECT_EQ(window.ExitStatus(), TMain::ExitBadProduct);
        EXPECT_EQ(output.Text(),
                  "Invalid installation.\nPlease reinstall the software and try again.\n"
                  "\"Product.ini\" not found in "
                      + c.folder.string() + ", the folder of the program file\n" + c.hint);
    }
}

// The about box names the program as its "--version" answer does.
TEST_F(FormMainTest, AboutBoxShowsTheProgramsOwnVersion)
{
    product_.Write("Product.ini", "[INFO]\r\nProductName=Test board\r\nVersion=1.00\r\n");
    TMain window({"-s"}, product_.Path(), "updater");
    ASSERT_FALSE(window.EndedAtCreation());
    window.show();
    QProcess program;
    program.start(UPDATER_PROGRAM, {"--version"});
    // Waits up to 60 seconds for the separate program to print its version.
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString answer = QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(answer.startsWith("updater ")) << answer.toStdString();
    // The label must match the trimmed --version output exactly.
    EXPECT_EQ(window.AboutBox().findChild<QLabel*>("LblProgramValue")->text(), answer);
}

}  // namespace
