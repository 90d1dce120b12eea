#include "tools/boardsim/BoardSim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace boardsim {

namespace {

constexpr std::size_t MaxUnsent = 1u << 20;

} // namespace

TBoardSim::TBoardSim(TBoardConfig config)
    : board_(std::move(config))
{
    logFn_ = [this](const std::string& line) { board_.Note(line); };
}

TBoardSim::~TBoardSim()
{
    Stop();
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

void TBoardSim::SetLogSink(std::function<void(const std::string&)> sink)
{
    board_.SetLogSink(std::move(sink));
}

bool TBoardSim::Start(std::string& error)
{
    if (!link_.Open(board_.Config(), error))
        return false;
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "wake pipe could not be created";
        return false;
    }
    board_.Note("board: " + link_.Announcement());
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TBoardSim::Stop()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    Wake();
    thread_.join();
}

void TBoardSim::Wake()
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakePipe_[1], &byte, 1);
}

int TBoardSim::PollTimeoutMs(TClock::time_point now) const
{
    TClock::time_point next = TClock::time_point::max();
    if (!pending_.empty())
        next = pending_.front().Due;
    if (!writeBuffer_.empty() && board_.Config().Baud != 0 && !writeBlocked_)
        next = std::min(next, nextByteTime_);
    if (!inbox_.empty())
        next = std::min(next, inputDone_ + ByteTime());
    if (next == TClock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    // round up so that the wake-up is never early
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void TBoardSim::Run()
{
    std::unique_lock lock(mutex_); // released only while waiting in poll()
    while (!stopping_) {
        std::vector<pollfd> fds {{wakePipe_[0], POLLIN, 0}};
        const bool wantWrite = !writeBuffer_.empty() && (board_.Config().Baud == 0 || writeBlocked_);
        link_.AddPollFds(fds, wantWrite);
        const int timeout = PollTimeoutMs(TClock::now());
        lock.unlock();
        ::poll(fds.data(), fds.size(), timeout);
        lock.lock();
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        const auto now = TClock::now();
        Receive(link_.Service(fds, logFn_), now);
        TakeInbox(now);
        Flush(TClock::now());
    }
}

void TBoardSim::FeedBoard(const std::string& received)
{
    board_.Feed(received.data(), received.size());
    for (auto& bytes : board_.TakeOutput())
        Deliver(bytes);
    if (board_.TakeCloseRequest()) {
        if (link_.IsTcp()) {
            // what was answered before the fatal record still goes out
            for (const auto& p : pending_)
                writeBuffer_ += p.Bytes;
            pending_.clear();
            pendingBytes_ = 0;
            link_.Write(writeBuffer_.data(), writeBuffer_.size(), logFn_);
            writeBuffer_.clear();
            link_.DropPeer(logFn_);
        } else {
            board_.Note("fault injection: closing only applies to TCP; ignored");
        }
    }
    changed_.notify_all();
}

// With a baud rate the board's UART takes one byte every 10 bit times, however fast the peer
// writes; what has come and is not yet taken waits in the inbox.
void TBoardSim::Receive(const std::string& bytes, TClock::time_point now)
{
    if (bytes.empty())
        return;
    if (board_.Config().Baud == 0) {
        FeedBoard(bytes);
        return;
    }
    if (inbox_.empty() && inputDone_ < now)
        inputDone_ = now;
    if (inbox_.size() + bytes.size() > MaxUnsent)
        board_.Note("link: the board's UART cannot keep up; input lost");
    else
        inbox_ += bytes;
}

void TBoardSim::TakeInbox(TClock::time_point now)
{
    std::size_t count = 0;
    while (count < inbox_.size() && inputDone_ + (count + 1) * ByteTime() <= now)
        ++count;
    if (count == 0)
        return;
    inputDone_ += count * ByteTime();
    const std::string taken = inbox_.substr(0, count);
    inbox_.erase(0, count);
    FeedBoard(taken);
}

TBoardSim::TClock::duration TBoardSim::ByteTime() const
{
    // A UART sends 10 bits a byte (start, 8 data, stop).
    return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(10.0 / board_.Config().Baud));
}

void TBoardSim::Deliver(const std::string& bytes)
{
    if (pendingBytes_ + bytes.size() > MaxUnsent) {
        board_.Note("link: too many delayed replies; reply lost");
        return;
    }
    const auto delay = std::chrono::milliseconds(board_.Config().ReplyDelayMs);
    pendingBytes_ += bytes.size();
    pending_.push_back({TClock::now() + delay, bytes});
}

void TBoardSim::Flush(TClock::time_point now)
{
    while (!pending_.empty() && pending_.front().Due <= now) {
        if (link_.IsStream()) {
            // A UART line that was idle starts sending now; idle time gives no credit.
            if (writeBuffer_.empty() && nextByteTime_ < now)
                nextByteTime_ = now;
            if (writeBuffer_.size() + pending_.front().Bytes.size() > MaxUnsent)
                board_.Note("link: peer does not read; reply lost");
            else
                writeBuffer_ += pending_.front().Bytes;
        } else {
            link_.Write(pending_.front().Bytes.data(), pending_.front().Bytes.size(), logFn_);
        }
        pendingBytes_ -= pending_.front().Bytes.size();
        pending_.pop_front();
    }
    writeBlocked_ = false;
    if (writeBuffer_.empty())
        return;
    const std::uint32_t baud = board_.Config().Baud;
    if (baud == 0) {
        const std::size_t written = link_.Write(writeBuffer_.data(), writeBuffer_.size(), logFn_);
        writeBlocked_ = written < writeBuffer_.size();
        writeBuffer_.erase(0, written);
        return;
    }
    const auto byteTime = ByteTime();
    std::size_t count = 0;
    while (count < writeBuffer_.size() && nextByteTime_ + count * byteTime <= now)
        ++count;
    const std::size_t written = link_.Write(writeBuffer_.data(), count, logFn_);
    writeBlocked_ = written < count;
    nextByteTime_ += written * byteTime;
    writeBuffer_.erase(0, written);
}

std::string TBoardSim::Received() const
{
    std::lock_guard lock(mutex_);
    return board_.Received();
}

std::vector<std::string> TBoardSim::Log() const
{
    std::lock_guard lock(mutex_);
    return {board_.LogLines().begin(), board_.LogLines().end()};
}

TBoardStatus TBoardSim::Status() const
{
    std::lock_guard lock(mutex_);
    return board_.Status();
}

TBoardMode TBoardSim::Mode() const
{
    std::lock_guard lock(mutex_);
    return board_.Mode();
}

std::vector<std::uint8_t> TBoardSim::Flash() const
{
    std::lock_guard lock(mutex_);
    return board_.Lpc().Flash();
}

std::vector<std::uint8_t> TBoardSim::Image(std::uint32_t address, std::uint32_t count) const
{
    std::lock_guard lock(mutex_);
    return board_.Loader().Image().Read(address, count);
}

std::uint32_t TBoardSim::JtagUserRegister() const
{
    std::lock_guard lock(mutex_);
    return board_.Loader().Jtag().UserRegister();
}

bool TBoardSim::WaitFor(const std::function<bool(const TBoard&)>& condition, std::chrono::milliseconds guard) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [&] { return condition(board_); });
}

} // namespace boardsim
