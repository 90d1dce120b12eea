#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "handlers/GestProg.h"

// A handler for tests and benchmarks, appended after the chain so that it only sees keys that
// no real handler takes. Its keys begin with "Y":
//   Ys  succeeds                     Yf  fails with the operand as message
//   Ya  aborts with the operand      Yw  holds the run until Release() or a stop
//   Yc  aborts with the operand and the cause "cause of <operand>"
//   Yo  reopens the link, in boot mode when the operand is "boot"; fails when it stays shut
//   Yv  SetRevision(operand)         Ym / Yp  progress maximum / position of channel 0
//   Yd  waits the operand in milliseconds
//   Yr  sends the operand as a record and waits for any reply
//   Yx  raises EUpdaterError with the operand
// Every line it claims is recorded as key=operand.
class TTestHandler : public TGestProg {
public:
    explicit TTestHandler(const THandlerServices& services) : TGestProg(services, Keys, stRELEASE) { }

    void Reset() override;
    TStepOutcome Step() override;

    [[nodiscard]] std::vector<std::string> Trace() const;
    // True while a Yw line holds the run.
    [[nodiscard]] bool Holding() const { return holding_; }
    // Lets the Yw line that holds the run succeed (any thread).
    void Release() { released_ = true; }
    // Sequencer-thread CPU time spent in the last Yd.
    [[nodiscard]] std::chrono::nanoseconds LastDelayCpu() const { return delayCpu_.load(); }
    // Called on the sequencer thread when a Yr line sees its reply; set before the run.
    void SetOnReply(std::function<void()> onReply) { onReply_ = std::move(onReply); }

private:
    static constexpr THandlerKey Keys[] = {{'Y'}};

    enum TState : std::uint8_t {
        stIDLE = 0,
        stHOLD = 1,   // until released or stopped
        stDELAY = 2,  // until the deadline
        stREPLY = 3,  // until ResponseReady
        stRELEASE = 9,
    };

    void ClaimTestLine();
    void Record(const std::string& line);
    [[nodiscard]] static std::chrono::nanoseconds ThreadCpuTime();

    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::nanoseconds delayStartCpu_{};
    mutable std::mutex lock_;
    std::vector<std::string> trace_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> released_{false};
    std::atomic<std::chrono::nanoseconds> delayCpu_{};
    std::function<void()> onReply_;
};
