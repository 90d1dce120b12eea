// Whole runs through the sequencer thread: scripts made of the processor's own X lines and the
// test handler's Y lines (tests/support/TestHandler.h), on a fake link.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HeadlessRunner.h"
#include "tests/support/TestComponentList.h"

namespace {

using Trace = std::vector<std::string>;

class SequenceurRun : public ::testing::Test {
protected:
    THeadlessRunner runner;

    THeadlessRunner::TRunResult Run(const std::string& script)
    {
        return runner.RunScript(runner.WriteFile("script.ini", script));
    }
    [[nodiscard]] bool Logged(const std::string& line) const
    {
        const auto& lines = runner.StatusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Waits until the test handler holds the run on its n-th traced line.
    bool HeldAt(std::size_t lines)
    {
        return runner.RunUntil([&] { return runner.Handler().Holding() && runner.Handler().Trace().size() == lines; });
    }
};

TEST_F(SequenceurRun, GreetsThenRunsEveryLineAndSkipsAnEmptyKey)
{
    ASSERT_TRUE(runner.RunUntil([&] { return !runner.StatusLines().empty(); }));
    EXPECT_EQ(runner.StatusLines().front(), "Click on button START to begin program operation");

    const auto result = Run("[MAIN]\nYs1=x\n=skipped\nYs2=y\n");

    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(runner.Handler().Trace(), (Trace{"Ys1=x", "Ys2=y"}));
    EXPECT_TRUE(result.Success);
    EXPECT_FALSE(result.Aborted);
    EXPECT_EQ(result.ResultMessage, "Program operation completed");
    EXPECT_EQ(result.ExitStatus, 0);
    // The display was cleared when the run began.
    EXPECT_EQ(runner.Display(), (Trace{"Program operation completed"}));
    EXPECT_FALSE(runner.Sequencer().IsRunning());
}

TEST_F(SequenceurRun, XCallsSectionsFilesAndTheRevisionScript)
{
    runner.WriteFile("sub/other.ini", "[MAIN]\nYs=other\n");
    runner.WriteFile("Rev3/script.ini", "[MAIN]\nYs=rev3\n");

    const auto result = Run("[MAIN]\nYv=3\nXs=SUB\nXf=sub\\other.ini\nXu=0\nXz=skipped\nYs=end\n"
                            "[SUB]\nYs=sub\n");

    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(runner.Handler().Trace(), (Trace{"Yv=3", "Ys=sub", "Ys=other", "Ys=rev3", "Ys=end"}));
    EXPECT_TRUE(result.Success);
}

TEST_F(SequenceurRun, XCallFailures)
{
    struct Case {
        const char* call;
        Trace trace;  // of the lines around the call
        bool success;
    };
    const Case cases[] = {
        {"Xf=missing.ini", {"Ys1=before"}, false},
        {"Xu=0", {"Ys1=before"}, false},  // no Rev0\script.ini
        {"Xs=NOSUCH", {"Ys1=before", "Ys2=after"}, true},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const auto result = Run(std::string("[MAIN]\nYs1=before\n") + c.call + "\nYs2=after\n");
        ASSERT_TRUE(result.Finished);
        const Trace all = runner.Handler().Trace();
        EXPECT_EQ(Trace(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.trace);
        seen = all.size();
        EXPECT_EQ(result.Success, c.success);
        if (!c.success) {
            EXPECT_EQ(result.ResultMessage, "");
        }
    }
}

TEST(SequenceurComponents, AFailureLeavesItsSectionUnlessTheComponentIsTicked)
{
    struct Case {
        const char* name;
        bool manual;
        bool ticked;
        Trace trace;
    };
    const Case cases[] = {
        {"Auto", false, false, {"Yf=bad", "Ys=main"}},
        {"Manual, ticked", true, true, {"Yf=bad", "Ys=comp", "Ys=main"}},
        {"Manual, not ticked: not called", true, false, {"Ys=main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THeadlessRunner runner;
        TTestComponentList list({{"GROUP", true, false}, {"COMP", false, c.ticked}});
        runner.Sequencer().SetComponentList(&list);
        runner.Sequencer().SetManualMode(c.manual);
        const auto result = runner.RunScript(
            runner.WriteFile("script.ini", "[MAIN]\nXs=COMP\nYs=main\n[COMP]\nYf=bad\nYs=comp\n"));
        ASSERT_TRUE(result.Finished);
        EXPECT_EQ(runner.Handler().Trace(), c.trace);
        EXPECT_TRUE(result.Success);
    }
}

TEST(SequenceurComponents, ALastCallOfADeselectedComponentEndsWithoutSuccessOrMessage)
{
    THeadlessRunner runner;
    TTestComponentList list({{"COMP", false, false}});
    runner.Sequencer().SetComponentList(&list);
    runner.Sequencer().SetManualMode(true);
    const auto result = runner.RunScript(
        runner.WriteFile("script.ini", "[MAIN]\nYs=first\nXs=COMP\n[COMP]\nYs=comp\n"));
    ASSERT_TRUE(result.Finished);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ResultMessage, "");
}

// Indexes count the group headings, the maximum only the components (here 2).
TEST(SequenceurComponents, ProgressFollowsListedSectionsAndStopsAtItsMaximum)
{
    THeadlessRunner runner;
    TTestComponentList list({{"H1", true, false}, {"A", false, true}, {"H2", true, false}, {"B", false, true}});
    runner.Sequencer().SetComponentList(&list);
    runner.WriteFile("script.ini",
                     "[MAIN]\nXs1=A\nYw1=\nXs2=H2\nYw2=\nXs3=B\nYw3=\n"
                     "[A]\nYs=a\n[H2]\nYs=h\n[B]\nYs=b\n");
    runner.Sequencer().Product().CommandLineScript = runner.Folder() / "script.ini";
    runner.Sequencer().Start();
    auto heldAt = [&](std::size_t lines) {
        return runner.RunUntil([&] { return runner.Handler().Holding() && runner.Handler().Trace().size() == lines; });
    };
    const std::uint32_t expected[] = {50, 50, 100};  // A: 1 of 2; heading: unchanged; B: 3 of 2
    for (std::size_t hold = 0; hold < 3; ++hold) {
        SCOPED_TRACE(hold);
        ASSERT_TRUE(heldAt(2 * hold + 2));
        EXPECT_EQ(runner.Sequencer().ProgressPercent(1), expected[hold]);
        runner.Handler().Release();
    }
    ASSERT_TRUE(runner.WaitForResult().Finished);
    EXPECT_EQ(runner.Sequencer().ProgressPercent(1), 0u);
}

// A section or a file that calls itself ends the run as an abort that names where, rather than
// nesting until memory runs out.
TEST_F(SequenceurRun, EndlessRecursionAbortsWithItsSection)
{
    const auto self = runner.WriteFile("self.ini", "[MAIN]\nYs=self\nXf=self.ini\n");
    const struct {
        std::string script;
        std::string message;
        std::size_t lines;  // one Ys line at each level the stack reached
    } cases[] = {
        {"[MAIN]\nYs=main\nXs=MAIN\n",
         "Script calls nested deeper than 256 levels at section MAIN of " + (runner.Folder() / "script.ini").string(),
         256},
        {"[MAIN]\nXs=LOOP\n[LOOP]\nXf=self.ini\n",
         "Script calls nested deeper than 256 levels at section MAIN of " + self.string(), 254},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        const auto result = Run(c.script);
        ASSERT_TRUE(result.Finished) << c.script;
        EXPECT_FALSE(result.Success) << c.script;
        EXPECT_EQ(result.ResultMessage, c.message);
        EXPECT_TRUE(Logged(c.message));
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(runner.Handler().Trace().size() - seen, c.lines) << c.script;
        seen = runner.Handler().Trace().size();
    }
}

TEST_F(SequenceurRun, AFatalFailureThreeLevelsDownEndsTheScriptAndTheExitStatusStays)
{
    const auto result = Run("[MAIN]\nXs=L1\nYs=never1\n[L1]\nXs=L2\nYs=never2\n"
                            "[L2]\nXs=L3\nYs=never3\n[L3]\nYa=boom\nYs=never4\n");
    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(runner.Handler().Trace(), (Trace{"Ya=boom"}));
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ResultMessage, "boom");
    EXPECT_TRUE(Logged("boom"));
    EXPECT_EQ(result.ExitStatus, 1);

    const auto later = Run("[MAIN]\nYs=fine\n");
    ASSERT_TRUE(later.Finished);
    EXPECT_TRUE(later.Success);
    EXPECT_EQ(later.ExitStatus, 1);
}

TEST_F(SequenceurRun, AnErrorRaisedInAStepEndsTheRunFatallyAndTheThreadGoesOn)
{
    const auto result = Run("[MAIN]\nYx=File 'a.hex' is corrupt\nYs=never\n");
    ASSERT_TRUE(result.Finished);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ResultMessage, "File 'a.hex' is corrupt");
    EXPECT_EQ(result.ExitStatus, 1);

    const auto later = Run("[MAIN]\nYs=fine\n");
    ASSERT_TRUE(later.Finished);
    EXPECT_TRUE(later.Success);
}

// The run's result is one value: the message and its cause, which the status lines show in
// that order. A later line that ends without either leaves none behind.
TEST_F(SequenceurRun, AFailureKeepsItsCauseInTheRunsResult)
{
    auto result = Run("[MAIN]\nYs=before\nYc=Board gone\nYs=never\n");
    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(result.ResultMessage, "Board gone");
    EXPECT_EQ(result.Cause, "cause of Board gone");
    EXPECT_EQ(runner.Display(), (Trace{"Board gone", "cause of Board gone"}));

    result = Run("[MAIN]\nYs=fine\n");
    EXPECT_EQ(result.ResultMessage, "Program operation completed");
    EXPECT_EQ(result.Cause, "");
}

TEST_F(SequenceurRun, AnUnknownKeyEndsTheRun)
{
    const auto result = Run("[MAIN]\nQ=1\nYs=never\n");
    ASSERT_TRUE(result.Finished);
    EXPECT_TRUE(runner.Handler().Trace().empty());
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ResultMessage, "Invalid instruction (Q=1)");
    EXPECT_TRUE(Logged("Invalid instruction (Q=1)"));
    EXPECT_EQ(result.ExitStatus, 1);
}

TEST_F(SequenceurRun, StopAbortsTheRunClosesTheLinkAndClearsProgress)
{
    runner.Sequencer().Product().CommandLineScript = runner.WriteFile("script.ini",
                                                                      "[MAIN]\nYo=\nYm=10\nYp=4\nYw=\nYs=never\n");
    runner.Sequencer().Start();
    ASSERT_TRUE(HeldAt(4));
    EXPECT_TRUE(runner.Sequencer().IsRunning());
    EXPECT_TRUE(runner.FakeLink()->Snapshot().Open);
    EXPECT_EQ(runner.Sequencer().ProgressPercent(0), 40u);
    EXPECT_EQ(runner.Sequencer().ProgressPercent(2), 0u);

    runner.Sequencer().Stop();
    const auto result = runner.WaitForResult();

    ASSERT_TRUE(result.Finished);
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(result.ResultMessage, "Process aborted by user.");
    EXPECT_EQ(runner.Display().back(), "Process aborted by user.");
    EXPECT_FALSE(runner.FakeLink()->Snapshot().Open);
    EXPECT_EQ(runner.Sequencer().ProgressPercent(0), 0u);
    EXPECT_EQ(runner.Handler().Trace().size(), 4u);
}

TEST_F(SequenceurRun, StartRefusesBadSettingsAndAMissingScript)
{
    ASSERT_TRUE(runner.RunUntil([&] { return !runner.StatusLines().empty(); }));

    runner.Sequencer().Product().SetConType(ctNONE);
    runner.Sequencer().Product().CommandLineScript = runner.WriteFile("script.ini", "[MAIN]\n");
    runner.Sequencer().Start();
    EXPECT_EQ(runner.StatusLines().back(), "Please check communication settings.");
    EXPECT_FALSE(runner.Sequencer().IsRunning());

    runner.Sequencer().Product().SetConType(ctRS232);
    const auto missing = runner.Folder() / "missing.ini";
    runner.Sequencer().Product().CommandLineScript = missing;
    runner.Sequencer().Start();
    EXPECT_EQ(runner.StatusLines().back(), "Unable to load " + missing.string() + " !");
    EXPECT_FALSE(runner.Sequencer().IsRunning());
}

// The test's thread stops serving the user-interface side while the sequencer needs it.
TEST(SequenceurEnd, TerminateDoesNotWaitForTheUserInterfaceThread)
{
    THeadlessRunner runner;
    runner.Sequencer().Product().CommandLineScript = runner.WriteFile("script.ini", "[MAIN]\nYw=\nYf=never shown\n");
    runner.Sequencer().Start();
    ASSERT_TRUE(runner.RunUntil([&] { return runner.Handler().Holding(); }));

    runner.Handler().Release();
    runner.Sequencer().Terminate();

    runner.ProcessPendingEvents();
    const auto& lines = runner.StatusLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "never shown"), lines.end());
}

TEST(SequenceurProgress, PercentRoundsHalvesToEven)
{
    struct Case {
        std::uint32_t position;
        std::uint32_t max;
        std::uint32_t percent;
    };
    const Case cases[] = {
        {1, 3, 33}, {2, 3, 67},  {0, 0, 0},   {5, 0, 0},   {1, 8, 12},
        {3, 8, 38}, {1, 200, 0}, {3, 200, 2}, {3, 2, 150}, {4294967295u, 4294967295u, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TSequenceur::Percent(c.position, c.max), c.percent) << c.position << " of " << c.max;
    }
}

}  // namespace

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The real link driver, over TCP to a simulated board whose loader takes records: the TCP reopening on the
// user-interface thread, a record and its reply, and the link closed at the end of the run.
TEST(SequenceurBoard, ARunTalksToTheBoardOverTcpAndClosesTheLinkAtTheEnd)
{
    boardsim::TBoardConfig config;
    config.StartMode = boardsim::TStartMode::smRecords;
    THeadlessRunner runner(config);

    // Type 15 without data asks for the device type; checksum 0x100 - 0x15 = 0xEB.
    const auto result = runner.RunScript(runner.WriteFile("script.ini", "[MAIN]\nYo=boot\nYr=:00000015EB\n"));

    ASSERT_TRUE(result.Finished);
    EXPECT_TRUE(result.Success) << result.ResultMessage;
    EXPECT_EQ(runner.Board()->Received(), ":00000015EB\r");
    EXPECT_TRUE(runner.Board()->WaitFor(
        [](const boardsim::TBoard& board) {
            return HasLine({board.LogLines().begin(), board.LogLines().end()},
                           "link: TCP client closed the connection");
        },
        std::chrono::seconds(10)));
}

}  // namespace
