// Tj end to end: the updater's sequencer and link driver against the simulated board's JTAG
// device (IDCODE 0362D093), its own loader ready for records, over the board's pty.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/HeadlessRunner.h"

namespace {

// Reset, select IDCODE (capturing the instruction register's 0001), read the 32-bit IDCODE.
// The capture comes least significant byte first: 0362D093 reads 93D06203.
const std::string ReadIdcode = ":00000040C0\r\n:020000510401A8\r\n:05000052200000000089\r\n";
const std::string AcceptedStart = ":0000001DE3\r";

struct TScanCase {
    const char* Name;
    std::string Scan;
    std::string Expected;
    std::string Mask;
    bool Success;
    std::string Message;  // the last status line when the instruction fails
    std::string Cause;    // part of the status line before it
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

boardsim::TBoardConfig RecordsBoard()
{
    boardsim::TBoardConfig board;
    board.Transport = boardsim::TTransportKind::tkPty;
    board.StartMode = boardsim::TStartMode::smRecords;
    return board;
}

// The script switches the link to boot mode and allows the update, then plays the set.
THeadlessRunner::TRunResult RunTj(THeadlessRunner& runner, const std::string& tjLines)
{
    return runner.RunScript(runner.WriteFile("tj.ini", "[MAIN]\n%o=\nIi=\n" + tjLines));
}

TEST(TjEndToEnd, CapturedDataAreComparedUnderTheMask)
{
    const std::vector<TScanCase> cases{
        // The version nibble (top of the last byte) is masked off.
        {"masked comparison passes", ReadIdcode, "\r\n01\r\n93D062F3\r\n", "\r\n0F\r\nFFFFFF0F\r\n", true, "", ""},
        {"changed expected bit", ReadIdcode, "\r\n01\r\n93D06303\r\n", "\r\n0F\r\nFFFFFF0F\r\n", false,
         "Error while executing SVF line 2.",
         "idcode.jtag:3: captured 93D06203, expected 93D06303 under mask FFFFFF0F"},
        {"empty mask line is not checked", ReadIdcode, "\r\n01\r\n00000000\r\n", "\r\n0F\r\n\r\n", true, "", ""},
        {"scan line that is no record", ":05000052200000000088\r\n", "\r\n", "\r\n", false, "Commande JTAG invalide",
         "idcode.jtag:1: the line has a wrong checksum"},
        {"truncated scan line", ":050000522000\r\n", "\r\n", "\r\n", false, "Commande JTAG invalide",
         "idcode.jtag:1: the line does not hold as many data bytes as its count says"},
        // A scan without its bit count is refused by the board.
        {"refused scan", ":00000042BE\r\n", "\r\n", "\r\n", false, "NACK",
         "idcode.jtag:1: the board refused the scan record"},
        {"companion line counts differ", ReadIdcode, "\r\n01\r\n", "\r\n0F\r\n\r\n", false, "Error loading SVF files.",
         "idcode.tdo has 2 lines, the scan file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THeadlessRunner runner(RecordsBoard());
        runner.WriteFile("idcode.jtag", c.Scan);
        runner.WriteFile("idcode.tdo", c.Expected);
        runner.WriteFile("idcode.mask", c.Mask);

        const auto result = RunTj(runner, "Tj=idcode.jtag\n");

        ASSERT_TRUE(result.Finished) << Joined(runner.Display());
        EXPECT_EQ(result.Success, c.Success) << Joined(runner.Display());
        if (!c.Message.empty()) {
            const auto& lines = runner.Display();
            ASSERT_GE(lines.size(), 2U) << Joined(lines);
            EXPECT_EQ(lines[lines.size() - 2], c.Message) << Joined(lines);
            EXPECT_NE(lines.back().find(c.Cause), std::string::npos) << Joined(lines);
        }
    }
}

TEST(TjEndToEnd, MissingCompanionFileStopsTheRun)
{
    THeadlessRunner runner(RecordsBoard());
    runner.WriteFile("idcode.jtag", ReadIdcode);
    runner.WriteFile("idcode.tdo", "\r\n01\r\n93D06203\r\n");

    const auto result = RunTj(runner, "Tj=idcode.jtag\n");

    EXPECT_EQ(result.ExitStatus, 1);
    const auto& lines = runner.Display();
    ASSERT_GE(lines.size(), 2U) << Joined(lines);
    EXPECT_EQ(lines[lines.size() - 2], "Error loading SVF files.") << Joined(lines);
    EXPECT_TRUE(lines.back().ends_with("idcode.mask: no such file")) << Joined(lines);
}

// Three files without lines: the start is acknowledged and nothing more is sent.
TEST(TjEndToEnd, EmptySetSucceedsAfterTheStart)
{
    THeadlessRunner runner(RecordsBoard());
    for (const char* name : {"empty.jtag", "empty.tdo", "empty.mask"})
        runner.WriteFile(name, "");

    const auto result = RunTj(runner, "Tj=empty.jtag\n");

    EXPECT_TRUE(result.Success) << Joined(runner.Display());
    const std::string received = runner.Board()->Received();
    EXPECT_TRUE(received.ends_with(AcceptedStart)) << received;
}

// The scan file's path does not stay in the script's folder: a second file set named from the
// same folder is found after a first one in a sub-folder.
TEST(TjEndToEnd, LaterFileInstructionOfTheScriptFindsItsFile)
{
    THeadlessRunner runner(RecordsBoard());
    for (const char* stem : {"logic/idcode", "idcode"}) {
        runner.WriteFile(std::string(stem) + ".jtag", ReadIdcode);
        runner.WriteFile(std::string(stem) + ".tdo", "\r\n01\r\n93D06203\r\n");
        runner.WriteFile(std::string(stem) + ".mask", "\r\n0F\r\nFFFFFFFF\r\n");
    }

    const auto result = RunTj(runner, "Tj1=logic/idcode.jtag\nTj2=idcode.jtag\n");

    EXPECT_TRUE(result.Success) << Joined(runner.Display());
    const std::string received = runner.Board()->Received();
    std::size_t starts = 0;
    for (auto at = received.find(AcceptedStart); at != std::string::npos; at = received.find(AcceptedStart, at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u);
}

}  // namespace
