// What the updater's programming instructions need from the board's loader: the boot extension
// RAM and the application flash kept apart, each line refused a set number of times, and the
// way back to the application. Hand-worked records over real loopback sockets.
#include <gtest/gtest.h>

#include "TestPeer.h"

using namespace boardsim;

namespace {

const char* const Accept = ":00000014EC\r";
const char* const Refuse = ":00000012EE\r";

TBoardConfig RecordsBoard()
{
    TBoardConfig config;
    config.StartMode = TStartMode::smRecords;
    return config;
}

void Expect(TPeer& peer, const std::string& sent, const std::string& answer)
{
    peer.Send(sent);
    EXPECT_EQ(peer.ReadUntil("\r"), answer) << "sent " << sent;
}

}  // namespace

// A boot extension (18) goes to the RAM the checksum (19) is taken over, an application (1D) to
// the flash; a transfer start followed by no Intel HEX line (a JTAG file's) erases nothing.
TEST(BoardMemories, BootExtensionAndApplicationKeptApart)
{
    auto board = StartBoard(RecordsBoard());
    auto peer = TPeer::Tcp(board->Port());
    Expect(peer, ":00000018E8\r", Accept);
    Expect(peer, ":020000044000BA\r", Accept);
    Expect(peer, ":0400000001020304F2\r", Accept);
    Expect(peer, ":0000001DE3\r", Accept);
    Expect(peer, ":0400000005060708E2\r", Accept);
    Expect(peer, ":00000001FF\r", Accept);
    Expect(peer, ":0000001DE3\r", Accept);
    // 1+2+3+4 + 7500 hex - 4 bytes of FF = 870E hex: the application did not touch the RAM.
    Expect(peer, ":00000019E7\r", ":02000019870E50\r");

    EXPECT_EQ(board->Image(0x40000000, 4), std::vector<std::uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(board->ApplicationImage(0, 4), std::vector<std::uint8_t>({5, 6, 7, 8}));
    const auto status = board->Status();
    EXPECT_EQ(status.AppStart, 0u);
    EXPECT_EQ(status.AppLength, 4u);
    EXPECT_NE(status.Text().find(" app-image=00000000+4 "), std::string::npos) << status.Text();

    // A new application transfer erases the old image once its first line arrives.
    Expect(peer, ":0000001DE3\r", Accept);
    Expect(peer, ":0400000001020304F2\r", Accept);
    // sha256sum of the bytes 01 02 03 04.
    EXPECT_NE(
        board->Status().Text().find(" app-sha256=9f64a747e1b97f131fabb6b447296c9b6f0201e79fb3c5356e6c77e89b6a806a "),
        std::string::npos);
}

// --refuse-each N: every transfer line and checksum request is refused N times in a row, the
// next sending is taken; commands outside a transfer are not refused.
TEST(BoardMemories, RefusesEachLineAndChecksumRequestNTimes)
{
    auto config = RecordsBoard();
    config.RefuseEach = 2;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    Expect(peer, ":00000018E8\r", Accept);
    for (int sending = 0; sending < 2; ++sending)
        Expect(peer, ":00000001FF\r", Refuse);
    Expect(peer, ":00000001FF\r", Accept);
    for (int sending = 0; sending < 2; ++sending)
        Expect(peer, ":00000019E7\r", Refuse);
    Expect(peer, ":00000019E7\r", ":020000198B005A\r");
    Expect(peer, ":00000028D8\r", Accept);
    EXPECT_EQ(board->Status().Refused, 4u);
}

// Gb: the loader accepts, then the application answers the link's normal mode, and a new
// hand-shake finds the loader again.
TEST(BoardMemories, GbStartsTheApplication)
{
    auto board = StartBoard(RecordsBoard());
    auto peer = TPeer::Tcp(board->Port());
    Expect(peer, ":00000027D9\r", Accept);
    EXPECT_EQ(board->Mode(), TBoardMode::bmApplication);
    peer.Send("?");
    EXPECT_EQ(peer.ReadUntil("\r\n"), "DEV7\r\n");
    peer.Send("1yU254yU");
    EXPECT_EQ(peer.ReadUntil("yU254\r\n"), "yU1\r\nyU254\r\n");
    peer.Send("%");
    EXPECT_EQ(peer.ReadUntil("."), ".");
    peer.Send(".");
    EXPECT_EQ(peer.ReadUntil("\r"), ":00000011EF\r");
}
