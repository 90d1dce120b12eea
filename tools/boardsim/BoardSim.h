#pragma once

#include <poll.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/boardsim/Board.h"
#include "tools/boardsim/Link.h"

namespace boardsim {

// A simulated board on its own thread: the link, the board, and the pacing of its replies
// (reply delay, UART speed). Everything a test reads is a snapshot taken under the lock.
class TBoardSim {
public:
    using TClock = std::chrono::steady_clock;

    explicit TBoardSim(TBoardConfig config);
    TBoardSim(const TBoardSim&) = delete;
    TBoardSim& operator=(const TBoardSim&) = delete;
    ~TBoardSim();

    // Called on the board's thread for every log line; set before Start.
    void SetLogSink(std::function<void(const std::string&)> sink);
    [[nodiscard]] bool Start(std::string& error);
    void Stop();

    std::uint16_t Port() const { return link_.Port(); }
    const std::string& DevicePath() const { return link_.DevicePath(); }
    std::string Announcement() const { return link_.Announcement(); }

    std::string Received() const;
    std::vector<std::string> Log() const;
    TBoardStatus Status() const;
    TBoardMode Mode() const;
    std::vector<std::uint8_t> Flash() const;
    // Bytes of the boot extension RAM (Le) and of the application flash (Th).
    std::vector<std::uint8_t> Image(std::uint32_t address, std::uint32_t count) const;
    std::vector<std::uint8_t> ApplicationImage(std::uint32_t address, std::uint32_t count) const;
    std::uint32_t JtagUserRegister() const;

    // Waits until the condition holds on the board, or the guard time runs out.
    bool WaitFor(const std::function<bool(const TBoard&)>& condition, std::chrono::milliseconds guard) const;

private:
    struct TPending {
        TClock::time_point Due;
        std::string Bytes;
    };

    void Run();
    void Wake();
    // Until the next reply or byte is due; none when nothing is.
    std::optional<timespec> PollTimeout(TClock::time_point now) const;
    [[nodiscard]] TClock::duration ByteTime() const;
    // Bytes from the link; on a paced line they wait until they would have finished arriving.
    void Receive(const std::string& bytes, TClock::time_point now);
    void TakeArrived(TClock::time_point now);
    void FeedBoard(const std::string& bytes);
    void Deliver(const std::string& bytes);
    void Flush(TClock::time_point now);

    TLink link_;
    TBoard board_;
    mutable std::mutex mutex_;  // guards board_
    mutable std::condition_variable changed_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int wakePipe_[2]{-1, -1};

    // owned by the board's thread
    std::deque<TPending> pending_;
    std::size_t pendingBytes_ = 0;
    std::string writeBuffer_;
    TClock::time_point nextByteTime_{};  // when the next byte starts to go out
    std::string inbound_;                // received, still arriving on a paced line
    TClock::time_point inboundDone_{};   // when inbound_[0] has arrived whole
    bool writeBlocked_ = false;          // the peer does not take more: wait for POLLOUT
    TLink::TLogFn logFn_;
};

}  // namespace boardsim
