#include "handlers/GestProgRozuReve.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/handlers/HandlerRig.h"
#include "tests/support/TempFolder.h"

// The serial boot loader answers with echo off, as after the hand-shake: a command with its
// return code line, a checksum line with OK or RESEND, a data line with nothing.

namespace {

using namespace std::chrono_literals;

class RozuReveTest : public ::testing::Test {
protected:
    RozuReveTest() { rig.Services.ScriptFolder = folder.Path().string(); }

    TLineOutcome Play(const std::string& file)
    {
        folder.Write("file.lpc", file);
        return rig.Run("Lm", "file.lpc");
    }

    TTempFolder folder{"rozureve"};
    THandlerRig<TGestProgRozuReve> rig;
};

struct TLineCase {
    const char* Name;
    std::string Line;
    std::string Answer;  // the loader's answer to whatever is sent
    std::vector<std::string> Sent;
    std::string Message;  // empty: success
};

// One line of each kind, each with the answers that decide it.
TEST_F(RozuReveTest, EachKindOfLineIsSentAndAnsweredAsTheLoaderExpects)
{
    const std::vector<TLineCase> cases{
        {"empty line", "", "0\r\n", {}, ""},
        {"data line", "M1234", "", {"M1234\r"}, ""},
        {"data line of one word", "J", "", {"J\r"}, ""},
        {"data line with a leading space", " M 12", "", {" M 12\r"}, ""},
        {"command", "P 0 1", "0\r\n", {"P 0 1\r"}, ""},
        {"command answered after its echo", "P 0 1", "P 0 1\r0\r\n", {"P 0 1\r"}, ""},
        {"command with a failing code",
         "C 0 1073741824 256",
         "9\r\n",
         {"C 0 1073741824 256\r"},
         "Communication error."},
        {"command whose code ends in 0", "M 0 1073741824 4", "10\r\n", {"M 0 1073741824 4\r"}, "Communication error."},
        {"command without answer", "P 0 1", "", {"P 0 1\r"}, "Timeout Result"},
        {"command with an incomplete answer", "P 0 1", "0", {"P 0 1\r"}, "Timeout Result"},
        {"command with an empty line only", "P 0 1", "\r\n", {"P 0 1\r"}, "Timeout Result"},
        {"checksum line", "K 12345", "OK\r\n", {"12345\r"}, ""},
        {"checksum line with another answer", "K 12345", "0\r\n", {"12345\r"}, "Unknown command."},
        {"checksum line without answer", "K 12345", "", {"12345\r"}, "Timeout Checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THandlerRig<TGestProgRozuReve> fresh;
        fresh.Services.ScriptFolder = folder.Path().string();
        fresh.Link->Answer = [&c](const std::string&) { return c.Answer; };
        folder.Write("line.lpc", c.Line + "\r\n");

        const TLineOutcome outcome = fresh.Run("Lm", "line.lpc");

        EXPECT_TRUE(outcome.Released);
        EXPECT_EQ(fresh.Link->Writes, c.Sent);
        EXPECT_EQ(outcome.Message, c.Message);
        EXPECT_EQ(outcome.Success, c.Message.empty());
        EXPECT_EQ(outcome.Fatal, !c.Message.empty());
    }
}

TEST_F(RozuReveTest, FailingReturnCodeIsShownInAStatusLine)
{
    rig.Link->Answer = [](const std::string&) { return std::string("10\r\n"); };

    const TLineOutcome outcome = Play("M 0 1073741824 4\r\n");

    EXPECT_EQ(outcome.Message, "Communication error.");
    EXPECT_EQ(rig.Services.Lines,
              (std::vector<std::string>{"Communication error.",
                                        (folder.Path() / "file.lpc").string()
                                            + ":1: \"M 0 1073741824 4\": the boot loader answered 10"}));
}

// An answer that has come is judged by what it says, even when the sequencer looks at it
// after the time-out.
TEST_F(RozuReveTest, LateButCompleteAnswerIsJudgedByItsContent)
{
    rig.Link->Answer = [this](const std::string&) {
        rig.Now += 5s;
        return std::string("0\r\n");
    };

    EXPECT_TRUE(Play("P 0 1\r\n").Success);
}

// RESEND sends the block again from its first data line; the write command is not repeated.
TEST_F(RozuReveTest, ResendRewindsToTheBlocksFirstDataLineOncePerResend)
{
    std::map<std::string, int> resends{{"10\r", 1}, {"20\r", 2}};
    rig.Link->Answer = [&resends](const std::string& written) -> std::string {
        if (written == "10\r" || written == "20\r")
            return resends[written]-- > 0 ? "RESEND\r\n" : "OK\r\n";
        return written.find(' ') != std::string::npos ? "0\r\n" : "";
    };

    const TLineOutcome outcome = Play("W 1073741824 90\nMa\nMb\nK 10\n\nMc\nMd\nK 20\nC 0 1073741824 256\n");

    EXPECT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_EQ(
        rig.Link->Writes,
        (std::vector<std::string>{"W 1073741824 90\r", "Ma\r", "Mb\r", "10\r", "Ma\r", "Mb\r", "10\r", "Mc\r", "Md\r",
                                  "20\r", "Mc\r", "Md\r", "20\r", "Mc\r", "Md\r", "20\r", "C 0 1073741824 256\r"}));
}

TEST_F(RozuReveTest, FileThatCannotBeReadStopsTheRun)
{
    const TLineOutcome outcome = rig.Run("Lm", "missing.lpc");

    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "Unable to load " + (folder.Path() / "missing.lpc").string() + " !");
    EXPECT_TRUE(rig.Link->Writes.empty());
}

TEST_F(RozuReveTest, EmptyFileSucceedsWithoutSending)
{
    EXPECT_TRUE(Play("").Success);
    EXPECT_TRUE(rig.Link->Writes.empty());
}

struct TChecksumCase {
    const char* Key;
    const char* Operand;
    bool Success;
    std::string Message;  // non-empty: the run stops
};

// The board's boot checksum is ABCD; the comparison is with its 4-digit upper-case text.
TEST_F(RozuReveTest, BootChecksumIsShownAndCompared)
{
    const std::vector<TChecksumCase> cases{
        {"C", "", true, ""},       {"C1", "0000", true, ""},
        {"Cd", "ABCD", true, ""},  {"Cd", "ABCE", false, ""},
        {"Cd", "abcd", false, ""}, {"Ce", "ABCD", false, ""},
        {"Ce", "0ABC", true, ""},  {"Cx", "ABCD", false, "Invalid instruction (Cx=ABCD)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + c.Operand);
        THandlerRig<TGestProgRozuReve> fresh;
        // A reply of another type first: it is dropped and the wait goes on.
        fresh.Link->Answer = Replies({{":00000017E9\r", ":00000014EC\r:02000017ABCD6F\r"}});

        const TLineOutcome outcome = fresh.Run(c.Key, c.Operand);

        EXPECT_EQ(outcome.Success, c.Success);
        EXPECT_EQ(outcome.Fatal, !c.Message.empty());
        EXPECT_EQ(outcome.Message, c.Message);
        EXPECT_EQ(fresh.Services.Lines.front(), "Boot Checksum : ABCD");
    }
}

}  // namespace
