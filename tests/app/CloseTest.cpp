// Closing the updater program with SIGTERM, once or twice, while its sequencer waits for the
// user-interface thread inside the link driver: the program must end by its normal close, with
// the link settings saved to Updater.ini.

#include "tests/app/ProgramRun.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using programrun::TProgram;
using programrun::TResult;

const std::string Marker = "the run is under way";

// A UDP port of the loopback address that was free a moment ago.
int FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// The board end of a pseudo-terminal; the program opens the other end as its serial port.
class TPseudoTerminal {
public:
    TPseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            path_ = ::ptsname(master_);
        }
    }
    ~TPseudoTerminal() { ::close(master_); }
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    int master_;
    std::string path_;
};

std::string Settings(int conType, const std::string& port, int localPort)
{
    return "[Config]\r\nCOMPort=" + port + "\r\nConType=" + std::to_string(conType)
        + "\r\nRemoteIP=127.0.0.1\r\nRemotePort=10500\r\nLocalPort=" + std::to_string(localPort) + "\r\n";
}

// The marker line, then `count` lines of the instruction.
std::string Script(const std::string& key, const std::string& operand, int count)
{
    std::string script = "[MAIN]\r\n;0=" + Marker + "\r\n";
    for (int i = 1; i <= count; ++i) {
        script += key + std::to_string(i) + "=" + operand + "\r\n";
    }
    return script;
}

class CloseTest : public ::testing::Test {
protected:
    CloseTest()
    {
        product_.Write("Product.ini", "[INFO]\r\nProductName=Test board\r\nVersion=1.00\r\n");
        product_.Write("Dev.lst", listfile::Bytes({"7,DEMO,Demo board"}));
        product_.Write("Rev.lst", listfile::Bytes({"[1]", "Application=Firmware"}));
        product_.Write("ID.lst", listfile::Bytes({"021CB801000000A2,1,1", "1"}));
        fs::create_symlink(UPDATER_PROGRAM, product_.Path() / "updater");
    }

    // Runs the script unattended, reading the settings from link.ini; once the marker is out,
    // sends SIGTERM `signals` times in a row.
    TResult RunAndSignal(const std::string& settings, const std::string& script, int signals)
    {
        fs::remove(product_.Path() / "Updater.ini");
        // The marker of the previous run must not be taken for this one's.
        fs::remove(work_.Path() / ".stdout");
        product_.Write("link.ini", settings);
        product_.Write("script.ini", script);
        TProgram program(
            product_.Path() / "updater",
            {"-s", "-x", "-c=" + (product_.Path() / "link.ini").string(), (product_.Path() / "script.ini").string()},
            work_.Path());
        EXPECT_TRUE(program.WaitUntilItCatchesTerm());
        EXPECT_TRUE(programrun::WaitFor(
            [&] { return programrun::ReadAll(work_.Path() / ".stdout").find(Marker) != std::string::npos; }));
        for (int i = 0; i < signals; ++i) {
            program.Terminate();
        }
        return program.Wait();
    }

    TTempFolder product_{"close-product"};
    TTempFolder work_{"close-work"};
};

TEST_F(CloseTest, SigtermDuringEveryKindOfLinkWaitSavesTheSettings)
{
    const TPseudoTerminal terminal;
    ASSERT_FALSE(terminal.Path().empty());
    const int udpPort = FreeUdpPort();
    ASSERT_NE(udpPort, 0);
    struct TCase {
        const char* name;
        std::string settings;
        std::string script;
    };
    const std::vector<TCase> cases{
        {"modem line", Settings(1, "COM1", 10500), Script("Hs", "DTR", 20000)},
        {"reopen over UDP", Settings(2, "COM1", udpPort), Script("%o", "", 20000)},
        {"reopen over a serial port", Settings(1, terminal.Path(), 10500), Script("%o", "", 20000)},
        {"close at the end of the run", Settings(2, "COM1", udpPort), Script("%o", "", 1)},
    };
    for (const auto& c : cases) {
        for (const int signals : {1, 2}) {
            const TResult result = RunAndSignal(c.settings, c.script, signals);
            const std::string what = std::string(c.name) + ", " + std::to_string(signals) + " signal(s)\n" + result.out
                + result.err;
            // 128 + 15 would be a death by the signal, without the close.
            EXPECT_LT(result.status, 128) << what;
            EXPECT_EQ(product_.Read("Updater.ini"), c.settings) << what;
        }
    }
}

}  // namespace
