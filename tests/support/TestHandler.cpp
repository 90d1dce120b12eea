#include "tests/support/TestHandler.h"

#include <time.h>

#include "link/ComBuffer.h"
#include "platform/Errors.h"

void TTestHandler::Reset()
{
    TGestProg::Reset();
    holding_ = false;
}

TStepOutcome TTestHandler::Step()
{
    switch (static_cast<TState>(StepState)) {
    case stIDLE: ClaimTestLine(); break;
    case stHOLD:
        if (released_) {
            holding_ = false;
            Succeed();
        }
        break;
    case stDELAY:
        if (std::chrono::steady_clock::now() >= deadline_) {
            delayCpu_ = ThreadCpuTime() - delayStartCpu_;
            Succeed();
        }
        break;
    case stREPLY:
        if (Buffer().ResponseReady()) {
            if (onReply_)
                onReply_();
            Succeed();
        }
        break;
    case stRELEASE: return TGestProg::Release();
    }
    return Running();
}

void TTestHandler::ClaimTestLine()
{
    const THandlerServices& services = Services();
    const std::string operand = Line().Operand;
    Record(Line().Key + "=" + operand);
    const auto number = [&operand] { return static_cast<std::uint32_t>(std::stoul(operand)); };
    switch (Line().C2) {
    case 's': Succeed(); break;
    case 'f': Fail(operand); break;
    case 'a': Abort(operand); break;
    case 'c': AbortWithCause(operand, "cause of " + operand); break;
    case 'w':
        released_ = false;
        holding_ = true;
        StepState = stHOLD;
        break;
    case 'o':
        if (services.Link.ReopenLink(operand == "boot", false))
            Succeed();
        else
            Fail("link");
        break;
    case 'v':
        services.Data.SetRevision(number());
        Succeed();
        break;
    case 'm':
        services.Progress.SetTransferMax(number());
        Succeed();
        break;
    case 'p':
        services.Progress.SetTransferPosition(number());
        Succeed();
        break;
    case 'd':
        delayStartCpu_ = ThreadCpuTime();
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(number());
        StepState = stDELAY;
        break;
    case 'x': throw EUpdaterError(operand);
    case 'r':
        Buffer().SendRecordNoWait(operand);
        StepState = stREPLY;
        break;
    default: Fail("unknown test key"); break;
    }
}

void TTestHandler::Record(const std::string& line)
{
    std::lock_guard guard(lock_);
    trace_.push_back(line);
}

std::vector<std::string> TTestHandler::Trace() const
{
    std::lock_guard guard(lock_);
    return trace_;
}

std::chrono::nanoseconds TTestHandler::ThreadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
