// Whole runs of the updater program, unattended ("-s -x"), on the demo product against the
// simulated board over TCP, or a pseudo-terminal the test plays: the run starts at once, its
// lines reach standard output once each, the cause of a link failure comes beside the
// system's message, and the program ends with the run's status.

#include "tests/app/ProgramRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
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

std::vector<std::string> Lines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines appear in this order, others may come between them.
testing::AssertionResult InOrder(const std::string& output, const std::vector<std::string>& expected)
{
    const auto lines = Lines(output);
    auto at = lines.begin();
    for (const auto& line : expected) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            return testing::AssertionFailure() << "\"" << line << "\" missing or out of order in:\n" << output;
        }
        ++at;
    }
    return testing::AssertionSuccess();
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

const std::string Greeting = "Click on button START to begin program operation";

// A loopback port where nothing listens: bound by the system, then given back.
// A loopback port that refuses connections for as long as the object lives: bound but not
// listening, so no other process of a parallel test run can take it meanwhile.
class TClosedTcpPort {
public:
    TClosedTcpPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~TClosedTcpPort() { ::close(socket_); }
    TClosedTcpPort(const TClosedTcpPort&) = delete;
    TClosedTcpPort& operator=(const TClosedTcpPort&) = delete;

    [[nodiscard]] int Port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

// A pseudo-terminal whose far end the test holds: the port a board would be on.
class TPtyPeer {
public:
    TPtyPeer()
    {
        // Not inherited by the program: closing here must close the far end.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            device_ = ::ptsname(master_);
            // Held until the program has opened it, so the far end stays readable meanwhile.
            slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~TPtyPeer() { Close(); }
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    [[nodiscard]] const std::string& Device() const { return device_; }
    // The program's end of the terminal, for a child to take as one of its descriptors.
    [[nodiscard]] int FarEnd() const { return slave_; }
    // Once the child has its copy, the test lets go of its own: the terminal then closes when
    // the child ends.
    void ReleaseFarEnd()
    {
        ::close(slave_);
        slave_ = -1;
    }
    // Everything written to the terminal until every copy of the far end is closed.
    [[nodiscard]] std::string ReadUntilClosed() const
    {
        const auto deadline = std::chrono::steady_clock::now() + programrun::HangLimit;
        std::string text;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            pollfd ready{master_, POLLIN, 0};
            char buffer[512];
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
                ADD_FAILURE() << "the terminal stayed open";
                return text;
            }
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    // Reads what the program sends until `byte` comes.
    [[nodiscard]] bool WaitForByte(char byte) const
    {
        const auto deadline = std::chrono::steady_clock::now() + programrun::HangLimit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            pollfd ready{master_, POLLIN, 0};
            char c = 0;
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1
                || ::read(master_, &c, 1) != 1) {
                return false;
            }
            if (c == byte) {
                return true;
            }
        }
    }
    // Both ends of the test's side close: the program's port is left hung up.
    void Close()
    {
        for (int* fd : {&master_, &slave_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

std::string SerialSettings(const std::string& device)
{
    return "[Config]\r\nCOMPort=" + device + "\r\nConType=1\r\n";
}

// The demo product as the build lays it out, with its own link to the program.
class RunTest : public ::testing::Test {
protected:
    RunTest() { programrun::CopyDemoProduct(BuiltDemoProduct, product_.Path(), UPDATER_PROGRAM); }

    TResult RunUnattended()
    {
        TProgram program(product_.Path() / "updater", {"-s", "-x"}, work_.Path());
        return program.Wait();
    }

    [[nodiscard]] std::unique_ptr<TProgram> StartUnattended(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.end(), {"-s", "-x"});
        return std::make_unique<TProgram>(product_.Path() / "updater", arguments, work_.Path());
    }

    TTempFolder product_{"run-product"};
    TTempFolder work_{"run-work"};
};

TEST_F(RunTest, DemoScriptIdentifiesTheBoardAndEndsWithStatus0)
{
    TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    product_.Write("Updater.ini", TcpSettings(board.Port()));

    const TResult result = RunUnattended();

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with(Greeting + "\n")) << result.out;
    EXPECT_TRUE(InOrder(result.out,
                        {"Main script of the demo product", "Device : Demo board (7)", "Device ID : 021CB801000000A2",
                         "Board revision 1", "Program operation completed"}));
    // The end-of-run message is that status line: it is not printed a second time.
    EXPECT_EQ(Count(result.out, "Program operation completed"), 1u) << result.out;
    EXPECT_EQ(result.err.find("XDG_RUNTIME_DIR"), std::string::npos) << result.err;
    EXPECT_EQ(product_.Read("Updater.ini"), TcpSettings(board.Port()));
    // The link is named once, when the run starts; the bars go nowhere but to a terminal.
    const std::string link = "Communication : TCP (127.0.0.1:" + std::to_string(board.Port()) + ")";
    EXPECT_EQ(Count(result.out, link), 1u) << result.out;
    EXPECT_TRUE(InOrder(result.out, {Greeting, link, "Main script of the demo product"}));
    EXPECT_EQ(result.err.find("Current file ["), std::string::npos) << result.err;
}

// 0 only for a run that completed; every other end of a run gives 1.
// With standard error on a terminal, the two bars are one line drawn again in place and erased
// at the end; standard output carries none of it.
TEST_F(RunTest, BarsAreOneLineRedrawnOnATerminal)
{
    TBoardProcess board(BOARDSIM_PROGRAM, {});
    ASSERT_NE(board.Port(), 0);
    product_.Write("Updater.ini", TcpSettings(board.Port()));
    TPtyPeer terminal;
    ASSERT_GE(terminal.FarEnd(), 0);
    TProgram program(product_.Path() / "updater", {"-s", "-x"}, work_.Path(), programrun::rfNONE, terminal.FarEnd());
    terminal.ReleaseFarEnd();
    const std::string shown = terminal.ReadUntilClosed();
    const TResult result = program.Wait();

    EXPECT_EQ(result.status, 0) << result.out;
    // Drawn when the run starts; the last drawing is erased.
    EXPECT_NE(shown.find("\rCurrent file [................]   0%  Components [................]   0%"),
              std::string::npos)
        << shown;
    const auto lastDrawing = shown.rfind("\rCurrent file [");
    ASSERT_NE(lastDrawing, std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\x1b[K", lastDrawing), std::string::npos) << shown;
    EXPECT_EQ(result.out.find("Current file"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << result.out;
}

TEST_F(RunTest, EveryRunThatDoesNotCompleteEndsWithStatus1)
{
    struct TCase {
        const char* name;
        std::vector<std::string> board;  // options of the simulated board
        std::string script;              // empty: the product's own
        int signal;                      // sent once "waiting" was printed
        int status;
        std::string line;  // printed once
    };
    const std::string waiting = "[MAIN]\r\n#p=waiting\r\n\xA3=600000\r\n";
    const std::vector<TCase> cases{
        {"completed", {}, "", 0, 0, "Program operation completed"},
        {"false last condition", {"--product-version", "0100"}, "[MAIN]\r\n%a=\r\nUd=0100\r\n", 0, 1, ""},
        {"instruction nobody takes", {}, "[MAIN]\r\nQq=1\r\n", 0, 1, "Invalid instruction (Qq=1)"},
        {"abort", {"--device-type", "99"}, "", 0, 1, "Device not supported !"},
        // A false condition inside the demo's component section ends the run, not only the
        // section: the firmware is not programmed after it.
        {"component that fails", {"--window", "40000000:10"}, "", 0, 1, "Checksum error"},
        {"STOP", {"--silent"}, "[MAIN]\r\n%f=p\r\n%p=12000\r\n", 0, 1, "Process aborted by user."},
        {"SIGTERM", {}, waiting, SIGTERM, 1, "waiting"},
        {"SIGINT", {}, waiting, SIGINT, 1, "waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBoardProcess board(BOARDSIM_PROGRAM, c.board);
        ASSERT_NE(board.Port(), 0);
        product_.Write("Updater.ini", TcpSettings(board.Port()));
        std::vector<std::string> arguments;
        if (!c.script.empty()) {
            work_.Write("run.ini", c.script);
            arguments.push_back("run.ini");
        }
        const auto program = StartUnattended(arguments);
        if (c.signal != 0) {
            ASSERT_TRUE(program->WaitForOutput("waiting\n"));
            program->Signal(c.signal);
        }
        const TResult result = program->Wait();
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_TRUE(result.out.starts_with(Greeting + "\n")) << result.out;
        if (!c.line.empty()) {
            EXPECT_EQ(Count(result.out, c.line + "\n"), 1u) << result.out;
        }
        if (c.status != 0) {
            EXPECT_EQ(result.out.find("Program operation completed"), std::string::npos) << result.out;
            EXPECT_EQ(result.out.find("Programming the application"), std::string::npos) << result.out;
        }
    }
}

// The system's message stays; a status line beside it names the port or address and the
// system's reason, once however often the link is retried.
TEST_F(RunTest, LinkFailuresNameTheirCause)
{
    struct TCase {
        const char* name;
        std::function<std::string()> settings;  // of "Updater.ini"; may start a peer
        std::function<void()> duringRun;        // what the peer does once the program runs
        std::function<std::string()> cause;
        // Otherwise the run waits for a board that will not come, and an operator's timeout
        // ends it.
        bool endsByItself;
    };
    const TClosedTcpPort closed;
    const int closedPort = closed.Port();
    ASSERT_NE(closedPort, 0);
    std::unique_ptr<TBoardProcess> board;
    std::unique_ptr<TPtyPeer> pty;
    const auto tcpBoard = [&](std::vector<std::string> options) {
        return [&board, options] {
            board = std::make_unique<TBoardProcess>(BOARDSIM_PROGRAM, options);
            return TcpSettings(board->Port());
        };
    };
    const std::vector<TCase> cases{
        {"refused TCP port", [&] { return TcpSettings(closedPort); }, nullptr,
         [&] { return "TCP 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"; }, false},
        {"missing serial device", [] { return SerialSettings("/dev/updater-no-such-port"); }, nullptr,
         [] { return std::string("Serial port /dev/updater-no-such-port: No such file or directory"); }, true},
        {"pseudo-terminal closed during the run",
         [&] {
             pty = std::make_unique<TPtyPeer>();
             return SerialSettings(pty->Device());
         },
         // Nobody answers "?"; the port is reopened for the loader, whose "%" is the moment.
         [&] {
             ASSERT_TRUE(pty->WaitForByte('%'));
             pty->Close();
         },
         [&] {
             return "Serial port " + pty->Device()
                 + " lost during the run: the device hung up (unplugged, or its other end closed)";
         },
         false},
        {"TCP board closing during the run", tcpBoard({"--close-after", "1"}), nullptr,
         [&] { return "TCP 127.0.0.1:" + std::to_string(board->Port()) + ": the board closed the connection"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        product_.Write("Updater.ini", c.settings());
        const auto program = StartUnattended();
        if (c.duringRun) {
            c.duringRun();
        }
        const std::string cause = c.cause();
        EXPECT_TRUE(program->WaitForOutput(cause + "\n")) << program->Output();
        if (!c.endsByItself) {
            program->Terminate();
        }
        const TResult result = program->Wait();
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_EQ(Count(result.out, cause + "\n"), 1u) << result.out;
        board.reset();
        pty.reset();
    }
}

TEST_F(RunTest, PortThisUserMayNotOpenNamesItsReason)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop the superuser; the serial port's own test "
                        "opens as another user";
    }
    TPtyPeer pty;
    ASSERT_EQ(::chmod(pty.Device().c_str(), 0), 0);
    product_.Write("Updater.ini", SerialSettings(pty.Device()));
    const TResult result = RunUnattended();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(
        InOrder(result.out, {"Serial port " + pty.Device() + ": Permission denied", "Unable to open selected port."}));
}

// Unattended, a run that cannot start must not leave the program waiting for its end.
TEST_F(RunTest, AutoStartThatCannotStartEndsWithStatus1)
{
    struct TCase {
        const char* name;
        std::string settings;
        std::function<void(const TTempFolder&)> damage;
        std::string line;
    };
    const std::vector<TCase> cases{
        {"no link", "[Config]\r\nConType=0\r\n", nullptr, "Please check communication settings."},
        {"no main script", TcpSettings(1), [](const TTempFolder& p) { fs::remove(p.Path() / "script.ini"); },
         "Unable to load " + (product_.Path() / "script.ini").string() + " !"},
    };
    for (const auto& c : cases) {
        product_.Write("Updater.ini", c.settings);
        if (c.damage) {
            c.damage(product_);
        }
        const TResult result = RunUnattended();
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.out << result.err;
        // The greeting comes first, the reason after it.
        EXPECT_TRUE(InOrder(result.out, {Greeting, c.line})) << c.name;
    }
}

TEST_F(RunTest, CommandLineAnswersAndWindowsPaths)
{
    const auto run = [&](const std::vector<std::string>& arguments) {
        TProgram program(product_.Path() / "updater", arguments, work_.Path());
        return program.Wait();
    };
    const TResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: updater [ScriptFile]")) << help.out;
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
    const TResult version = run({"-s", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("updater 1.")) << version.out;

    // No display and no "-s": one line with the remedy, and no abort inside the toolkit.
    const TResult headless = run({});
    EXPECT_EQ(headless.status, 3) << headless.err;
    EXPECT_NE(headless.err.find("-s -x"), std::string::npos) << headless.err;
    EXPECT_EQ(Count(headless.err, "\n"), 1u) << headless.err;

    // Written for Windows: ".\" is the current folder, a backslash separates folders.
    work_.Write("run.ini", "[MAIN]\r\n#p=from the current folder\r\n");
    fs::create_directory(work_.Path() / "sub");
    work_.Write("sub/link.ini", TcpSettings(1));
    const TResult windows = run({".\\run.ini", "-c=sub\\link.ini", "-s", "-x"});
    EXPECT_EQ(windows.status, 0) << windows.out << windows.err;
    EXPECT_TRUE(InOrder(windows.out, {Greeting, "from the current folder", "Program operation completed"}));
}

}  // namespace
