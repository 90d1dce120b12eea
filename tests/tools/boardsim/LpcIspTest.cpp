// The microcontroller's serial boot loader, spoken to by hand over the board's own pty.
#include <gtest/gtest.h>

#include "TestPeer.h"

using namespace boardsim;

namespace {

constexpr const char* RamAddress = "1073742336";  // 40000200 hex

// Each test starts its own board in LPC start mode over a pty and talks to it through a TPeer
// opened on the board's device path.
class LpcIsp : public ::testing::Test {
protected:
    // StartMode and Transport are always overwritten, so a caller sets only the other fields, such
    // as ResendBlocks.
    void Open(TBoardConfig config = {})
    {
        config.StartMode = TStartMode::smLpc;
        config.Transport = TTransportKind::tkPty;
        board_ = StartBoard(config);
        peer_ = std::make_unique<TPeer>(TPeer::Device(board_->DevicePath()));
    }

    // Sends a line and returns what came back up to and including `last`.
    std::string Ask(const std::string& line, const std::string& last)
    {
        peer_->Send(line);
        return peer_->ReadUntil(last);
    }

    // Until "A 0" the loader echoes each line: the CR comes back with the line and the LF at the
    // start of the next reply, as in "\n12000\rOK\r\n". "A 0" answers 0 and turns echo off, so no
    // later reply repeats its command.
    void Synchronise()
    {
        EXPECT_EQ(Ask("?", "\r\n"), "Synchronized\r\n");
        EXPECT_EQ(Ask("Synchronized\r\n", "OK\r\n"), "Synchronized\rOK\r\n");
        EXPECT_EQ(Ask("12000\r\n", "OK\r\n"), "\n12000\rOK\r\n");
        EXPECT_EQ(Ask("A 0\r\n", "0\r\n"), "\nA 0\r0\r\n");
    }

    std::unique_ptr<TBoardSim> board_;
    std::unique_ptr<TPeer> peer_;
};

}  // namespace

TEST_F(LpcIsp, SynchronisesIdentifiesAndUnlocks)
{
    Open();
    Synchronise();
    // J answers the success code 0, then the part identification on its own line.
    EXPECT_EQ(Ask("J\r\n", "67305253\r\n"), "0\r\n67305253\r\n");
    // K answers 0 and then two version lines, so the read stops at the second of them.
    EXPECT_EQ(Ask("K\r\n", "\r\n2\r\n"), "0\r\n12\r\n2\r\n");
    EXPECT_EQ(Ask("E 0 0\r\n", "\r\n"), "15\r\n") << "erase is locked";
    // A wrong unlock code gives 16 and 23130 gives 0; after that, erase fails only for want of a
    // prepare.
    EXPECT_EQ(Ask("U 99203\r\n", "\r\n"), "16\r\n");
    EXPECT_EQ(Ask("U 23130\r\n", "\r\n"), "0\r\n");
    // An unknown command and a bad sector range each get their own nonzero code.
    EXPECT_EQ(Ask("X 1\r\n", "\r\n"), "1\r\n");
    EXPECT_EQ(Ask("P 0 27\r\n", "\r\n"), "7\r\n");
    EXPECT_EQ(Ask("E 0 0\r\n", "\r\n"), "9\r\n") << "not prepared";
    EXPECT_EQ(Ask("P 0 0\r\n", "\r\n"), "0\r\n");
    EXPECT_EQ(Ask("E 0 0\r\n", "\r\n"), "0\r\n");
    // G starts the application, which switches the board out of loader mode.
    EXPECT_EQ(Ask("G 0 T\r\n", "\r\n"), "0\r\n");
    EXPECT_EQ(board_->Mode(), TBoardMode::bmApplication);
}

TEST_F(LpcIsp, WritesRamCopiesToFlashAndReadsBack)
{
    Open();
    Synchronise();
    Ask("U 23130\r\n", "\r\n");
    EXPECT_EQ(Ask(std::string("W ") + RamAddress + " 4\r\n", "\r\n"), "0\r\n");
    // 01 02 03 04 as one UU line; the sum 10 is spoiled once, so the block is sent again.
    EXPECT_EQ(Ask("$`0(#!```\r\n11\r\n", "\r\n"), "RESEND\r\n");
    EXPECT_EQ(Ask("$`0(#!```\r\n10\r\n", "\r\n"), "OK\r\n");
    EXPECT_EQ(Ask("P 0 0\r\n", "\r\n"), "0\r\n");
    EXPECT_EQ(Ask(std::string("C 0 ") + RamAddress + " 256\r\n", "\r\n"), "0\r\n");
    // A prepare covers only one write, so repeating the copy without a new P is refused.
    EXPECT_EQ(Ask(std::string("C 0 ") + RamAddress + " 256\r\n", "\r\n"), "9\r\n") << "each write needs its prepare";
    EXPECT_EQ(Ask(std::string("C 1 ") + RamAddress + " 256\r\n", "\r\n"), "3\r\n") << "flash address not on 256 bytes";
    // With echo off, R answers the code, one UU line and its checksum line; the loader then waits
    // for the host's "OK", which is sent next before any further command.
    EXPECT_EQ(Ask("R 0 4\r\n", "10\r\n"), "0\r\n$`0(#!```\r\n10\r\n");
    peer_->Send("OK\r\n");
    // M compares 4 bytes of flash at 0 with the RAM block, and 0 means that they are equal.
    EXPECT_EQ(Ask("M 0 1073742336 4\r\n", "\r\n"), "0\r\n");
    const auto flash = board_->Flash();
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 5), std::vector<std::uint8_t>({1, 2, 3, 4, 0}));
}

TEST_F(LpcIsp, ForcedResendOfChosenBlocks)
{
    TBoardConfig config;
    // Block 1 is answered RESEND even though its checksum of 10 is right, so the same line pair is
    // sent twice and two checksum lines are counted.
    config.ResendBlocks = {1};
    Open(config);
    Synchronise();
    Ask(std::string("W ") + RamAddress + " 4\r\n", "\r\n");
    EXPECT_EQ(Ask("$`0(#!```\r\n10\r\n", "\r\n"), "RESEND\r\n");
    EXPECT_EQ(Ask("$`0(#!```\r\n10\r\n", "\r\n"), "OK\r\n");
    EXPECT_EQ(board_->Status().LpcChecksumLines, 2u);
}

TEST_F(LpcIsp, SurvivesGarbage)
{
    Open();
    Synchronise();
    // 300 bytes of 7F hex make an overlong line and the next line is non-printing bytes; each is
    // answered with 1, and J still works afterwards.
    peer_->Send(std::string(300, '\x7F') + "\r\n" + std::string("\x00\xFF\x01", 3) + "\r\n");
    EXPECT_EQ(peer_->ReadUntil("\r\n"), "1\r\n") << "an overlong line is an invalid command";
    EXPECT_EQ(peer_->ReadUntil("\r\n"), "1\r\n");
    EXPECT_EQ(Ask("J\r\n", "67305253\r\n"), "0\r\n67305253\r\n");
}
