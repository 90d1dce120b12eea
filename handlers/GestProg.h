#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "handlers/HandlerClock.h"
#include "handlers/HandlerKeys.h"
#include "handlers/HandlerServices.h"
#include "handlers/StepOutcome.h"

class TCombuffer;

// How a wait for the board's reply stands after one look.
enum class TReplyWait : std::uint8_t {
    rwWAITING,    // nothing yet, and no deadline has passed
    rwANSWERED,   // the handler's test found its answer
    rwTIMED_OUT,  // the state's own deadline passed without an answer
    rwABORTED,    // the reply deadline passed: the instruction was aborted
};

// The fourteen target RAM addresses every chain handler receives, in the order of the
// memory-map file's keys (global end of RozuReve's variables first, interrupt vectors last).
using TMemoryMapAddresses = std::array<std::uint32_t, 14>;

// Base of every instruction handler. A handler is a small step machine: it is handed a line its
// key table takes (Accept), claims it at its first step, advances one state per step, ends the
// instruction with Succeed, Fail or Abort (its release state), and at the next step gives the
// line back with the instruction's outcome.
class TGestProg {
public:
    // keys: the handler's key table, the one place that says which lines it takes.
    // releaseState: where Succeed, Fail and Abort leave the step machine.
    TGestProg(const THandlerServices& services, THandlerKeys keys, std::uint8_t releaseState);
    virtual ~TGestProg() = default;
    TGestProg(const TGestProg&) = delete;
    TGestProg& operator=(const TGestProg&) = delete;

    void SetResponseBuffer(TCombuffer& buffer) { buffer_ = &buffer; }
    // Tests replace the clock to step through time-outs without waiting for them.
    void SetClock(THandlerNow now) { now_ = std::move(now); }
    // The longest wait for any reply of the board; none: a reply is waited for as long as it
    // takes, unless the state has a deadline of its own.
    void SetReplyTimeout(std::optional<std::chrono::milliseconds> timeout) { replyTimeout_ = timeout; }
    void SetMemoryMap(const TMemoryMapAddresses& addresses) { memoryMap_ = addresses; }

    // Whether this handler claims the line: a row of its key table matches it.
    [[nodiscard]] bool Takes(const TScriptLine& line) const { return FindKey(keys_, line) != nullptr; }
    // Asked without a run (the product checker does): the message a handler would end a line it
    // takes with before the line reaches the board, because of its key or operand; empty when
    // none. Each handler with such messages hides this one with its own.
    [[nodiscard]] static std::string Refusal(const TScriptLine& line);

    // Hands the handler a line it takes; its next step claims it.
    void Accept(const TScriptLine& line);
    // One state further: still running, or how the instruction ended.
    virtual TStepOutcome Step() = 0;
    virtual void Reset();

protected:
    [[nodiscard]] const THandlerServices& Services() const { return services_; }
    // The line being executed.
    [[nodiscard]] const TScriptLine& Line() const { return line_; }
    // Set by the sequencer before the first step; a handler never owns it.
    [[nodiscard]] TCombuffer& Buffer() const { return *buffer_; }
    [[nodiscard]] bool HasBuffer() const { return buffer_ != nullptr; }
    [[nodiscard]] const TMemoryMapAddresses& MemoryMap() const { return memoryMap_; }

    // The row of the key table that takes the current line.
    [[nodiscard]] const THandlerKey* OfferedKey() const { return FindKey(keys_, line_); }
    // Takes the current line and moves to state `next`.
    void Claim(std::uint8_t next);

    // The condition is false; a message is optional.
    virtual void Fail(const std::string& message);
    // The run must stop after this instruction.
    void Abort(const std::string& message);
    // Fail or Abort, with the cause a layer below knew, shown after the message where the
    // operator and a controller look for it.
    void FailWithCause(const std::string& message, const std::string& cause);
    void AbortWithCause(const std::string& message, const std::string& cause);
    // Abort because the link did not open: the link showed its cause when it failed.
    void AbortForLink(const std::string& message, const TLinkOpen& open);
    void Succeed();
    // Ends the instruction with the condition's value and no message; the response is kept.
    void EndWith(bool condition);
    // The ended instruction's outcome, and the handler idle again; its release state calls it.
    [[nodiscard]] TStepOutcome Release();
    [[nodiscard]] static TStepOutcome Running() { return {}; }

    [[nodiscard]] THandlerClock::time_point Now() const { return now_(); }
    // The time once what was handed to the link has gone out: a window for the answer opens
    // then, not while the question still waits for a late user-interface thread.
    [[nodiscard]] THandlerClock::time_point SentAt();
    // The one way a handler waits for the board. `answered` is looked at first; a deadline (the
    // state's own, or the reply deadline counted from the first look since the board last
    // answered) is judged only after the link has handed over everything it had received, so
    // an answer that came in time counts however late this thread or the receiving one ran.
    // `answered` may be called twice in one look and must act only when it returns true.
    // When the reply deadline passes, the instruction is aborted with "No answer from the
    // board." and a status line saying what was waited for and how long.
    [[nodiscard]] TReplyWait AwaitReply(const std::function<bool()>& answered,
                                        std::optional<THandlerClock::time_point> deadline = std::nullopt);
    // AwaitReply for the next record of the board: true once it is in the buffer's LastRecord.
    [[nodiscard]] bool AwaitRecord();
    // The line of the instruction's file now waiting for its answer, for the status line of a
    // reply that never comes; empty when the instruction sends no file.
    [[nodiscard]] virtual std::string SendingLine() const { return {}; }
    // "line 12 of /p/App.hex: :10000000..." for the 0-based index of a file's lines; empty when
    // the index is outside them.
    template <class Lines>
    [[nodiscard]] static std::string FileLine(const std::string& path, const Lines& lines, std::int32_t index)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= lines.size())
            return {};
        return FileLineText(path, index, lines[static_cast<std::size_t>(index)]);
    }
    [[nodiscard]] static std::string FileLineText(const std::string& path, std::int32_t index, std::string_view text);

    // The step machine's state, 0 = idle; each handler names its states beside its Step().
    std::uint8_t StepState = 0;
    std::int32_t RetryCount = 0;
    std::int32_t LineIndex = 0;

private:
    void End(TStepEnd end, const std::string& message, const std::string& cause);
    void NoAnswer(THandlerClock::duration waited);

    const THandlerServices services_;
    const THandlerKeys keys_;
    const std::uint8_t releaseState_;
    TScriptLine line_;
    // How the instruction ends; a false condition without a message until it is told.
    TStepOutcome outcome_;
    THandlerNow now_ = [] { return THandlerClock::now(); };
    std::optional<std::chrono::milliseconds> replyTimeout_;
    // When the current wait for the board began; none while no wait runs.
    std::optional<THandlerClock::time_point> waitingSince_;
    TCombuffer* buffer_ = nullptr;
    TMemoryMapAddresses memoryMap_{};
};
