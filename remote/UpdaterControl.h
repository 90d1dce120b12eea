#pragma once

#include "remote/MailSlot.h"

#include "platform/UiDispatcher.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The remote-control channel of one index. On the controlled side (the program) its thread
// takes commands from the control slot and hands each to OnCommand on the user-interface
// thread; the program sends its status through it from that thread.
// Sending status never waits: each record joins an outbox that the control thread delivers in
// order, waiting for the controller to read as long as it takes. While the controller lags, a
// new position of a bar replaces the one still waiting since the last text or code; texts and
// codes are never dropped. Records written while the controller's slot is gone are lost.
class TUpdaterControl {
public:
    using TCommandHandler = std::function<void(TUpdaterControl& sender, std::uint8_t type, std::uint16_t address,
                                               const std::array<std::uint8_t, 255>& data, std::uint8_t count)>;

    explicit TUpdaterControl(TUiDispatcher& dispatcher);
    // Ends the thread, also while it waits for the user-interface thread, then closes the slots.
    // What the outbox still holds is delivered first, for at most DrainLimit.
    ~TUpdaterControl();
    TUpdaterControl(const TUpdaterControl&) = delete;
    TUpdaterControl& operator=(const TUpdaterControl&) = delete;

    // Set before Start.
    TCommandHandler OnCommand;
    std::uint8_t Index = 1;

    // Names the slots for the current Index: the program reads "UpdaterControl" + n and writes
    // "UpdaterStatus" + n; the controlling process the other way round.
    void SetRole(bool controlled);
    // Opens the write side; a failure leaves every status dropped.
    [[nodiscard]] bool OpenStatus();
    // Creates the read side and starts the thread, whatever the outcome; false when the slot
    // could not be created.
    [[nodiscard]] bool Start();

    void PostRecord(std::uint8_t type, std::uint16_t address, std::string_view dataHex);
    void SendStatus(std::uint8_t code);
    void SendProgress(std::uint8_t bar, std::uint8_t percent);
    // In several records when the text is longer than one record carries.
    void SendMessageText(std::string_view text);

    [[nodiscard]] const std::string& LastError() const { return channel_.LastError(); }

    static constexpr std::chrono::seconds DrainLimit{30};

private:
    struct TOutgoing {
        std::string Message;
        int Bar = -1;  // a progress record's bar; -1 for texts and codes
    };

    void Queue(TOutgoing outgoing);
    // Sends what the outbox holds until it is empty or the controller has no room; true when
    // something is left waiting for room.
    [[nodiscard]] bool Deliver();
    void Drain();
    [[nodiscard]] bool Ending();
    void Wake() const;
    void ThreadLoop();
    // Until a command arrives, a record is queued, the controller makes room (when
    // waitingForRoom) or the thread is told to end.
    void WaitForWork(bool waitingForRoom);
    // The one hand-over to the user-interface thread; false when the thread must end instead.
    [[nodiscard]] bool RunOnUiThread(std::function<void()> work);
    void ProcessIncoming();

    struct THandOver;

    TUiDispatcher& dispatcher_;
    TMailSlot channel_;
    bool controlled_ = false;
    std::string incoming_;  // touched by the thread only while no processing step runs

    std::mutex lock_;
    std::condition_variable changed_;
    bool terminated_ = false;       // guarded by lock_
    std::deque<TOutgoing> outbox_;  // guarded by lock_
    bool writeOpen_ = false;        // set before the thread starts
    int wakeRead_ = -1;             // a pipe that wakes the thread's wait on the slot
    int wakeWrite_ = -1;
    std::thread thread_;
};
