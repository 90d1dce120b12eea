// The updater and updaterctl as programs, on the demo product against the simulated board:
// what a factory line sees of a run, and what keeps two instances of one index apart.

#include "remote/MailSlot.h"
#include "remote/RemoteRecords.h"
#include "tests/app/ProgramRun.h"
#include "tests/remote/RuntimeFolder.h"
#include "tests/support/TempFolder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using programrun::TBoardProcess;
using programrun::TcpSettings;
using programrun::TProgram;
using programrun::TResult;

const fs::path BuiltDemoProduct = fs::path(UPDATER_BINARY_DIR) / "examples" / "demo-product";

std::vector<QJsonObject> JsonLines(const std::string& output, std::string& fault)
{
    std::vector<QJsonObject> objects;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (!document.isObject() || !document.object().contains("kind")
            || !document.object().value("time").isDouble()) {
            fault = "not a JSON line with kind and time: " + line;
        }
        objects.push_back(document.object());
    }
    return objects;
}

class RemoteRunTest : public ::testing::Test {
protected:
    RemoteRunTest() { programrun::CopyDemoProduct(BuiltDemoProduct, product_.Path(), UPDATER_PROGRAM); }

    TResult Updaterctl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), {"--product", product_.Path().string(), "--json"});
        TProgram program(UPDATERCTL_PROGRAM, arguments, work_.Path(), programrun::rfKEEP);
        return program.Wait();
    }

    [[nodiscard]] bool ControlSlotExists(int index) const
    {
        return fs::exists(runtime_.Slots() / ControlSlotName(static_cast<std::uint8_t>(index)));
    }

    TRuntimeFolder runtime_;
    TTempFolder product_{"remote-product"};
    TTempFolder work_{"remote-work"};
};

TEST_F(RemoteRunTest, UpdaterctlExitStatusTellsHowTheRunEnded)
{
    struct TCase {
        const char* name;
        std::vector<std::string> boardOptions;
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        int status;
        const char* statusLine;  // must come through the channel; nullptr: none required
    };
    TMailSlot otherController;
    const std::vector<TCase> cases{
        {"completed", {}, {}, nullptr, 0, "Device ID : 021CB801000000A2"},
        {"failed", {"--device-type", "99"}, {}, nullptr, 1, "Device not supported !"},
        {"board that never answers, time-out",
         {"--drop-rate", "1"},
         {"--timeout", "1"},
         nullptr,
         2,
         "Process aborted by user."},
        {"product that does not load",
         {},
         {},
         [this] { fs::remove(product_.Path() / "Dev.lst"); },
         3,
         "Incorrect device list file."},
        {"index taken by another controller",
         {},
         {},
         [&] {
             otherController.SetReadName(StatusSlotName(7));
             ASSERT_TRUE(otherController.OpenRead());
         },
         4,
         nullptr},
    };
    for (const TCase& c : cases) {
        TBoardProcess board(BOARDSIM_PROGRAM, c.boardOptions);
        ASSERT_NE(board.Port(), 0);
        product_.Write("Updater.ini", TcpSettings(board.Port()));
        if (c.prepare) {
            c.prepare();
        }
        std::vector<std::string> arguments{"--index", "7"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        const TResult result = Updaterctl(arguments);

        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.out << result.err;
        std::string fault;
        const auto lines = JsonLines(result.out, fault);
        EXPECT_EQ(fault, "") << c.name;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back().value("kind").toString(), "result") << c.name;
        EXPECT_EQ(lines.back().value("code").toInt(), c.status) << c.name;
        bool progress = false;
        bool statusLine = c.statusLine == nullptr;
        std::map<int, int> shown;
        for (const QJsonObject& line : lines) {
            progress = progress || line.value("kind").toString() == "progress";
            if (line.value("kind").toString() == "progress") {
                const int bar = line.value("bar").toInt();
                const int percent = line.value("percent").toInt();
                EXPECT_NE(shown.contains(bar) ? shown[bar] : -1, percent) << c.name << ": repeated";
                shown[bar] = percent;
            }
            // A start-up message may carry its cause on a line of its own after the system's text.
            statusLine = statusLine || line.value("text").toString().toStdString().starts_with(c.statusLine);
        }
        EXPECT_TRUE(statusLine) << c.name << ": no \"" << c.statusLine << "\" in\n" << result.out;
        EXPECT_TRUE(progress || c.status >= 3) << c.name;
        // The updater closed its control slot itself: it ended, nobody had to kill it.
        EXPECT_FALSE(ControlSlotExists(7)) << c.name;
        otherController.CloseRead();
        fs::copy_file(BuiltDemoProduct / "Dev.lst", product_.Path() / "Dev.lst", fs::copy_options::overwrite_existing);
    }
}

TEST_F(RemoteRunTest, TheUpdaterEndsWithStatus4WhenItsControlSlotCannotBeMade)
{
    product_.Write("Updater.ini", TcpSettings(1));
    TProgram first(product_.Path() / "updater", {"-r=5", "-s"}, work_.Path(), programrun::rfKEEP);
    ASSERT_TRUE(programrun::WaitFor([&] { return ControlSlotExists(5); }));
    TResult second = TProgram(product_.Path() / "updater", {"-r=5", "-s"}, work_.Path(), programrun::rfKEEP).Wait();
    EXPECT_EQ(second.status, 4) << second.out << second.err;

    ASSERT_TRUE(first.WaitUntilItCatchesTerm());
    first.Terminate();
    EXPECT_EQ(first.Wait().status, 0);

    // A slot folder others could read is refused, not replaced by one no controller knows.
    ASSERT_EQ(::chmod(runtime_.Slots().c_str(), 0755), 0);
    TResult unsafe = TProgram(product_.Path() / "updater", {"-r=5", "-s"}, work_.Path(), programrun::rfKEEP).Wait();
    EXPECT_EQ(unsafe.status, 4) << unsafe.out << unsafe.err;
    EXPECT_NE(unsafe.err.find(runtime_.Slots().string() + " has mode 0755, not 0700"), std::string::npos) << unsafe.err;
}

// One silent run started by itself (-x), watched through the status slot by a controller that
// stops reading for `pause` once the first status line came: the hand-shake with the board
// falls inside that pause.
struct TWatchedRun {
    TResult result;
    std::vector<std::string> received;  // texts, and "<end>" for the run-ended code
    double secondsToResult = 0;         // from the start until the result is on standard output
};

TWatchedRun WatchRun(const fs::path& product, const fs::path& work, std::chrono::milliseconds pause)
{
    using TClock = std::chrono::steady_clock;
    TMailSlot controller;
    controller.SetReadName(StatusSlotName(6));
    EXPECT_TRUE(controller.OpenRead()) << controller.LastError();
    TWatchedRun run;
    const auto start = TClock::now();
    TProgram program(product / "updater", {"-r=6", "-s", "-x"}, work, programrun::rfKEEP);
    const auto stampResult = [&] {
        if (run.secondsToResult == 0 && program.Output().find("Program operation completed") != std::string::npos) {
            run.secondsToResult = std::chrono::duration<double>(TClock::now() - start).count();
        }
    };
    TStatusReader reader;
    bool paused = pause.count() == 0;
    const auto deadline = start + programrun::HangLimit;
    while (TClock::now() < deadline && (run.received.size() < 2 || run.received[run.received.size() - 2] != "<end>")) {
        pollfd ready{controller.ReadDescriptor(), POLLIN, 0};
        ::poll(&ready, 1, 20);
        stampResult();
        for (std::string message; controller.Read(message);) {
            for (const TStatusEvent& event : reader.Feed(message)) {
                if (event.Kind == TStatusEvent::seText) {
                    run.received.push_back(event.Text);
                } else if (event.Kind == TStatusEvent::seCode) {
                    run.received.push_back(event.Code == StatusRunEnded ? "<end>" : "<code>");
                }
            }
        }
        if (!paused && !run.received.empty()) {
            paused = true;
            for (const auto resume = TClock::now() + pause; TClock::now() < resume;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // not reading
                stampResult();
            }
        }
    }
    run.result = program.Wait();
    stampResult();
    return run;
}

TEST_F(RemoteRunTest, AControllerThatDoesNotReadForSecondsLosesNothingAndDelaysNothing)
{
    TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    product_.Write("Updater.ini", TcpSettings(board.Port()));

    const TWatchedRun reading = WatchRun(product_.Path(), work_.Path(), std::chrono::milliseconds(0));
    const TWatchedRun pausing = WatchRun(product_.Path(), work_.Path(), std::chrono::milliseconds(4000));

    for (const TWatchedRun* run : {&reading, &pausing}) {
        const char* name = run == &reading ? "reading" : "pausing";
        ASSERT_EQ(run->result.status, 0) << name << "\n" << run->result.out << run->result.err;
        std::vector<std::string> expected;
        std::istringstream printed(run->result.out);
        for (std::string line; std::getline(printed, line);) {
            expected.push_back(line);
        }
        // The result message follows the end code, in place of the box a window would show.
        expected.insert(expected.end(), {"<end>", "Program operation completed"});
        EXPECT_EQ(run->received, expected) << name;
        EXPECT_GT(run->secondsToResult, 0) << name;
    }
    // A run that waited for its controller would take the whole pause longer.
    EXPECT_LT(pausing.secondsToResult, reading.secondsToResult + 2.0);
}

// Ctrl-C in a terminal goes to updaterctl's process group: updaterctl stops the run and waits
// for its end; the updater, in a group of its own, ends its run as on STOP.
TEST_F(RemoteRunTest, SigintToUpdaterctlsGroupStopsTheRunAndEndsWithStatus2)
{
    TBoardProcess board(BOARDSIM_PROGRAM, {"--drop-rate", "1"});
    ASSERT_NE(board.Port(), 0);
    product_.Write("Updater.ini", TcpSettings(board.Port()));
    TProgram updaterctl("/usr/bin/setsid",
                        {UPDATERCTL_PROGRAM, "--index", "8", "--product", product_.Path().string(), "--json"},
                        work_.Path(), programrun::rfKEEP);
    ASSERT_TRUE(updaterctl.WaitForOutput("Main script of the demo product"));
    ASSERT_TRUE(updaterctl.WaitUntilItCatchesTerm());
    ASSERT_TRUE(ControlSlotExists(8));
    const std::string before = updaterctl.Output();
    ASSERT_EQ(before.find("\"kind\":\"end\""), std::string::npos) << before;
    updaterctl.SignalGroup(SIGINT);

    const TResult result = updaterctl.Wait();
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.out.find("Process aborted by user."), std::string::npos) << result.out;
    std::string fault;
    const auto lines = JsonLines(result.out, fault);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.back().value("code").toInt(), 2);
    // After a stop no result message follows the end code.
    EXPECT_EQ(lines[lines.size() - 2].value("kind").toString(), "end") << result.out;
    EXPECT_FALSE(ControlSlotExists(8));
}

TEST_F(RemoteRunTest, TheResultCarriesItsTextCauseDeviceAndDuration)
{
    struct TCase {
        const char* name;
        std::vector<std::string> boardOptions;
        int code;
        const char* text;
        const char* deviceId;  // the run ends before it reads the ID of an unknown type
        const char* records;   // Records= of the run; a store nobody listens at says so after the end
    };
    const TCase cases[] = {
        {"completed", {}, 0, "Program operation completed", "021CB801000000A2", ""},
        {"failed", {"--device-type", "99"}, 1, "Device not supported !", "", ""},
        {"failed, its record not stored",
         {"--device-type", "99"},
         1,
         "Device not supported !",
         "",
         "Records=postgresql://postgres@127.0.0.1:1/records\r\n"},
    };
    ::setenv("XDG_DATA_HOME", (work_.Path() / "data").c_str(), 1);
    for (const TCase& c : cases) {
        TBoardProcess board(BOARDSIM_PROGRAM, c.boardOptions);
        ASSERT_NE(board.Port(), 0);
        product_.Write("Updater.ini", TcpSettings(board.Port()) + c.records);
        const TResult result = Updaterctl({"--index", "9"});
        std::string fault;
        const auto lines = JsonLines(result.out, fault);
        ASSERT_FALSE(lines.empty()) << c.name;
        const QJsonObject& last = lines.back();
        EXPECT_EQ(result.status, c.code) << c.name << "\n" << result.out;
        EXPECT_EQ(last.value("kind").toString(), "result") << c.name;
        EXPECT_EQ(last.value("code").toInt(-1), c.code) << c.name;
        EXPECT_EQ(last.value("text").toString().toStdString(), c.text) << c.name;
        EXPECT_EQ(last.value("deviceId").toString().toStdString(), c.deviceId) << c.name;
        // This failure has no cause: a status line that came after the result is not one.
        EXPECT_EQ(last.value("cause").toString().toStdString(), "") << c.name << "\n" << result.out;
        EXPECT_GT(last.value("duration").toDouble(), 0) << c.name;
        EXPECT_LE(last.value("duration").toDouble(), last.value("time").toDouble()) << c.name;
    }
}

// The port's own reason reaches the controller's result beside the system's message, though
// the status line that named it came before that message.
TEST_F(RemoteRunTest, ALinkThatDoesNotOpenGivesItsCauseToTheResult)
{
    const std::string device = "/dev/updater-no-such-port";
    product_.Write("Updater.ini", "[Config]\r\nCOMPort=" + device + "\r\nConType=1\r\n");
    const TResult result = Updaterctl({"--index", "9"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    std::string fault;
    const auto lines = JsonLines(result.out, fault);
    ASSERT_FALSE(lines.empty()) << result.out;
    const QJsonObject& last = lines.back();
    EXPECT_EQ(last.value("kind").toString(), "result");
    EXPECT_TRUE(last.value("text").toString().startsWith("Unable to open selected port.")) << result.out;
    EXPECT_EQ(last.value("cause").toString().toStdString(), "Serial port " + device + ": No such file or directory")
        << result.out;
}

}  // namespace
