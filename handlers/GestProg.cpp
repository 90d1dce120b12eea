/*
 * Base of every instruction handler, run as a small step machine. Accept stores the line and
 * presets a false outcome, and Claim moves from idle to the handler's first state. Succeed, Fail
 * and Abort all pass through End, which stops the current wait, clears the response, records the
 * outcome and jumps to the release state; Release then hands the outcome back and returns to idle.
 * AwaitReply is the shared wait for the board: waitingSince_ persists across looks, so the reply
 * deadline counts from the first unanswered look until the board answers or the instruction ends.
 */
#include "handlers/GestProg.h"

#include "link/ComBuffer.h"

#include <cstdio>
#include <utility>

TGestProg::TGestProg(const THandlerServices& services, THandlerKeys keys, std::uint8_t releaseState)
    : services_(services), keys_(keys), releaseState_(releaseState)
{
}

void TGestProg::Accept(const TScriptLine& line)
{
    line_ = line;
    // The preset means a handler that releases without ending the instruction reports a false
    // condition with no message.
    outcome_ = TStepOutcome::Ended(TStepEnd::seFALSE);
}

void TGestProg::End(TStepEnd end, const std::string& message, const std::string& cause)
{
    // Clearing the wait start lets the next instruction's reply deadline count afresh, and
    // clearing the response keeps it from reading this instruction's reply.
    waitingSince_.reset();
    if (HasBuffer())
        Buffer().ClearResponse();
    outcome_ = TStepOutcome::Ended(end, message, cause);
    StepState = releaseState_;
}

void TGestProg::Fail(const std::string& message)
{
    End(TStepEnd::seFALSE, message, {});
}

void TGestProg::Abort(const std::string& message)
{
    End(TStepEnd::seABORTED, message, {});
}

void TGestProg::FailWithCause(const std::string& message, const std::string& cause)
{
    // Fail is virtual, so the cause is set after it returns; this way an overriding Fail still
    // ends with the cause attached.
    Fail(message);
    outcome_.Cause = cause;
}

void TGestProg::AbortWithCause(const std::string& message, const std::string& cause)
{
    End(TStepEnd::seABORTED, message, cause);
}

void TGestProg::AbortForLink(const std::string& message, const TLinkOpen& open)
{
    AbortWithCause(message, open.Cause);
    // The link already showed its cause when it failed, so it is marked as shown.
    outcome_.CauseShown = true;
}

void TGestProg::Succeed()
{
    // Any message already stored in the outcome is kept.
    End(TStepEnd::seSUCCEEDED, outcome_.Message, {});
}

void TGestProg::EndWith(bool condition)
{
    // This bypasses End, so the wait start, the response and any stored message stay as they are.
    outcome_.End = condition ? TStepEnd::seSUCCEEDED : TStepEnd::seFALSE;
    StepState = releaseState_;
}

TStepOutcome TGestProg::Release()
{
    StepState = 0;
    // The outcome goes to the caller, and a default one stays behind for the next line.
    return std::exchange(outcome_, {});
}

void TGestProg::Reset()
{
    RetryCount = 0;
    StepState = 0;
    waitingSince_.reset();
}

void TGestProg::Claim(std::uint8_t next)
{
    StepState = next;
    waitingSince_.reset();
}

TReplyWait TGestProg::AwaitReply(const std::function<bool()>& answered,
                                 std::optional<THandlerClock::time_point> deadline)
{
    if (answered()) {
        waitingSince_.reset();
        return TReplyWait::rwANSWERED;
    }
    const auto now = now_();
    // Only the first look sets the start. For example, with a 1000 ms reply timeout, a first look
    // at t=0 and another at t=1000 ms make replyPassed true.
    if (!waitingSince_)
        waitingSince_ = now;
    const bool ownPassed = deadline && now >= *deadline;
    const bool replyPassed = replyTimeout_ && now - *waitingSince_ >= *replyTimeout_;
    if (!ownPassed && !replyPassed)
        return TReplyWait::rwWAITING;
    // Received data is caught up before the deadline is judged, so a reply that already arrived is
    // not counted as late.
    if (HasBuffer())
        Buffer().CatchUp();
    if (answered()) {
        waitingSince_.reset();
        return TReplyWait::rwANSWERED;
    }
    // A state that keeps trying on its own deadline (a hand-shake repeated every 50 ms) is
    // still bounded by the reply deadline.
    if (!replyPassed)
        return TReplyWait::rwTIMED_OUT;
    NoAnswer(now - *waitingSince_);
    return TReplyWait::rwABORTED;
}

THandlerClock::time_point TGestProg::SentAt()
{
    if (HasBuffer())
        Buffer().CatchUp();
    return now_();
}

bool TGestProg::AwaitRecord()
{
    TCombuffer& buffer = Buffer();
    return AwaitReply([&buffer] { return buffer.ResponseReady(); }) == TReplyWait::rwANSWERED;
}

std::string TGestProg::FileLineText(const std::string& path, std::int32_t index, std::string_view text)
{
    return "line " + std::to_string(index + 1) + " of " + path + ": " + std::string(text);
}

void TGestProg::NoAnswer(THandlerClock::duration waited)
{
    // For example, 2345 ms gives 23 tenths, printed as "2.3 s".
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 100;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%lld s", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    std::string cause = "Waited " + std::string(seconds) + " for the board after " + line_.Key + "=" + line_.Operand;
    if (!line_.Place.empty())
        cause += " (" + line_.Place + ")";
    if (const std::string line = SendingLine(); !line.empty())
        cause += ", sending " + line;
    AbortWithCause("No answer from the board.", cause);
}

std::string TGestProg::Refusal(const TScriptLine&)
{
    // The base handler has no refusals.
    return {};
}
