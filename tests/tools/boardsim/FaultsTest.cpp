// Fault injection: the same seed and input give the same faults.
#include <gtest/gtest.h>

#include "TestPeer.h"

using namespace boardsim;

namespace {

TBoardConfig FaultyBoard(std::uint64_t seed)
{
    TBoardConfig config;
    config.StartMode = TStartMode::smRecords;
    config.Seed = seed;
    config.RefuseRate = 0.2;
    config.ErrorRate = 0.1;
    config.NoiseRate = 0.3;
    config.DropRate = 0.1;
    return config;
}

// A transfer of 200 data lines; what the tool would see, followed by a closing query that
// marks the end (its reply may be dropped or noised, so the board's count is waited on).
std::string TransferReplies(std::uint64_t seed)
{
    auto board = StartBoard(FaultyBoard(seed));
    auto peer = TPeer::Tcp(board->Port());
    std::string lines = ":0000001DE3\r";
    for (int i = 0; i < 200; ++i)
        lines += ":0400000001020304F2\r";
    peer.Send(lines);
    EXPECT_TRUE(board->WaitFor([](const TBoard& b) { return b.Loader().Records() == 201; }, TPeer::Guard));
    board->Stop();  // every reply has been handed to the link
    return peer.Pending();
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(BoardFaults, SameSeedSameFaults)
{
    const std::string first = TransferReplies(42);
    EXPECT_EQ(TransferReplies(42), first);
    EXPECT_NE(TransferReplies(43), first);

    // Every kind of fault shows up, and every reply still ends in CR.
    EXPECT_GT(Count(first, ":00000012EE\r"), 0);
    EXPECT_GT(Count(first, ":00000013ED\r"), 0);
    EXPECT_GT(Count(first, ":00000014EC\r"), 0);
    EXPECT_LT(Count(first, "\r"), 201) << "some replies were dropped";
    std::string stripped = first;
    for (const char* reply : {":00000012EE\r", ":00000013ED\r", ":00000014EC\r"})
        for (auto at = stripped.find(reply); at != std::string::npos; at = stripped.find(reply))
            stripped.erase(at, 12);
    EXPECT_FALSE(stripped.empty()) << "noise bytes between replies";
    EXPECT_EQ(stripped.find_first_of(":.\r\n"), std::string::npos);
}

TEST(BoardFaults, TcpConnectionDroppedAtTheChosenRecord)
{
    TBoardConfig config;
    config.StartMode = TStartMode::smRecords;
    config.CloseAfterRecords = 2;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    peer.Send(":0000001EE2\r:0000001EE2\r");
    EXPECT_TRUE(peer.WaitForClose());
    EXPECT_EQ(peer.Pending(), ":00000014EC\r");
    auto again = TPeer::Tcp(board->Port());
    again.Send(":0000001EE2\r");
    EXPECT_EQ(again.ReadUntil("\r"), ":00000014EC\r");
}

TEST(BoardFaults, DelayedRepliesKeepTheirOrder)
{
    TBoardConfig config;
    config.StartMode = TStartMode::smRecords;
    config.ReplyDelayMs = 20;
    auto board = StartBoard(config);
    auto peer = TPeer::Tcp(board->Port());
    peer.Send(":00000015EB\r:00000029D7\r:0000001EE2\r");
    EXPECT_EQ(peer.ReadUntil(":00000014EC\r"), ":020000150007E2\r:00000012EE\r:00000014EC\r");
}
