// Programming the simulated board end to end: the sequencer thread, the real link driver, the
// board on its own thread over TCP, UDP or its pseudo-terminal at 115200 baud.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/records/DamagedImages.h"
#include "tests/support/DemoRunner.h"

namespace {

using boardsim::TBoardConfig;
using boardsim::TTransportKind;
namespace fs = std::filesystem;

const std::string Done = "Program operation completed";
const std::string TooMany = "Too many transmission errors. Please check your cable.";

std::vector<std::uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

// Intel HEX text of `count` lines: empty data records at addresses 0, 1, 2, ... (the board
// stores nothing for them but answers each), then the end-of-file record.
std::string EmptyRecords(int count)
{
    std::string text;
    for (int n = 0; n + 1 < count; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, ":00%04X00%02X\r\n", n, (0x100 - ((n >> 8) + (n & 0xFF)) % 0x100) % 0x100);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// What the board holds against the binaries the demo's images were made from.
void ExpectBoardHoldsTheDemoImages(boardsim::TBoardSim& board)
{
    const auto firmware = ReadBytes(DemoImageBinaries() / "Firmware.bin");
    const auto bootExt = ReadBytes(DemoImageBinaries() / "BootExt.bin");
    ASSERT_FALSE(firmware.empty());
    ASSERT_FALSE(bootExt.empty());
    EXPECT_TRUE(board.ApplicationImage(0, static_cast<std::uint32_t>(firmware.size())) == firmware);
    EXPECT_TRUE(board.Image(0x40000000, static_cast<std::uint32_t>(bootExt.size())) == bootExt);
    const auto status = board.Status();
    EXPECT_EQ(status.AppStart, 0u);
    EXPECT_EQ(status.AppLength, firmware.size());
}

const char* TransportName(TTransportKind transport)
{
    switch (transport) {
    case TTransportKind::tkTcp: return "Tcp";
    case TTransportKind::tkUdp: return "Udp";
    default: return "Pty115200";
    }
}

class DemoOverEveryLink : public ::testing::TestWithParam<TTransportKind> { };

// The demo product's main script: into the loader, the boot extension sent, checked and
// started, the application image programmed, and the board back in its application.
TEST_P(DemoOverEveryLink, ProgramsTheBoardWithTheBuiltImages)
{
    TBoardConfig board;
    board.Baud = GetParam() == TTransportKind::tkPty ? 115200 : 0;
    TDemoRunner runner(board, GetParam());
    runner->Sequencer().Product().CommandLineScript = (runner->Folder() / "script.ini").string();
    runner->Sequencer().Start();
    const auto result = runner->WaitForResult(std::chrono::minutes(2));

    ASSERT_TRUE(result.Finished) << Joined(runner.Lines());
    EXPECT_TRUE(result.Success) << Joined(runner.Lines());
    EXPECT_EQ(runner.Lines(),
              (std::vector<std::string>{"Main script of the demo product", "Device : Demo board (7)",
                                        "Device ID : 021CB801000000A2", "Sending the boot extension",
                                        "Programming the application", "Starting the application", "Board revision 1",
                                        Done}));
    ExpectBoardHoldsTheDemoImages(*runner->Board());
    EXPECT_EQ(runner->Board()->Mode(), boardsim::TBoardMode::bmApplication);
    EXPECT_EQ(runner->Board()->Status().Refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, DemoOverEveryLink,
                         ::testing::Values(TTransportKind::tkTcp, TTransportKind::tkUdp, TTransportKind::tkPty),
                         [](const auto& info) { return TransportName(info.param); });

// Back in its application, the board takes a second run like the first.
TEST(DemoProgramming, SecondRunFindsTheApplicationAgain)
{
    TDemoRunner runner({}, TTransportKind::tkTcp);
    for (int run = 0; run < 2; ++run) {
        const auto result = runner->RunScript(runner->Folder() / "script.ini", std::chrono::minutes(1));
        ASSERT_TRUE(result.Success) << run << Joined(runner.Lines());
        EXPECT_EQ(runner->Board()->Mode(), boardsim::TBoardMode::bmApplication) << run;
    }
    ExpectBoardHoldsTheDemoImages(*runner->Board());
}

// A board that refuses lines at random, puts noise before its replies and answers late gets
// each refused line again until it takes it. (bench/demo_faults runs this fifty times.)
TEST(DemoProgramming, RefusedLinesAreSentAgainPastNoiseAndDelays)
{
    TBoardConfig board;
    board.RefuseRate = 0.1;
    board.NoiseRate = 0.2;
    board.ReplyDelayMs = 1;
    board.Seed = 7;
    TDemoRunner runner(board, TTransportKind::tkTcp);
    const auto result = runner->RunScript(runner->Folder() / "script.ini", std::chrono::minutes(2));

    EXPECT_TRUE(result.Success) << Joined(runner.Lines());
    EXPECT_GT(runner->Board()->Status().Refused, 10u);
    ExpectBoardHoldsTheDemoImages(*runner->Board());
}

// ---- the board's loader over TCP ---------------------------------------------------------

struct TBoardCase {
    std::string Name;
    std::string Lines;  // after "%o=", which opens the link in boot mode
    std::string File;   // written as image.hex
    bool Success;
    int ExitStatus;
    std::string Message;
    std::function<void(TBoardConfig&)> Board = nullptr;
    std::string Received = "";  // how what the board received starts; "-": nothing
};

void PrintTo(const TBoardCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LoaderExchanges : public ::testing::TestWithParam<TBoardCase> { };

TEST_P(LoaderExchanges, AgainstTheBoardsLoader)
{
    const TBoardCase& c = GetParam();
    TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smRecords;
    if (c.Board)
        c.Board(board);
    TDemoRunner runner(board, TTransportKind::tkTcp);
    runner->WriteFile("image.hex", c.File);

    const auto result = runner.Run("%o=\n" + c.Lines, std::chrono::minutes(1));

    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(result.Success, c.Success) << Joined(runner.Lines());
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    EXPECT_EQ(result.ResultMessage, c.Message) << Joined(runner.Lines());
    const std::string received = runner->Board()->Received();
    if (c.Received == "-")
        EXPECT_EQ(received, "");
    else
        EXPECT_EQ(received.substr(0, c.Received.size()), c.Received);
}

const std::string Boot = ":020000044000BA\r\n:0400000001020304F2\r\n:00000001FF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Programming, LoaderExchanges,
    ::testing::Values(TBoardCase{"ThThreeHundredRefusalsOnOneLine", "Ii=\nTh=image.hex\n", EmptyRecords(1), true, 0,
                                 Done, [](TBoardConfig& b) { b.RefuseEach = 300; }},
                      TBoardCase{"ThAbortsAtTheThreeHundredAndFirstOnOneLine", "Ii=\nTh=image.hex\n", EmptyRecords(1),
                                 false, 1, TooMany, [](TBoardConfig& b) { b.RefuseEach = 301; }},
                      TBoardCase{"ThThreeHundredRefusalsSpread", "Ii=\nTh=image.hex\n", EmptyRecords(100), true, 0,
                                 Done, [](TBoardConfig& b) { b.RefuseEach = 3; }},
                      TBoardCase{"ThAbortsAtTheThreeHundredAndFirstSpread", "Ii=\nTh=image.hex\n", EmptyRecords(101),
                                 false, 1, TooMany, [](TBoardConfig& b) { b.RefuseEach = 3; }},
                      TBoardCase{"ThPastProgressRecords", "Ii=\nTh=image.hex\n", EmptyRecords(20), true, 0, Done,
                                 [](TBoardConfig& b) { b.ProgressEvery = 1; }},
                      TBoardCase{"ThNotAllowedSendsNothing", "Th=image.hex\n", EmptyRecords(2), false, 1,
                                 "Update not allowed !!!", nullptr, "-"},
                      TBoardCase{"LeChecksumEqual", "Le=image.hex\n", Boot, true, 0, Done},
                      TBoardCase{"LeChecksumDifferent", "Le=image.hex\n", Boot, false, 1, "Checksum error",
                                 [](TBoardConfig& b) { b.WrongImageChecksum = true; }},
                      // Three lines and the checksum request, 75 refusals each: 300 in all.
                      TBoardCase{"LeRefusalsSharedWithinTheLimit", "Le=image.hex\n", Boot, true, 0, Done,
                                 [](TBoardConfig& b) { b.RefuseEach = 75; }},
                      // 3 x 100 for the lines, then the request's first refusal is the 301st.
                      TBoardCase{"LeRefusalsSharedBeyondTheLimit", "Le=image.hex\n", Boot, false, 1, TooMany,
                                 [](TBoardConfig& b) { b.RefuseEach = 100; }},
                      TBoardCase{"LuAccepted", "Lu=\n", "", true, 0, Done, nullptr, ":00000028D8\r"},
                      TBoardCase{"LuRefused", "Lu=\n", "", false, 1, "Unknown command.",
                                 [](TBoardConfig& b) { b.RefusedTypes = {0x28}; }, ":00000028D8\r"},
                      TBoardCase{"GbStartsTheApplication", "Gb=\n%a=\n", "", true, 0, Done}),
    [](const auto& info) { return info.param.Name; });

// A damaged image never reaches the board, not even its start record, on which the board would
// erase what it holds: the run stops naming the file, the line and what is wrong with it.
TEST(DamagedImages, NothingReachesTheBoard)
{
    struct TCase {
        std::string Key;
        TDamagedImage Image;
    };
    std::vector<TCase> cases;
    for (const char* key : {"Th", "Le"})
        for (const TDamagedImage& image : DamagedImages)
            cases.push_back({key, image});
    // The boot extension is checked by its sum, which stops at a blank line or a start address.
    cases.push_back({"Le",
                     {"blank line", ValidRecord + "\r\n" + EndOfFile,
                      "2: a blank line before the end-of-file record: the image sum cannot be computed"}});
    cases.push_back({"Le",
                     {"start address", ValidRecord + ":0400000540000000B7\r\n" + EndOfFile,
                      "2: record type 05 (start linear address) cannot be part of a boot extension image: its sum "
                      "would not be computed"}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key + " " + c.Image.Name);
        TBoardConfig board;
        board.StartMode = boardsim::TStartMode::smRecords;
        TDemoRunner runner(board, TTransportKind::tkTcp);
        runner->WriteFile("image.hex", c.Image.Text);
        const std::string before = runner->Board()->Status().Text();

        const auto result = runner.Run("%o=\nIi=\n" + c.Key + "=image.hex\n", std::chrono::minutes(1));

        ASSERT_TRUE(result.Finished);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.ResultMessage, "Invalid image file");
        const std::string cause = (runner->Folder() / "image.hex").string() + ":" + c.Image.Cause;
        EXPECT_NE(std::find(runner.Lines().begin(), runner.Lines().end(), cause), runner.Lines().end())
            << cause << "\n"
            << Joined(runner.Lines());
        EXPECT_EQ(runner->Board()->Received(), "");
        EXPECT_EQ(runner->Board()->Status().Text(), before);
    }
}

// The board's error reply to a line of the image is reported with the line it answered.
TEST(DamagedImages, ErrorReplyNamesTheLineItAnswered)
{
    TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smRecords;
    board.ErrorRate = 1.0;
    TDemoRunner runner(board, TTransportKind::tkTcp);
    runner->WriteFile("image.hex", EmptyRecords(3));

    const auto result = runner.Run("%o=\nIi=\nTh=image.hex\n", std::chrono::minutes(1));

    EXPECT_EQ(result.ResultMessage, "Unknown command.");
    const std::string cause = (runner->Folder() / "image.hex").string()
        + ":1: the board answered this record with an error (type 13)";
    EXPECT_NE(std::find(runner.Lines().begin(), runner.Lines().end(), cause), runner.Lines().end())
        << Joined(runner.Lines());
}

}  // namespace
