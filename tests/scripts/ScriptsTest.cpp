// Scripts of the core instructions and of the synchronisation, run end to end: the sequencer
// thread, the real link driver, and the simulated board on its own thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tests/support/DemoRunner.h"

namespace {

using boardsim::TBoardConfig;
using boardsim::TTransportKind;

// Expected as the first status line when the board's application does not answer, before the
// loader hand-shake.
const std::string Prompt = "Switch the device ON while pressing ENTER";

// Exact-match search over a list of lines, so other board log entries around the one looked for do
// not matter.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives the name suffix of each parameterised test (for example OverEveryLink/…/Tcp) and the text
// PrintTo prints; any kind that is neither Tcp nor Udp is reported as Pty.
const char* TransportName(TTransportKind transport)
{
    switch (transport) {
    case TTransportKind::tkTcp: return "Tcp";
    case TTransportKind::tkUdp: return "Udp";
    default: return "Pty";
    }
}

}  // namespace

namespace boardsim {
// gtest finds this overload by argument-dependent lookup because TTransportKind is declared in
// boardsim; outside that namespace it would not be found and failure messages would show the raw
// value.
void PrintTo(TTransportKind transport, std::ostream* os)
{
    *os << TransportName(transport);
}
}  // namespace boardsim

namespace {

// Indents each line by two spaces and ends it with a newline, so a failing assertion prints status
// lines or the board log as a readable block; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

// ---- on every transport -------------------------------------------------------------------

class OverEveryLink : public ::testing::TestWithParam<TTransportKind> { };

// The demo product's identification script brings the running application into its loader,
// reads the board's type, identifier and revision, and starts the application again.
TEST_P(OverEveryLink, DemoReadIdIdentifiesTheBoard)
{
    // Board with its default configuration on the transport under test; runner itself gives the
    // run's status lines, runner-> gives the sequencer and the board.
    TDemoRunner runner({}, GetParam());
    // Starts the identification run directly instead of a script text; WaitForResult then blocks
    // until the sequencer reports how the run ended.
    runner->Sequencer().ReadID();
    const auto result = runner->WaitForResult();

    // An assertion rather than an expectation: if the run never finished, the checks below say
    // nothing, so both the status lines and the board's log are dumped instead.
    ASSERT_TRUE(result.Finished) << Joined(runner.Lines()) << Joined(runner->Board()->Log());
    EXPECT_TRUE(result.Success) << Joined(runner.Lines());
    EXPECT_EQ(result.ResultMessage, "Program operation completed");
    EXPECT_EQ(runner.Lines(),
              (std::vector<std::string>{"Identification script of the demo product", "Device : Demo board (7)",
                                        "Device ID : 021CB801000000A2", "Program operation completed"}));
    // The sequencer keeps the identifier read during the run, the same text shown on the status
    // line.
    EXPECT_EQ(runner->Sequencer().DeviceID(), "021CB801000000A2");
    // Back in its application, so the script not only reached the loader but also started the
    // application again.
    EXPECT_EQ(runner->Board()->Mode(), boardsim::TBoardMode::bmApplication);
}

// Without a running application the operator is asked to switch the board on with ENTER held,
// which starts its loader; the hand-shake follows.
TEST_P(OverEveryLink, SilentApplicationPromptsThenShakesHandsWithTheLoader)
{
    TBoardConfig board;
    board.Silent = true;
    TDemoRunner runner(board, GetParam());
    // The runner's board is silent, so the prompt must be the first status line before the device
    // type is read.
    const auto result = runner.Run("%a=\nDe=\n");

    EXPECT_TRUE(result.Success) << Joined(runner.Lines());
    EXPECT_EQ(runner.Lines(),
              (std::vector<std::string>{Prompt, "Device : Demo board (7)", "Program operation completed"}));
    // The hand-shake is only visible on the board's side, in its log, not among the status lines.
    EXPECT_TRUE(Contains(runner->Board()->Log(), "loader: hand-shake done"));
}

TEST_P(OverEveryLink, SerialBootLoaderHandShakeThenUnlockAndGo)
{
    TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smLpc;
    TDemoRunner runner(board, GetParam());
    // The run gives one of the board's received lines per step: the hand-shake, the 12000 of %p,
    // then the unlock and the start of the application.
    const auto result = runner.Run("%p=12000\nGa=1F0\n");

    EXPECT_TRUE(result.Success) << Joined(runner.Lines());
    // Compared as one string, so any extra, missing or reordered byte fails; Ga=1F0 arrives as "G
    // 496 T" because 0x1F0 is 496.
    EXPECT_EQ(runner->Board()->Received(), "?Synchronized\r12000\rA 0\rU 23130\rG 496 T\r");
    EXPECT_EQ(runner->Board()->Mode(), boardsim::TBoardMode::bmApplication);
}

// Each test of OverEveryLink runs three times, once per transport, and the lambda names each run
// after its transport.
INSTANTIATE_TEST_SUITE_P(Links, OverEveryLink,
                         ::testing::Values(TTransportKind::tkTcp, TTransportKind::tkUdp, TTransportKind::tkPty),
                         [](const auto& info) { return TransportName(info.param); });

// ---- synchronisation ----------------------------------------------------------------------

TEST(SyncScripts, UnknownDeviceTypeIsNotSupported)
{
    TBoardConfig board;
    // A type the demo product does not list; the status line shows it as "Unknown (99)".
    board.DeviceType = 99;
    TDemoRunner runner(board);
    // A single %a line: the run fails with exit status 1 and leaves the board in its application.
    const auto result = runner.Run("%a=\n");

    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"Device : Unknown (99)", "Device not supported !"}));
    EXPECT_EQ(runner->Board()->Mode(), boardsim::TBoardMode::bmApplication);
}

// A loader that never answers: without the retry option the hand-shake is a false condition;
// with %f=p it is retried, the link reopened each time, until the operator stops the run.
TEST(SyncScripts, SilentSerialLoaderFailsOnceOrIsRetriedUntilStop)
{
    TBoardConfig board;
    board.Silent = true;
    TDemoRunner runner(board);
    // The #p line must never print: an empty status list and an empty result message show the run
    // ended at the failed hand-shake without a message.
    auto result = runner.Run("%p=12000\n#p=not reached\n");
    EXPECT_TRUE(result.Finished);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.ResultMessage, "");
    EXPECT_TRUE(runner.Lines().empty()) << Joined(runner.Lines());

    // The second run reuses the same runner, board and sequencer; the retry script is given as a
    // file, and Start returns at once while the run goes on.
    runner->Sequencer().Product().CommandLineScript = runner->WriteFile("retry.ini", "[MAIN]\n%f=p\n%p=12000\n");
    runner->Sequencer().Start();
    // Counts the '?' characters the board has received so far; each hand-shake attempt sends one,
    // as the start of "?Synchronized" shows, so four means at least three retries.
    const auto asked = [&runner] {
        const std::string received = runner->Board()->Received();
        return std::count(received.begin(), received.end(), '?');
    };
    // Stops the test here if the board never sees four attempts, so Stop is not issued on a run
    // that failed some other way.
    ASSERT_TRUE(runner->RunUntil([&] { return asked() >= 4; }));
    // Still running after the retries, so they did not end the run by themselves.
    EXPECT_TRUE(runner->Sequencer().IsRunning());
    runner->Sequencer().Stop();
    // Only the operator's Stop ends the run, which then reports Aborted with its own message.
    result = runner->WaitForResult();
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(result.ResultMessage, "Process aborted by user.");
}

// ---- the core instructions against the board's loader --------------------------------------

// The board starts in its loader with the hand-shake done; %o puts the link in boot mode.
struct TScriptCase {
    // Used as the gtest test name, so it must contain only letters, digits and underscores.
    std::string Name;
    // Script lines run after "%o=", each ending with a newline.
    std::string Lines;
    // Whether the run as a whole succeeds; a false condition ends the run with no message, as an
    // empty Message shows.
    bool Success;
    std::string Message;              // the run's result
    std::vector<std::string> Status;  // the status lines, the result included
    // Optional change to the board before it starts; applied after StartMode is set, so a case
    // could still override it.
    std::function<void(TBoardConfig&)> Board = nullptr;
};

// Test reports name the case instead of dumping its bytes.
void PrintTo(const TScriptCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Each case below runs on a new runner and board whose loader is already through the hand-shake.
class CoreScripts : public ::testing::TestWithParam<TScriptCase> { };

TEST_P(CoreScripts, RunAgainstTheBoardsLoader)
{
    const TScriptCase& c = GetParam();
    TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smRecords;
    // Applied after the defaults are set, so a case's changes take precedence over them.
    if (c.Board)
        c.Board(board);
    TDemoRunner runner(board);

    // Every case is prefixed with %o so its instructions go to the loader in boot mode.
    const auto result = runner.Run("%o=\n" + c.Lines);

    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(result.Success, c.Success) << Joined(runner.Lines());
    EXPECT_EQ(result.ResultMessage, c.Message);
    // The whole list is compared, so both a missing and an extra status line fail; the board's log
    // shows what it did.
    EXPECT_EQ(runner.Lines(), c.Status) << Joined(runner->Board()->Log());
}

// Result message of every successful run, also the last status line of such a run.
const std::string Done = "Program operation completed";
// Appended to "Board revision (3)" for the case whose revision has no folder; the \r\n keeps it as
// one status line of two rows.
const std::string RevisionText =
    " not supported by this version.\r\nPlease download new version or contact your distributor.";

// In the cases with "#p…=not reached", the absence of that line proves the instruction before it
// was false and ended the run. KeAndKd…: Ke=1234 holds, so "equal" prints; Kd=1234 is then false
// and ends the run. UsWrites…: the board holds 0207, so Ue1=0207 holds; after Us, Ue2=0100 holds,
// so Us wrote 0100, and Ud=0100 is false.
INSTANTIATE_TEST_SUITE_P(
    Scripts, CoreScripts,
    ::testing::Values(
        TScriptCase{"DeReadsAKnownType", "De=\n#p=next\n", true, Done, {"Device : Demo board (7)", "next", Done}},
        TScriptCase{"DdIsFalseForAKnownType", "Dd=\n#p=next\n", false, "", {"Device : Demo board (7)"}},
        TScriptCase{"DeRefusesAnUnknownType",
                    "De=\n",
                    false,
                    "Machine not supported by this software",
                    {"Device : Unknown (9)", "Machine not supported by this software"},
                    [](TBoardConfig& b) { b.DeviceType = 9; }},
        TScriptCase{"DsWritesTheTypeTheBoardThenReports",
                    "Ds=8\nDe=\n",
                    true,
                    Done,
                    {"Device : Demo board with display (8)", Done}},
        TScriptCase{
            "DpChoiceWrittenByAnEmptyDs", "Dp=\nDs=\nDd=\nDe=\n", false, "", {"Device : Demo board with display (8)"}},
        TScriptCase{"IdListedIdentifier", "Id=\n#p=next\n", true, Done, {"Device ID : 021CB801000000A2", "next", Done}},
        TScriptCase{
            "IeListedIdentifier", "Ie=\n", false, "Invalid ID (2)", {"Device ID : 021CB801000000A2", "Invalid ID (2)"}},
        TScriptCase{"IdUnlistedIdentifier",
                    "Ig=\nId=\n",
                    false,
                    "Invalid ID (2)",
                    {"Device ID : 28FF4C6A921603C8", "Device ID : 28FF4C6A921603C8", "Invalid ID (2)"},
                    [](TBoardConfig& b) { b.DeviceId = {0x28, 0xFF, 0x4C, 0x6A, 0x92, 0x16, 0x03, 0xC8}; }},
        TScriptCase{"IeUnlistedIdentifier",
                    "Ie=\n",
                    true,
                    Done,
                    {"Device ID : 28FF4C6A921603C8", Done},
                    [](TBoardConfig& b) { b.DeviceId = {0x28, 0xFF, 0x4C, 0x6A, 0x92, 0x16, 0x03, 0xC8}; }},
        TScriptCase{"IgInvalidIdentifier",
                    "Ig=\n",
                    false,
                    "Invalid ID (1)",
                    {"Device ID : 28FF4C6A921603C9", "Invalid ID (1)"},
                    [](TBoardConfig& b) { b.DeviceId = {0x28, 0xFF, 0x4C, 0x6A, 0x92, 0x16, 0x03, 0xC9}; }},
        TScriptCase{"IjJtagId", "Ij=\n", true, Done, {"JTAG ID : [0362D093][A2000000][01B81C02]", Done}},
        TScriptCase{"RWithItsFolder", "R=\n", true, Done, {Done}},
        TScriptCase{"RWithoutItsFolder",
                    "R=\n",
                    false,
                    "Board revision (3)" + RevisionText,
                    {"Board revision (3)" + RevisionText},
                    [](TBoardConfig& b) { b.Revision = 3; }},
        TScriptCase{
            "KeAndKdCompareTheStoredChecksum", "Ke=1234\n#p1=equal\nKd=1234\n#p2=not reached\n", false, "", {"equal"}},
        TScriptCase{"KfDifferent", "Kf=1235\n", false, "Update failed.", {"Update failed."}},
        TScriptCase{"KsStoresWhatKeReads", "Ks=ABCD\nKe=abcd\nKg=\n", true, Done, {Done}},
        TScriptCase{"UsWritesTheProductVersionThatUeAndUdCompare",
                    "Ug=\nUe1=0207\n#p1=before\nUs=\nUe2=0100\n#p2=after\nUd=0100\n#p3=not reached\n",
                    false,
                    "",
                    {"before", "after"},
                    [](TBoardConfig& b) { b.ProductVersion = 0x0207; }},
        TScriptCase{"ProbeRefusedIsAFalseCondition",
                    "P=4660\n#p=not reached\n",
                    false,
                    "",
                    {},
                    [](TBoardConfig& b) { b.RefusedTypes = {0x21}; }},
        TScriptCase{"RefusedCommandIsUnknown",
                    "V=\n",
                    false,
                    "Unknown command.",
                    {"Unknown command."},
                    [](TBoardConfig& b) { b.RefusedTypes = {0x1E}; }},
        TScriptCase{"RefusedIdentifierIsAnInvalidResponse",
                    "Ig=\n",
                    false,
                    "Invalid response",
                    {"Invalid response"},
                    [](TBoardConfig& b) { b.RefusedTypes = {0x16}; }},
        TScriptCase{"NoiseBeforeEveryReply",
                    "De=\nIg=\nKe=1234\nZ=\nE=\nSb=1\nSc=2\nBo=3\nOs=\nV=\n",
                    true,
                    Done,
                    {"Device : Demo board (7)", "Device ID : 021CB801000000A2", Done},
                    [](TBoardConfig& b) { b.NoiseRate = 1; }},
        TScriptCase{
            "AcknowledgementLines", "Z=\nE=\nGb=\n", true, Done, {Done}, [](TBoardConfig& b) { b.AckLines = true; }},
        TScriptCase{"BadOperandSendsNothing",
                    "Bo=65536\n",
                    false,
                    "Invalid operand (Bo=65536)",
                    {"Invalid operand (Bo=65536)"}}),
    [](const auto& info) { return info.param.Name; });

// Checks the bytes the board receives instead of the status lines.
TEST(CoreScriptsBoard, DisplayRecordAndOperandErrorsAsTheBoardSeesThem)
{
    TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smRecords;
    TDemoRunner runner(board);
    EXPECT_TRUE(runner.Run("%o=\n#l=2|5|AB\n").Success);
    // 2 * 255 + 5 = 0203 hex; "AB" is 41 42.
    EXPECT_EQ(runner->Board()->Received(), ":02020323414253\r");

    // A bad operand fails the run, and the board's received text is unchanged, so nothing was sent
    // for P=x.
    EXPECT_FALSE(runner.Run("%o=\nP=x\n").Success);
    EXPECT_EQ(runner->Board()->Received(), ":02020323414253\r");
}

// The script flags outlive a run.
TEST(CoreScriptsBoard, FlagsAreKeptBetweenRuns)
{
    // Default board; the flag 0004 is set in one run and tested in the next.
    TDemoRunner runner({});
    EXPECT_TRUE(runner.Run("Fs=0004\n").Success);
    // Ft1 holds because the flag survived; Fc clears it, so Ft2 is false and the run ends before
    // p2.
    const auto result = runner.Run("Ft1=0004\n#p1=kept\nFc=0004\nFt2=0004\n#p2=not reached\n");
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"kept"}));
}

// A pseudo-terminal has no modem lines: sets are taken and change nothing, reads are off.
TEST(CoreScriptsBoard, ModemLinesOnAPseudoTerminal)
{
    TDemoRunner runner({});
    // Setting DTR and RTS and clearing DTR all succeed, every Hz test of an input line holds, so
    // "all off" prints; Ht=CTS is then false.
    auto result = runner.Run(
        "Hs1=DTR\nHs2=RTS\nHc=DTR\nHz1=DSR\nHz2=CTS\nHz3=DCD\nHz4=RI\n#p1=all off\nHt=CTS\n#p2=not reached\n");
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"all off"}));

    // CTS cannot be set and DTR cannot be tested with Ht: both are refused as invalid operands,
    // each with exit status 1.
    result = runner.Run("Hs=CTS\n");
    EXPECT_EQ(result.ResultMessage, "Invalid operand (Hs=CTS)");
    EXPECT_EQ(result.ExitStatus, 1);
    result = runner.Run("Ht=DTR\n");
    EXPECT_EQ(result.ResultMessage, "Invalid operand (Ht=DTR)");
}

}  // namespace
