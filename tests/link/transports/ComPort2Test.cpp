#include "link/ComPort2.h"

#include "tests/link/transports/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using namespace linktest;

TEST(ComPort2, StoredNamesMapToDevicePaths)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"COM1", "/dev/ttyS0"}, {"COM10", "/dev/ttyS9"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/3", "/dev/pts/3"},
        {"COM0", "COM0"},       {"COMX", "COMX"},        {"ttyACM0", "ttyACM0"},
    };
    for (const auto& [stored, path] : cases)
        EXPECT_EQ(SerialDevicePath(stored), path) << stored;
}

TEST(ComPort2, TerminatorTextInHashNotation)
{
    TComPort2 port;
    EXPECT_EQ(port.Terminator(), "#13#10");
    port.SetTerminator("#13");
    EXPECT_EQ(port.Terminator(), "#13");
    port.SetTerminator("#0#255");
    EXPECT_EQ(port.Terminator(), "#0#255");
    port.SetTerminator("#0013#00010");
    EXPECT_EQ(port.Terminator(), "#13#10");

    const std::string illegal = "Illegal terminator String.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
    for (const char* bad : {"#13#x", "#256", "#13##10", "#-1"}) {
        port.SetTerminator("#3");
        try {
            port.SetTerminator(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EComError& error) {
            EXPECT_EQ(error.what(), illegal) << bad;
        }
        EXPECT_EQ(port.Terminator(), "#13#10") << bad;
    }
    for (const char* empty : {"#", ""}) {
        try {
            port.SetTerminator(empty);
            ADD_FAILURE() << "'" << empty << "' was accepted";
        } catch (const EComError& error) {
            EXPECT_STREQ(error.what(), "Terminator String cannot be empty!");
        }
    }
}

// One unit per call, its terminator included; the rest stays for the next call.
TEST(ComPort2, TermModeCutsOneUnit)
{
    struct Case {
        const char* Bytes;
        const char* Terminator;
        std::optional<std::string> Unit;
        const char* Left;
    };
    const Case cases[] = {
        {"AB\r\nCD\r\n", "\r\n", "AB\r\n", "CD\r\n"},
        {"AB\r", "\r\n", std::nullopt, "AB\r"},
        {"x;y;", ";", "x;", "y;"},
        {"\r\n", "\r\n", "\r\n", ""},
        {"AB\r\n", "", std::nullopt, "AB\r\n"},  // no terminator: nothing is ever cut
    };
    for (const Case& c : cases) {
        std::string accumulator = c.Bytes;
        EXPECT_EQ(TakeTerminatedUnit(accumulator, c.Terminator), c.Unit) << c.Bytes;
        EXPECT_EQ(accumulator, c.Left) << c.Bytes;
    }
}

TEST(ComPort2, OpeningAMissingPortNamesIt)
{
    TComPort2 port;
    port.Port = "/dev/updater-no-such-port";
    try {
        port.Open();
        ADD_FAILURE() << "opened";
    } catch (const EComError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("TCOMPORT : cannot open /dev/updater-no-such-port\r\n", 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(port.Opened());
}

// A pseudo-terminal given to the group that serial adapters belong to, readable and writable by
// that group only, opened by a user outside it. The superuser is not stopped by permission
// bits, so it opens as "nobody" for the time of the call.
TEST(ComPort2, PortThisUserMayNotOpenNamesTheGroupToJoin)
{
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (dialout == nullptr || nobody == nullptr)
        GTEST_SKIP() << "no group dialout or user nobody on this machine";
    const gid_t dialoutGid = dialout->gr_gid;
    const uid_t nobodyUid = nobody->pw_uid;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    const bool root = ::geteuid() == 0;
    const bool given = ::chown(device.c_str(), root ? 0 : ::geteuid(), dialoutGid) == 0
        && ::chmod(device.c_str(), 0660) == 0;
    if (!given || (!root && ::access(device.c_str(), R_OK | W_OK) == 0)) {
        ::close(master);
        GTEST_SKIP() << "cannot give " << device << " to group dialout, or this user is in it";
    }

    TComPort2 port;
    port.Port = device;
    ASSERT_TRUE(!root || ::seteuid(nobodyUid) == 0);
    const TLinkOpen opened = port.TryOpen();
    ASSERT_TRUE(!root || ::seteuid(0) == 0);
    ::close(master);

    EXPECT_FALSE(opened);
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(opened.Cause,
              "Serial port " + device
                  + ": Permission denied (the device belongs to group \"dialout\": add this "
                    "user to it, e.g. sudo usermod -aG dialout $USER, and log in again)");
}

// Bytes written at one end of a socat pair arrive at the port on the other.
class ComPort2OnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(socat_.Started());
        far_ = ::open(socat_.A().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(far_, 0);
        port_.Port = socat_.B();
        port_.ReceiveCallBack = [this](const std::string& data) { delivered_.push_back(data); };
        port_.Open();
        ASSERT_TRUE(port_.Opened());
    }
    void TearDown() override
    {
        if (far_ >= 0)
            ::close(far_);
    }
    void WriteFar(const std::string& bytes)
    {
        ASSERT_EQ(::write(far_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    TSocatPair socat_;
    int far_ = -1;
    TComPort2 port_;
    std::vector<std::string> delivered_;
};

TEST_F(ComPort2OnPty, RawModeDeliversZeroBytes)
{
    port_.ReceiveMode = rmRAW;
    WriteFar(std::string("A\0B\0C", 5));
    std::string all;
    ASSERT_TRUE(WaitUntil([&] {
        all.clear();
        for (const auto& chunk : delivered_)
            all += chunk;
        return all.size() >= 5;
    }));
    EXPECT_EQ(all, std::string("A\0B\0C", 5));
}

// One terminated unit per arrival; a second complete unit waits for the next arrival.
TEST_F(ComPort2OnPty, TermModeDeliversOneUnitPerArrival)
{
    port_.ReceiveMode = rmTERM;
    WriteFar("AB\r\nCD\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !delivered_.empty(); }));
    EXPECT_EQ(delivered_, std::vector<std::string>{"AB\r\n"});
    WriteFar("E");
    ASSERT_TRUE(WaitUntil([&] { return delivered_.size() >= 2; }));
    EXPECT_EQ(delivered_[1], "CD\r\n");
}

TEST_F(ComPort2OnPty, PseudoTerminalHasNoModemLines)
{
    port_.SetDTR(true);
    port_.SetRTS(true);
    EXPECT_FALSE(port_.GetCTS());
    EXPECT_FALSE(port_.GetDSR());
    EXPECT_FALSE(port_.GetRing());
    EXPECT_FALSE(port_.GetRLSD());
    port_.SetBaud(115200);
    EXPECT_EQ(port_.Baud(), 115200u);
    EXPECT_TRUE(port_.Opened());
}

}  // namespace
