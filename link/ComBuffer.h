#pragma once

#include "link/ComLink.h"
#include "platform/ManualResetEvent.h"
#include "records/IntelHex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The response buffer: gathers what the board sends in boot mode and takes its replies out
// one at a time, acknowledgements first. A reply is a record ":" + pairs of hex digits + CR,
// or an acknowledgement ".1" CR (accepted) or ".0" CR (refused), found anywhere in the text;
// text around them (line feeds, echoes, noise) stays until a handler clears or drops it.
//
// The handlers use it on the sequencer thread while the driver appends on the user-interface
// thread; the response text is guarded so that an append never meets a search or a deletion.
class TCombuffer {
public:
    using TProgressCallback = std::function<void(int channel, std::uint32_t value)>;

    // Takes the link driver and subscribes to its receive notification.
    explicit TCombuffer(std::unique_ptr<TComLink> driver);
    // Closes every transport before the driver goes.
    ~TCombuffer();
    TCombuffer(const TCombuffer&) = delete;
    TCombuffer& operator=(const TCombuffer&) = delete;

    // The sequencer's events and progress services; required before the first run.
    void SetEvents(TManualResetEvent& dataArrived, TManualResetEvent& awaitingReply);
    void SetProgressCallbacks(TProgressCallback progressMax, TProgressCallback progressPosition);

    [[nodiscard]] TComLink& Driver() const { return *driver_; }

    void ClearResponse();
    // Takes into the response text everything the link has received so far.
    void CatchUp();
    // 1-based position of the first occurrence of text, 0 when absent.
    [[nodiscard]] int FindText(const std::string& text);
    // Deletes as many characters as text has from the front, whatever they are.
    void DropText(const std::string& text);
    [[nodiscard]] bool HasText() const;
    // A snapshot of the response text.
    [[nodiscard]] std::string ResponseText() const;

    // Sends in boot mode only; no reply is awaited.
    void SendText(const std::string& text);
    // The text and a CR; a reply is awaited.
    void SendRecord(const std::string& text);
    // The text and a CR; no reply is awaited.
    void SendRecordNoWait(const std::string& text);

    // Takes the next reply out of the response text into LastRecord. Progress records are
    // consumed here and never reach the caller.
    [[nodiscard]] bool ResponseReady();
    HexRecord LastRecord;

    // The driver's receive notification (user-interface thread).
    void OnDriverReceive();

private:
    // Positions below From are known not to start a match, so a search resumes there rather
    // than rescanning text it has already seen.
    struct TScanMark {
        std::size_t From = 0;
        // Text [pos, pos + count) was deleted; a match may now start at `junction`.
        void Erased(std::size_t pos, std::size_t count, std::optional<std::size_t> junction);
    };
    struct TMatch {
        std::size_t Pos;
        std::size_t Length;
    };

    [[nodiscard]] std::optional<TMatch> FindAcknowledgement();
    [[nodiscard]] std::optional<TMatch> FindRecord();
    // Removes a match and moves every scan mark back over it (lock held).
    void Erase(std::size_t pos, std::size_t count);
    [[nodiscard]] bool TakeRecord(std::string_view record);

    std::unique_ptr<TComLink> driver_;
    mutable std::mutex lock_;
    std::string text_;
    TScanMark ackMark_;
    TScanMark recordMark_;
    // Text from the colon at recordMark_.From up to here is known to be hex digits; 0 = unknown.
    std::size_t digitsSeenTo_ = 0;
    TScanMark findMark_;
    std::string findNeedle_;
    TManualResetEvent* dataArrived_ = nullptr;
    TManualResetEvent* awaitingReply_ = nullptr;
    TProgressCallback progressMax_;
    TProgressCallback progressPosition_;
};
