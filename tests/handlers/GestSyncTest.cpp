#include "handlers/GestSync.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "handlers/HandlerChain.h"
#include "tests/handlers/HandlerRig.h"

// The board's own loader answers "%" with "." and, after the tool's ".", sends the record
// :00000011EF. The serial boot loader echoes what it receives until "A 0" turns the echo off.

namespace {

const std::string Prompt = "Switch the device ON while pressing ENTER";
const std::string PortError =
    "Unable to open selected port.\r\nPlease check settings in the Port/Setup menu, and that\r\n"
    "no other program is using the port.";

std::string OwnLoader(const std::string& written)
{
    if (written == "%")
        return ".";
    if (written == ".")
        return ":00000011EF\r";
    return "";
}

// A serial boot loader with echo on: crystal 12000 kHz.
std::string LpcLoader(const std::string& written)
{
    if (written == "?")
        return "Synchronized\r\n";
    if (written == "Synchronized\r" || written == "12000\r")
        return written + "OK\r\n";
    if (written == "A 0\r")
        return "A 0\r0\r\n";
    return "";
}

class SyncTest : public ::testing::Test {
protected:
    THandlerRig<TGestSync> rig;
};

TEST_F(SyncTest, RunningApplicationIsSentIntoItsLoader)
{
    rig.Link->ApplicationRuns = true;
    rig.Link->Answer = OwnLoader;

    const TLineOutcome outcome = rig.Run("%a", "");

    EXPECT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_EQ(rig.Services.DeviceType, 7);
    EXPECT_TRUE(rig.Services.Synchronized);
    EXPECT_EQ(rig.Services.Reopens, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}));
    EXPECT_EQ(rig.Link->VariableWrites, (std::vector<std::pair<std::size_t, std::uint16_t>>{{1, 1}, {1, 254}}));
    EXPECT_EQ(rig.Link->Written, "%.");
    EXPECT_EQ(std::count(rig.Services.Lines.begin(), rig.Services.Lines.end(), Prompt), 0);
}

TEST_F(SyncTest, ApplicationOfAnUnknownTypeIsNotSupported)
{
    rig.Link->ApplicationRuns = true;
    rig.Link->ApplicationDeviceType = 99;

    const TLineOutcome outcome = rig.Run("%a", "");

    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "Device not supported !");
    EXPECT_EQ(rig.Services.Lines, (std::vector<std::string>{"Device : Unknown (99)", "Device not supported !"}));
    EXPECT_TRUE(rig.Link->VariableWrites.empty());
}

TEST_F(SyncTest, ApplicationThatDoesNotConfirmCannotBeSynchronized)
{
    for (const std::uint16_t echoesUpTo : {0, 1}) {
        THandlerRig<TGestSync> fresh;
        fresh.Link->ApplicationRuns = true;
        fresh.Link->ApplicationEchoesUpTo = echoesUpTo;
        const TLineOutcome outcome = fresh.Run("%a", "");
        EXPECT_TRUE(outcome.Fatal);
        EXPECT_EQ(outcome.Message, "Cannot synchronize.");
        EXPECT_FALSE(fresh.Services.Synchronized);
        EXPECT_EQ(fresh.Link->Written, "");
    }
}

// No application answers within 50 ms: the operator is asked to switch the board on, and "%" is
// sent every 50 ms until the loader answers.
TEST_F(SyncTest, SilentApplicationPromptsThenPollsTheLoader)
{
    int steps = 0;
    bool loaderOn = false;
    rig.Link->Answer = [&loaderOn](const std::string& written) { return loaderOn ? OwnLoader(written) : ""; };
    TLineOutcome outcome = rig.Run("%a", "", 300);
    ASSERT_FALSE(outcome.Released);
    EXPECT_EQ(rig.Services.Lines, (std::vector<std::string>{Prompt}));
    const auto percents = std::count(rig.Link->Written.begin(), rig.Link->Written.end(), '%');
    EXPECT_GE(percents, 5);
    EXPECT_LE(percents, 6);

    loaderOn = true;
    while (rig.Busy && ++steps < 200)
        rig.StepOnce();
    EXPECT_TRUE(rig.Success) << rig.ResultMessage;
    EXPECT_FALSE(rig.Services.Synchronized);
    EXPECT_TRUE(rig.Link->Written.ends_with("%."));
}

// Noise in front of the "." does not hide it; an answer without a "." is cleared and "%" sent
// again after 500 ms; a record other than 11 hex ends the hand-shake.
TEST_F(SyncTest, LoaderAnswersAreJudged)
{
    rig.Link->Answer = [](const std::string& written) {
        return written == "%" ? std::string("ab.") : OwnLoader(written);
    };
    EXPECT_TRUE(rig.Run("%a", "").Success);

    THandlerRig<TGestSync> noisy;
    int percents = 0;
    noisy.Link->Answer = [&percents](const std::string& written) {
        if (written != "%")
            return OwnLoader(written);
        return ++percents == 1 ? std::string("zz") : std::string(".");
    };
    TLineOutcome outcome = noisy.Run("%a", "");
    EXPECT_TRUE(outcome.Success);
    EXPECT_EQ(percents, 2);
    EXPECT_GE(outcome.Steps, 550);

    THandlerRig<TGestSync> wrong;
    wrong.Link->Answer = [](const std::string& written) { return written == "%" ? "." : ":00000012EE\r"; };
    outcome = wrong.Run("%a", "");
    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "Cannot synchronize.");
}

TEST_F(SyncTest, SerialBootLoaderHandShake)
{
    rig.Link->Answer = LpcLoader;
    const TLineOutcome outcome = rig.Run("%p", "12000");
    EXPECT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_EQ(rig.Link->Writes, (std::vector<std::string>{"?", "Synchronized\r", "12000\r", "A 0\r"}));
    EXPECT_EQ(rig.Services.Reopens, (std::vector<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(SyncTest, SerialBootLoaderFailuresAreCommunicationErrors)
{
    const std::vector<std::pair<std::string, std::string>> failures{
        {"Synchronized\r", "Synchronized\rERR\r\n"}, {"12000\r", "12000\r1\r\n"}, {"A 0\r", "A 0\r1\r\n"}};
    for (const auto& [request, answer] : failures) {
        THandlerRig<TGestSync> lpc;
        lpc.Link->Answer = [&request, &answer](const std::string& written) {
            return written == request ? answer : LpcLoader(written);
        };
        const TLineOutcome outcome = lpc.Run("%p", "12000");
        EXPECT_TRUE(outcome.Fatal) << request;
        EXPECT_EQ(outcome.Message, "Communication error.") << request;
    }
}

// Without the retry option, silence or another line is a false condition.
TEST_F(SyncTest, SerialBootLoaderSilentOrWrongIsAFalseCondition)
{
    TLineOutcome outcome = rig.Run("%p", "12000");
    EXPECT_TRUE(outcome.Released);
    EXPECT_FALSE(outcome.Success);
    EXPECT_FALSE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "");
    EXPECT_GE(outcome.Steps, 100);

    rig.Link->Answer = [](const std::string&) { return std::string("DEV7\r\n"); };
    outcome = rig.Run("%p", "12000");
    EXPECT_FALSE(outcome.Success);
    EXPECT_LT(outcome.Steps, 10);
}

// With %f=p the hand-shake is retried every 100 ms or so, reopening the link each time, until the
// loader answers (or the run is stopped).
TEST_F(SyncTest, RetryOptionRetriesUntilTheLoaderAnswers)
{
    ASSERT_TRUE(rig.Run("%f", "p").Success);
    EXPECT_EQ(rig.Handler->SyncOption(), "p");

    bool loaderOn = false;
    rig.Link->Answer = [&loaderOn](const std::string& written) {
        // A loader that is not there yet lets an application's line through.
        return loaderOn ? LpcLoader(written) : std::string(written == "?" ? "DEV7\r\n" : "");
    };
    TLineOutcome outcome = rig.Run("%p", "12000", 2000);
    const int retries = rig.Services.HandshakeRetries;
    EXPECT_FALSE(outcome.Released);
    EXPECT_GE(retries, 15);
    EXPECT_LE(retries, 20);
    // Every retry reopens the link, after its pause.
    EXPECT_GE(rig.Services.Reopens.size(), static_cast<std::size_t>(retries));
    EXPECT_LE(rig.Services.Reopens.size(), static_cast<std::size_t>(retries + 1));

    loaderOn = true;
    for (int steps = 0; rig.Busy && steps < 500; ++steps)
        rig.StepOnce();
    EXPECT_TRUE(rig.Success) << rig.ResultMessage;
}

// Every look of the handler comes a whole second after the one before, so every window has
// passed by then, as for a sequencer thread that a loaded machine left waiting. An answer that
// came in time still counts: already in the response text, or still with a receiving thread
// that ran late.
TEST_F(SyncTest, AnswerInTimeCountsHoweverLateTheLook)
{
    struct TCase {
        const char* name;
        const char* key;
        const char* operand;
        bool lateReceiver;
    };
    const TCase cases[] = {
        {"board's own loader, answers appended", "%a", "", false},
        {"board's own loader, answers still arriving", "%a", "", true},
        {"serial boot loader, answers appended", "%p", "12000", false},
        {"serial boot loader, answers still arriving", "%p", "12000", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THandlerRig<TGestSync> late;
        late.Link->ApplicationRuns = true;
        late.Link->Answer = c.key == std::string("%a") ? OwnLoader : LpcLoader;
        late.Link->LateReceiver = c.lateReceiver;

        const TLineOutcome outcome = late.Run(c.key, c.operand, 100, [&late] {
            late.Now += std::chrono::seconds(1);
            return true;
        });

        EXPECT_TRUE(outcome.Success) << outcome.Message;
        EXPECT_EQ(std::count(late.Services.Lines.begin(), late.Services.Lines.end(), Prompt), 0);
    }
}

// With a reply deadline, a board that never answers ends the wait after the prompt with the
// message and a status line saying how long it was waited for.
TEST_F(SyncTest, ReplyDeadlineBoundsTheWaitAfterThePrompt)
{
    rig.Handler->SetReplyTimeout(std::chrono::seconds(2));

    const TLineOutcome outcome = rig.Run("%a", "");

    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "No answer from the board.");
    EXPECT_EQ(std::count(rig.Services.Lines.begin(), rig.Services.Lines.end(), Prompt), 1);
    EXPECT_EQ(rig.Services.Lines.back(), "Waited 2.0 s for the board after %a=");
    EXPECT_GT(std::count(rig.Link->Writes.begin(), rig.Link->Writes.end(), "%"), 10);
}

TEST_F(SyncTest, ReopenSlowBootAndPortErrors)
{
    EXPECT_TRUE(rig.Run("%o", "").Success);
    EXPECT_EQ(rig.Services.Reopens, (std::vector<std::pair<bool, bool>>{{true, true}}));

    // The link's cause travels with the abort; the link showed it on a status line when it
    // failed, so the message is not followed by it a second time.
    rig.Services.LinkOpens = false;
    rig.Services.LinkCause = "Serial port /dev/ttyUSB0: Permission denied";
    for (const std::string key : {"%o", "%p", "%a"}) {
        rig.Services.Lines.clear();
        const TLineOutcome outcome = rig.Run(key, "12000");
        EXPECT_TRUE(outcome.Fatal) << key;
        EXPECT_EQ(outcome.Message, PortError) << key;
        EXPECT_EQ(outcome.Cause, rig.Services.LinkCause) << key;
        EXPECT_EQ(rig.Services.Lines, (std::vector<std::string>{PortError})) << key;
    }
    rig.Services.LinkOpens = true;
    rig.Link->ApplicationRuns = true;
    rig.Services.OnReopen = [this](bool boot) {
        rig.Link->SetBootMode(boot);
        rig.Services.LinkOpens = !boot;
    };
    const TLineOutcome outcome = rig.Run("%a", "");
    EXPECT_EQ(outcome.Message, PortError) << "reopening in boot mode";
}

TEST_F(SyncTest, ScriptErrorsAreReportedOnce)
{
    struct TErrorCase {
        std::string Key;
        std::string Operand;
        std::string Message;
    };
    const std::vector<TErrorCase> cases{{"%x", "1", "Invalid instruction (%x=1)"},
                                        {"%", "1", "Invalid instruction (%=1)"},
                                        {"%p", "12 MHz", "Invalid operand (%p=12 MHz)"},
                                        {"%p2", "", "Invalid operand (%p2=)"}};
    for (const TErrorCase& c : cases) {
        rig.Services.Lines.clear();
        const TLineOutcome outcome = rig.Run(c.Key, c.Operand);
        EXPECT_TRUE(outcome.Claimed) << c.Key;
        EXPECT_TRUE(outcome.Fatal) << c.Key;
        EXPECT_EQ(outcome.Message, c.Message);
        EXPECT_EQ(rig.Services.Lines, (std::vector<std::string>{c.Message}));
    }
    EXPECT_EQ(rig.Link->Written, "");
    EXPECT_TRUE(rig.Services.Reopens.empty());
}

TEST_F(SyncTest, OtherKeysPassDownTheChain)
{
    for (const std::string key : {"a%", "Ds", ""}) {
        EXPECT_FALSE(rig.Run(key, "").Claimed) << key;
    }
    // The chain hands a line to the first handler that takes it, and steps only that one.
    const THandlerEntry* owner = HandlerFor(TScriptLine::FromKey("%o", ""));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->Keys().data(), TGestSync::Keys().data());
    EXPECT_NE(HandlerFor(TScriptLine::FromKey("Ds", ""))->Keys().data(), TGestSync::Keys().data());
}

}  // namespace
