// Each exchange of the link against hand-worked byte sequences, over real loopback sockets.
#include <gtest/gtest.h>

#include "TestPeer.h"

using namespace boardsim;

namespace {

struct TExchange {
    const char* Sent;
    const char* Answer;
};

TBoardConfig RecordsBoard()
{
    TBoardConfig config;
    config.StartMode = TStartMode::smRecords;
    return config;
}

void ExpectExchanges(TPeer& peer, const std::vector<TExchange>& table)
{
    for (const auto& row : table) {
        peer.Send(row.Sent);
        EXPECT_EQ(peer.ReadUntil("\r"), row.Answer) << "sent " << row.Sent;
    }
}

}  // namespace

TEST(BoardApplication, AnswersPresenceAndEntersItsLoaderAfter254)
{
    auto board = StartBoard({});
    auto peer = TPeer::Tcp(board->Port());
    peer.Send("?");
    EXPECT_EQ(peer.ReadUntil("\r\n"), "DEV7\r\n");
    peer.Send("1yU");
    EXPECT_EQ(peer.ReadUntil("\r\n"), "yU1\r\n");
    peer.Send("254yU");
    EXPECT_EQ(peer.ReadUntil("\r\n"), "yU254\r\n");
    EXPECT_EQ(board->Mode(), TBoardMode::bmLoader);

    // The loader's hand-shake; a repeated "%" is answered again.
    peer.Send("%%");
    EXPECT_EQ(peer.ReadUntil(".."), "..");
    peer.Send(".");
    EXPECT_EQ(peer.ReadUntil("\r"), ":00000011EF\r");
    peer.Send(":00000015EB\r");
    EXPECT_EQ(peer.ReadUntil("\r"), ":020000150007E2\r");
}

TEST(BoardApplication, IgnoresGarbageAndOverlongNumbers)
{
    auto board = StartBoard({});
    auto peer = TPeer::Tcp(board->Port());
    peer.Send(std::string("\x00\xFFzz123456yU", 12) + "yx0?");
    EXPECT_EQ(peer.ReadUntil("\r\n"), "DEV7\r\n") << "nothing is answered before the last query";
    EXPECT_EQ(board->Mode(), TBoardMode::bmApplication);
}

TEST(BoardApplication, SilentBoardLeavesQueriesUnansweredButItsLoaderListens)
{
    TBoardConfig config;
    config.Silent = true;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    peer.Send("?1yU%");
    EXPECT_EQ(peer.ReadUntil("."), ".");
    EXPECT_EQ(peer.Pending(), "");
}

TEST(BoardRecords, AnswersEveryCommandType)
{
    auto board = StartBoard(RecordsBoard());
    auto peer = TPeer::Tcp(board->Port());
    ExpectExchanges(peer,
                    {
                        {":00000015EB\r", ":020000150007E2\r"},  // device type 7
                        {":02000015002ABF\r", ":00000014EC\r"},  // write 42
                        {":00000015EB\r", ":02000015002ABF\r"},
                        {":00000016EA\r", ":0C000016021CB801000000A293D062039D\r"},  // ROM code, then IDCODE LSB first
                        {":00000017E9\r", ":020000171234A1\r"},
                        {":02000017BEEF3A\r", ":00000014EC\r"},
                        {":00000017E9\r", ":02000017BEEF3A\r"},
                        {":0000001AE6\r", ":0200001A0100E3\r"},
                        {":00000022DE\r", ":020000220001DB\r"},
                        {":00000026DA\r", ":0100002601D8\r"},
                        {":010000 1B05DF\r", ":00000012EE\r"},  // a space is not a digit
                        {":0100001B05DF\r", ":00000014EC\r"},
                        {":0101021F01DC\r", ":00000014EC\r"},
                        {":00000029D7\r", ":00000012EE\r"},               // unknown type
                        {":00000014EC\r", ":00000012EE\r"},               // a board-to-tool type
                        {":00000010F0\r:0000001EE2\r", ":00000014EC\r"},  // 10 has no answer
                        {":0000007F81\r", ":00000014EC\r"},
                    });
    EXPECT_EQ(peer.Pending(), "");
}

TEST(BoardRecords, RefusesBadLinesAndKeepsWorking)
{
    auto board = StartBoard(RecordsBoard());
    auto peer = TPeer::Tcp(board->Port());
    const std::string overlong = ":" + std::string(5000, '0') + "\r";
    ExpectExchanges(peer,
                    {
                        {":00000015EC\r", ":00000012EE\r"},  // checksum
                        {":0000015EB\r", ":00000012EE\r"},   // odd digits
                        {":05000015EB\r", ":00000012EE\r"},  // count larger than the line
                        {"hello\r", ":00000012EE\r"},
                        {"\x01\xFE\x80garbage\r", ":00000012EE\r"},
                        {overlong.c_str(), ":00000012EE\r"},
                        {"\r", ":00000012EE\r"},  // an empty line is refused, not ignored
                        {":00000015EB\r\n", ":020000150007E2\r"},
                        {":00000015EB\n", ":020000150007E2\r"},
                    });
    EXPECT_EQ(board->Status().Refused, 7u);
    const auto log = board->Log();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("bad checksum") != std::string::npos; }),
              log.end());
}

TEST(BoardRecords, AcknowledgementLinesInsteadOfRecords)
{
    auto config = RecordsBoard();
    config.AckLines = true;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    ExpectExchanges(peer,
                    {{":0000001EE2\r", ".1\r"}, {":00000029D7\r", ".0\r"}, {":00000015EB\r", ":020000150007E2\r"}});
}

TEST(BoardRecords, ConfiguredRefusal)
{
    auto config = RecordsBoard();
    config.RefusedTypes = {0x21};
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    ExpectExchanges(peer, {{":00000521DA\r", ":00000012EE\r"}});
}

TEST(BoardTransfer, StoresIntelHexLinesAndSumsTheWindow)
{
    auto config = RecordsBoard();
    config.WindowBase = 0;
    config.WindowLength = 0x10;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    ExpectExchanges(peer,
                    {
                        {":0400000001020304F2\r", ":00000012EE\r"},  // no transfer started yet
                        {":00000018E8\r", ":00000014EC\r"},
                        {":0400000001020304F2\r", ":00000014EC\r"},
                        {":020000040001F9\r", ":00000014EC\r"},  // extended linear address 0001xxxx
                        {":0400100011223344 42\r", ":00000012EE\r"},
                        {":040010001122334442\r", ":00000014EC\r"},
                        {":0000000AF6\r", ":00000013ED\r"},  // not an Intel HEX type
                        {":00000001FF\r", ":00000014EC\r"},
                        // 1+2+3+4 + 12 x FF = 0BFE
                        {":00000019E7\r", ":020000190BFEDC\r"},
                    });
    EXPECT_EQ(board->Image(0x10010, 4), std::vector<std::uint8_t>({0x11, 0x22, 0x33, 0x44}));
}

TEST(BoardTransfer, BootExtensionChecksumOfAnUntouchedWindow)
{
    auto board = StartBoard(RecordsBoard());
    auto peer = TPeer::Tcp(board->Port());
    // 29952 bytes of FF: 29952 x 255 mod 65536 = 8B00.
    ExpectExchanges(peer,
                    {{":00000018E8\r", ":00000014EC\r"},
                     {":00000001FF\r", ":00000014EC\r"},
                     {":00000019E7\r", ":020000198B005A\r"}});
}

TEST(BoardTransfer, ProgressRecordsAndWrongChecksumOption)
{
    auto config = RecordsBoard();
    config.ProgressEvery = 1;
    config.WrongImageChecksum = true;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    ExpectExchanges(peer, {{":0000001DE3\r", ":00000014EC\r"}});
    EXPECT_EQ(peer.ReadUntil("\r"), ":02000024006476\r");
    ExpectExchanges(peer, {{":00000001FF\r", ":020000250001D8\r"}});
    EXPECT_EQ(peer.ReadUntil("\r"), ":00000014EC\r");
    ExpectExchanges(peer, {{":00000019E7\r", ":020000198B0159\r"}});
}

TEST(BoardJtag, ScansTheModelledDevice)
{
    auto board = StartBoard(RecordsBoard());
    auto peer = TPeer::Tcp(board->Port());
    ExpectExchanges(peer,
                    {
                        {":05000052200000000089\r", ":0400005293D06203E2\r"},  // IDCODE selected at start
                        {":020000510402A7\r", ":0100005101AD\r"},              // IR := USER, captures 0001
                        {":05000052201234567875\r", ":0400005200000000AA\r"},  // USER was 0
                        {":05000042201234567885\r", ":00000014EC\r"},          // no capture asked
                        {":05000052200000000089\r", ":040000521234567896\r"},
                        {":00000040C0\r", ":00000014EC\r"},  // reset selects IDCODE again
                        {":05000052200000000089\r", ":0400005293D06203E2\r"},
                        {":0200005220008C\r", ":00000012EE\r"},  // 32 bits promised, 1 byte given
                    });
    EXPECT_EQ(board->JtagUserRegister(), 0u);
}
