// The main window's menus and dialogs in this process: the Port menu's setup dialog, Manual
// mode with its component selection in a whole run against the simulated board, and the texts
// it shows.

#include "app/AnsiText.h"
#include "app/FormMain.h"
#include "app/MainView.h"
#include "tests/app/ProgramRun.h"
#include "tests/app/TestApplication.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path BuiltDemoProduct = fs::path(UPDATER_BINARY_DIR) / "examples" / "demo-product";

// Two components in one group; Manual mode runs the sections of the ticked ones.
// The pause after Firmware leaves the component bar on view for many ticks of the window.
constexpr const char* ManualScript = "[MAIN]\r\n%a=\r\nDe=\r\nXs=Firmware\r\n\xA3=1500\r\n"
                                     "Xs1=Logic\r\n;1=End of script\r\n"
                                     "[Firmware]\r\n;1=Programming the firmware\r\nIg=\r\n"
                                     "[Logic]\r\n;1=Programming the logic\r\nIg=\r\n";

// The serial port named is not installed.
std::string TcpSettings(int port)
{
    return "[Config]\r\nCOMPort=/dev/ttyUSB97\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort="
        + std::to_string(port) + "\r\nLocalPort=10500\r\n";
}

// Runs the event loop until the condition holds; false after a deadline that only a hang meets.
bool RunEventsUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + programrun::HangLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Answers the modal dialog the next call opens, from inside its own event loop.
void WhenShown(QDialog& dialog, std::function<void()> answer)
{
    QTimer::singleShot(0, &dialog, [&dialog, answer = std::move(answer)] {
        EXPECT_TRUE(dialog.isVisible());
        answer();
    });
}

class MainMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureTestApplication(); }

    MainMenuTest()
    {
        for (const char* name : {"Dev.lst", "ID.lst", "Product.ini"}) {
            fs::copy(BuiltDemoProduct / name, product_.Path() / name);
        }
        product_.Write("Rev.lst", listfile::Bytes({"[1]", "Application=Firmware,Logic"}));
        product_.Write("script.ini", ManualScript);
    }

    std::unique_ptr<TMain> Window(const std::string& settings)
    {
        product_.Write("Updater.ini", settings);
        auto window = std::make_unique<TMain>(std::vector<std::string>{}, product_.Path(), "updater");
        EXPECT_FALSE(window->EndedAtCreation());
        window->show();
        return window;
    }

    TTempFolder product_{"menu-product"};
};

TEST_F(MainMenuTest, SetupDialogChangesTheSettingsOnlyOnOK)
{
    auto window = Window(TcpSettings(10600));
    TComSetup& setup = window->ComSetup();
    const TLinkSettings before = window->Sequencer().Product().LinkSettings();
    EXPECT_EQ(setup.ConType(), ctTCP);
    EXPECT_EQ(setup.RemoteIPAddress(), "127.0.0.1");

    WhenShown(setup, [&] {
        setup.SetConType(ctUDP);
        setup.SetRemoteIPAddress("10.0.0.1");
        setup.reject();
    });
    window->MenuComSetupClick();
    EXPECT_EQ(window->Sequencer().Product().LinkSettings(), before);

    WhenShown(setup, [&] {
        setup.SetConType(ctUDP);
        setup.SetRemoteIPAddress("10.0.0.1");
        setup.SetRemoteIPPort(7000);
        setup.accept();
    });
    window->MenuComSetupClick();
    const TLinkSettings after = window->Sequencer().Product().LinkSettings();
    EXPECT_EQ(after.ConType, ctUDP);
    EXPECT_EQ(after.RemoteIP, "10.0.0.1");
    EXPECT_EQ(after.RemotePort, 7000);
    // No port is installed under that name, but a network link keeps it for the settings file.
    EXPECT_EQ(after.COMPort, "/dev/ttyUSB97");
}

TEST_F(MainMenuTest, ManualRunSkipsTheSectionOfAnUntickedComponent)
{
    programrun::TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    auto window = Window(TcpSettings(board.Port()));
    auto& list = *window->CompSelect().findChild<QListWidget*>("LstComponents");
    ASSERT_EQ(list.count(), 3);  // Application, Firmware, Logic

    WhenShown(window->CompSelect(), [&] {
        list.item(1)->setCheckState(Qt::Checked);
        window->CompSelect().accept();
    });
    window->MenuManualClick();
    ASSERT_TRUE(window->Sequencer().ManualMode());

    auto& memo = *window->findChild<QPlainTextEdit*>("MemoStatus");
    auto& componentBar = *window->findChild<QProgressBar*>("ProgressBarComponent");
    window->BtnStartClick();
    // Firmware, the first of two components, has ended: half of the bar.
    EXPECT_TRUE(RunEventsUntil([&] {
        return componentBar.value() == 50 || memo.toPlainText().contains("operation completed");
    }));
    EXPECT_EQ(componentBar.value(), 50);
    // The memo is cleared when the run begins; its last line comes before the run ends.
    ASSERT_TRUE(RunEventsUntil([&] {
        return memo.toPlainText().contains("Program operation completed")
            && !window->Sequencer().IsRunning();
    })) << memo.toPlainText().toStdString();

    const std::string status = memo.toPlainText().toStdString();
    EXPECT_NE(status.find("Programming the firmware"), std::string::npos) << status;
    EXPECT_EQ(status.find("Programming the logic"), std::string::npos) << status;
    EXPECT_NE(status.find("Program operation completed"), std::string::npos) << status;
}

TEST(TextDisplayTest, ScriptBytesAreWindows1252UnlessTheyAreUtf8)
{
    struct TCase {
        std::string bytes;
        QString shown;
    };
    const std::vector<TCase> cases{
        {"plain", "plain"},
        {"\xA3" "5 \x80", QString::fromUtf8("£5 €")},           // Windows-1252
        {"\xC2\xA3" "5 \xE2\x82\xAC", QString::fromUtf8("£5 €")},  // UTF-8
        {"caf\xE9", QString::fromUtf8("café")},
        {"\xC3\xA9t\xE9", QString::fromUtf8("Ã©té")},  // not UTF-8 as a whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromAnsi(c.bytes), c.shown) << c.bytes;
    }
    EXPECT_EQ(MessageBoxText("Usage :\r\n\t\t- s : silent"), "Usage :\n        - s : silent");
}

}  // namespace
