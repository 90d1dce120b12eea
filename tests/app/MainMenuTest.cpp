// The main window's menus and dialogs in this process: the Port menu's setup dialog, Manual
// mode with its component selection in a whole run against the simulated board, the keys that
// press its buttons during a run, and the texts it shows.

#include "app/AnsiText.h"
#include "app/FormMain.h"
#include "app/MainView.h"
#include "tests/app/ProgramRun.h"
#include "tests/app/TestApplication.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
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
    return "[Config]\r\nCOMPort=/dev/ttyUSB97\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=" + std::to_string(port)
        + "\r\nLocalPort=10500\r\n";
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
    EXPECT_TRUE(RunEventsUntil(
        [&] { return componentBar.value() == 50 || memo.toPlainText().contains("operation completed"); }));
    EXPECT_EQ(componentBar.value(), 50);
    // The memo is cleared when the run begins; its last line comes before the run ends.
    ASSERT_TRUE(RunEventsUntil([&] {
        return memo.toPlainText().contains("Program operation completed") && !window->Sequencer().IsRunning();
    })) << memo.toPlainText().toStdString();

    const std::string status = memo.toPlainText().toStdString();
    EXPECT_NE(status.find("Programming the firmware"), std::string::npos) << status;
    EXPECT_EQ(status.find("Programming the logic"), std::string::npos) << status;
    EXPECT_NE(status.find("Program operation completed"), std::string::npos) << status;
}

// The demo product in Manual mode with only Firmware ticked: the boot extension is skipped,
// the firmware programmed, and the run completes.
TEST_F(MainMenuTest, DemoProductSkipsItsUntickedComponents)
{
    programrun::TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    TTempFolder demo("menu-demo");
    programrun::CopyDemoProduct(BuiltDemoProduct, demo.Path(), UPDATER_PROGRAM);
    demo.Write("Updater.ini", TcpSettings(board.Port()));
    TMain window({}, demo.Path(), "updater");
    ASSERT_FALSE(window.EndedAtCreation());
    window.show();
    auto& list = *window.CompSelect().findChild<QListWidget*>("LstComponents");
    WhenShown(window.CompSelect(), [&] {
        const auto found = list.findItems("Firmware", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        found.front()->setCheckState(Qt::Checked);
        window.CompSelect().accept();
    });
    window.MenuManualClick();

    auto& memo = *window.findChild<QPlainTextEdit*>("MemoStatus");
    window.BtnStartClick();
    EXPECT_TRUE(RunEventsUntil(
        [&] { return memo.toPlainText().contains("Program operation completed") && !window.Sequencer().IsRunning(); }));
    const std::string status = memo.toPlainText().toStdString();
    EXPECT_EQ(status.find("Sending the boot extension"), std::string::npos) << status;
    EXPECT_NE(status.find("Programming the application"), std::string::npos) << status;
    EXPECT_NE(status.find("Program operation completed"), std::string::npos) << status;
}

// A key pressed and released on the control that has the focus.
void PressKey(QWidget& control, Qt::Key key)
{
    control.setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&control, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&control, &release);
}

// The prompts ask for the board's key while STOP has the focus: Enter and Return must not end
// the run, Space still presses the button.
TEST_F(MainMenuTest, EnterAndReturnDoNotPressStopDuringARun)
{
    programrun::TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    product_.Write("script.ini", "[MAIN]\r\n;1=Press the key\r\n\xA3=3000\r\n;2=Key released\r\n");
    auto window = Window(TcpSettings(board.Port()));
    auto& memo = *window->findChild<QPlainTextEdit*>("MemoStatus");
    auto& start = *window->findChild<QPushButton*>("BtnStart");
    const auto runUntilPrompt = [&] {
        window->ClearStatus();
        window->BtnStartClick();
        return RunEventsUntil([&] { return memo.toPlainText().contains("Press the key"); });
    };

    // The run's last line comes before the next run may start.
    const auto runEnd = [&] {
        EXPECT_TRUE(RunEventsUntil([&] {
            return (memo.toPlainText().contains("Program operation completed")
                    || memo.toPlainText().contains("Process aborted by user."))
                && !window->Sequencer().IsRunning();
        }));
        return memo.toPlainText().toStdString();
    };

    // Every line of the run, also those a new run would clear from the window.
    std::string lines;
    {
        TCapturedOutput output;
        ASSERT_TRUE(runUntilPrompt());
        ASSERT_TRUE(window->Sequencer().IsRunning());
        PressKey(start, Qt::Key_Return);
        PressKey(start, Qt::Key_Enter);
        static_cast<void>(runEnd());
        lines = output.Text();
    }
    EXPECT_EQ(lines.find("Process aborted by user."), std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("\nPress the key\nKey released\nProgram operation completed\n")) << lines;
    std::string status;

    ASSERT_TRUE(runUntilPrompt());
    PressKey(start, Qt::Key_Space);
    status = runEnd();
    EXPECT_NE(status.find("Process aborted by user."), std::string::npos) << status;
    EXPECT_EQ(status.find("Key released"), std::string::npos) << status;
}

TEST(TextDisplayTest, ScriptBytesAreWindows1252UnlessTheyAreUtf8)
{
    struct TCase {
        std::string bytes;
        QString shown;
    };
    const std::vector<TCase> cases{
        {"plain", "plain"},
        {"\xA3"
         "5 \x80",
         QString::fromUtf8("£5 €")},  // Windows-1252
        {"\xC2\xA3"
         "5 \xE2\x82\xAC",
         QString::fromUtf8("£5 €")},  // UTF-8
        {"caf\xE9", QString::fromUtf8("café")},
        {"\xC3\xA9t\xE9", QString::fromUtf8("Ã©té")},  // not UTF-8 as a whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromAnsi(c.bytes), c.shown) << c.bytes;
    }
    EXPECT_EQ(MessageBoxText("Usage :\r\n\t\t- s : silent"), "Usage :\n        - s : silent");
}

}  // namespace
