#include "handlers/GestProg.h"

#include "link/ComBuffer.h"

#include <cstdio>

TGestProg::TGestProg(HandlerServices& services, THandlerKeys keys, std::uint8_t releaseState)
    : services_(services), keys_(keys), releaseState_(releaseState)
{
}

void TGestProg::Fail(const std::string& message)
{
    waitingSince_.reset();
    if (HasBuffer())
        Buffer().ClearResponse();
    services_.SetResultMessage(message);
    services_.SetSuccess(false);
    StepState = releaseState_;
}

void TGestProg::Abort(const std::string& message)
{
    TGestProg::Fail(message);
    services_.SetFatal(true);
}

void TGestProg::FailWithCause(const std::string& message, const std::string& cause)
{
    Fail(message);
    services_.Log(cause);
}

void TGestProg::AbortWithCause(const std::string& message, const std::string& cause)
{
    Abort(message);
    services_.Log(cause);
}

void TGestProg::Succeed()
{
    waitingSince_.reset();
    if (HasBuffer())
        Buffer().ClearResponse();
    services_.SetSuccess(true);
    StepState = releaseState_;
}

void TGestProg::Reset()
{
    RetryCount = 0;
    StepState = 0;
    waitingSince_.reset();
}

const THandlerKey* TGestProg::OfferedKey() const
{
    return FindKey(keys_, TScriptLine::FromKey(services_.GetInstructionKey(), services_.GetInstructionOperand()));
}

void TGestProg::Claim(std::uint8_t next)
{
    services_.SetBusy(true);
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
    if (!waitingSince_)
        waitingSince_ = now;
    const bool ownPassed = deadline && now >= *deadline;
    const bool replyPassed = replyTimeout_ && now - *waitingSince_ >= *replyTimeout_;
    if (!ownPassed && !replyPassed)
        return TReplyWait::rwWAITING;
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
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 100;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%lld s", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    std::string cause = "Waited " + std::string(seconds) + " for the board after " + services_.GetInstructionKey() + "="
        + services_.GetInstructionOperand();
    if (const std::string place = services_.GetInstructionPlace(); !place.empty())
        cause += " (" + place + ")";
    if (const std::string line = SendingLine(); !line.empty())
        cause += ", sending " + line;
    AbortWithCause("No answer from the board.", cause);
}

std::string TGestProg::Refusal(const TScriptLine&)
{
    return {};
}
