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

#include <sys/stat.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using programrun::TBoardProcess;
using programrun::TProgram;
using programrun::TResult;
using programrun::TcpSettings;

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
    RemoteRunTest()
    {
        programrun::CopyDemoProduct(BuiltDemoProduct, product_.Path(), UPDATER_PROGRAM);
    }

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
        {"board that never answers, time-out", {"--drop-rate", "1"}, {"--timeout", "1"}, nullptr,
         2, "Process aborted by user."},
        {"product that does not load", {}, {},
         [this] { fs::remove(product_.Path() / "Dev.lst"); }, 3,
         "Incorrect device list file."},
        {"index taken by another controller", {}, {},
         [&] {
             otherController.SetReadName(StatusSlotName(7));
             ASSERT_TRUE(otherController.OpenRead());
         },
         4, nullptr},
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
        for (const QJsonObject& line : lines) {
            progress = progress || line.value("kind").toString() == "progress";
            // A start-up message may carry its cause on a line of its own after the system's text.
            statusLine = statusLine
                         || line.value("text").toString().toStdString().starts_with(c.statusLine);
        }
        EXPECT_TRUE(statusLine) << c.name << ": no \"" << c.statusLine << "\" in\n" << result.out;
        EXPECT_TRUE(progress || c.status >= 3) << c.name;
        // The updater closed its control slot itself: it ended, nobody had to kill it.
        EXPECT_FALSE(ControlSlotExists(7)) << c.name;
        otherController.CloseRead();
        fs::copy_file(BuiltDemoProduct / "Dev.lst", product_.Path() / "Dev.lst",
                      fs::copy_options::overwrite_existing);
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

    ASSERT_EQ(::chmod(runtime_.Slots().c_str(), 0777), 0);
    TResult unsafe = TProgram(product_.Path() / "updater", {"-r=5", "-s"}, work_.Path(), programrun::rfKEEP).Wait();
    EXPECT_EQ(unsafe.status, 4) << unsafe.out << unsafe.err;
    EXPECT_NE(unsafe.err.find("writable by other users"), std::string::npos) << unsafe.err;
}

}  // namespace
