#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/HandlerClock.h"
#include "handlers/HandlerKeys.h"

class TCombuffer;

// What the sequencer offers every handler of the chain and the processor. All of it is called
// on the sequencer thread; the few services that need the user-interface thread (Log,
// SelectDeviceType, ReopenLink over TCP) hand their work over and wait for it.
class HandlerServices {
public:
    virtual ~HandlerServices() = default;

    virtual void SetResultMessage(const std::string& text) = 0;
    // Channel 0 is the current transfer, channel 1 the components; other channels are ignored.
    virtual void SetProgressPosition(int channel, std::uint32_t value) = 0;
    virtual void SetProgressMax(int channel, std::uint32_t value) = 0;
    virtual void SetCurrentInstruction(const std::string& key, const std::string& operand) = 0;
    // Steps every handler of the chain once, in chain order.
    virtual void StepHandlers() = 0;
    virtual void SetSuccess(bool value) = 0;
    [[nodiscard]] virtual bool GetSuccess() const = 0;
    virtual void SetFatal(bool value) = 0;
    [[nodiscard]] virtual bool GetFatal() const = 0;
    // Returns once the status display has taken the line.
    virtual void Log(const std::string& text) = 0;
    virtual void SetBusy(bool value) = 0;
    [[nodiscard]] virtual bool GetBusy() const = 0;
    [[nodiscard]] virtual std::string GetScriptFolder() const = 0;
    virtual void SetScriptFolder(const std::string& folder) = 0;
    [[nodiscard]] virtual std::uint16_t GetDeviceType() const = 0;
    virtual void SetDeviceType(std::uint16_t value) = 0;
    [[nodiscard]] virtual bool GetSynchronized() const = 0;
    virtual void SetSynchronized(bool value) = 0;
    virtual void SetDeviceID(const std::string& id) = 0;
    [[nodiscard]] virtual std::string GetDeviceID() const = 0;
    virtual void SetRevision(std::uint32_t value) = 0;
    [[nodiscard]] virtual std::uint32_t GetRevision() const = 0;
    // The argument is not used: the lookup is by the device ID.
    virtual void LookupIDNumber(std::uint16_t unused) = 0;
    [[nodiscard]] virtual std::uint16_t GetIDNumber() const = 0;
    virtual void SetUpdateAllowed(bool value) = 0;
    [[nodiscard]] virtual bool GetUpdateAllowed() const = 0;
    virtual void SetBaudRate(std::uint32_t value) = 0;
    // A space when the key is empty.
    [[nodiscard]] virtual char GetInstructionChar1() const = 0;
    // A space when the key is shorter than 2 characters or its second character is a digit.
    [[nodiscard]] virtual char GetInstructionChar2() const = 0;
    [[nodiscard]] virtual std::string GetInstructionKey() const = 0;
    [[nodiscard]] virtual std::string GetInstructionOperand() const = 0;
    [[nodiscard]] virtual bool IsDeviceIDKnown() const = 0;
    [[nodiscard]] virtual bool IsDeviceTypeKnown() const = 0;
    [[nodiscard]] virtual bool IsComponentSelected(const std::string& name) const = 0;
    [[nodiscard]] virtual bool IsComponentDeselected(const std::string& name) const = 0;
    [[nodiscard]] virtual bool IsComponentListed(const std::string& name) const = 0;
    // -1 when the name is absent or is a group heading.
    [[nodiscard]] virtual std::int32_t GetComponentIndex(const std::string& name) const = 0;
    virtual void SetFlags(std::uint16_t mask) = 0;
    virtual void ClearFlags(std::uint16_t mask) = 0;
    [[nodiscard]] virtual std::uint16_t GetFlags() const = 0;
    // major * 256 + minor.
    [[nodiscard]] virtual std::uint16_t GetProductVersion() const = 0;
    // Shows the device type dialog on the user-interface thread; returns the device type.
    virtual std::uint16_t SelectDeviceType() = 0;
    virtual void SetSyncOption(const std::string& option) = 0;
    [[nodiscard]] virtual std::string GetSyncOption() const = 0;
    // Closes the link and opens it again in normal or boot mode; false when it did not open.
    virtual bool ReopenLink(bool boot, bool slow) = 0;
    // The serial boot loader did not answer and the hand-shake starts again (%f=p).
    virtual void HandshakeRetried() { }
    // A programming instruction has read this file to send it to the board (run records).
    virtual void FileOpened(const std::string& path) { static_cast<void>(path); }

    // Where the current line stands: its script file and line number ("Main.ini line 7"),
    // told by the processor when it fetches the line; empty when nobody told.
    virtual void SetInstructionPlace(const std::string& place) { static_cast<void>(place); }
    [[nodiscard]] virtual std::string GetInstructionPlace() const { return {}; }
};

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

// Base of every instruction handler. A handler is a small step machine: it claims a line in
// its idle state by SetBusy(true), advances one state per Step, ends the instruction with
// Succeed, Fail or Abort (its release state), and at the next Step gives the line back with
// SetBusy(false).
class TGestProg {
public:
    // keys: the handler's key table, the one place that says which lines it takes.
    // releaseState: where Succeed, Fail and Abort leave the step machine; a handler that never
    // claims a line keeps 0, its idle state.
    TGestProg(HandlerServices& services, THandlerKeys keys, std::uint8_t releaseState = 0);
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

    // The condition is false; a message is optional.
    virtual void Fail(const std::string& message);
    // The run must stop after this instruction.
    virtual void Abort(const std::string& message);
    // Fail or Abort, then the cause a layer below knew on the status line after the message,
    // where the operator and a controller look for it.
    void FailWithCause(const std::string& message, const std::string& cause);
    void AbortWithCause(const std::string& message, const std::string& cause);
    virtual void Succeed();
    virtual void Reset();
    virtual void Step() = 0;

    // Whether this handler claims the line: a row of its key table matches it.
    [[nodiscard]] bool Takes(const TScriptLine& line) const { return FindKey(keys_, line) != nullptr; }
    // Asked without a run (the product checker does): the message a handler would end a line it
    // takes with before the line reaches the board, because of its key or operand; empty when
    // none. Each handler with such messages hides this one with its own.
    [[nodiscard]] static std::string Refusal(const TScriptLine& line);

protected:
    [[nodiscard]] HandlerServices& Services() const { return services_; }
    // Set by the sequencer before the first step; a handler never owns it.
    [[nodiscard]] TCombuffer& Buffer() const { return *buffer_; }
    [[nodiscard]] bool HasBuffer() const { return buffer_ != nullptr; }
    [[nodiscard]] const TMemoryMapAddresses& MemoryMap() const { return memoryMap_; }

    // The row of the key table that takes the current line; nullptr when none does.
    [[nodiscard]] const THandlerKey* OfferedKey() const;
    // Takes the current line for this handler and moves to state `next`.
    void Claim(std::uint8_t next);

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
    void NoAnswer(THandlerClock::duration waited);

    HandlerServices& services_;
    const THandlerKeys keys_;
    const std::uint8_t releaseState_;
    THandlerNow now_ = [] { return THandlerClock::now(); };
    std::optional<std::chrono::milliseconds> replyTimeout_;
    // When the current wait for the board began; none while no wait runs.
    std::optional<THandlerClock::time_point> waitingSince_;
    TCombuffer* buffer_ = nullptr;
    TMemoryMapAddresses memoryMap_{};
};
