#include "tools/boardsim/BoardSim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace boardsim {

namespace {

constexpr std::size_t MaxUnsent = 1u << 20;

// Which byte of a paced buffer the board next has to wake for: the end of its first line (a run
// of CR and LF is one end), or its last byte when no line ends in it. Bytes before it are handed
// over at the same wake-up: nobody acts on part of a line, and waking for each of them would
// cost more than a byte's time on a busy machine.
std::size_t WakeIndex(const std::string& bytes)
{
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string::npos)
        return bytes.size() - 1;
    const std::size_t after = bytes.find_first_not_of("\r\n", end);
    return (after == std::string::npos ? bytes.size() : after) - 1;
}

}  // namespace

TBoardSim::TBoardSim(TBoardConfig config) : board_(std::move(config))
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

std::optional<timespec> TBoardSim::PollTimeout(TClock::time_point now) const
{
    TClock::time_point next = TClock::time_point::max();
    if (!pending_.empty())
        next = pending_.front().Due;
    if (!writeBuffer_.empty() && board_.Config().Baud != 0 && !writeBlocked_)
        next = std::min(next, nextByteTime_ + static_cast<long>(WakeIndex(writeBuffer_) + 1) * ByteTime());
    if (!inbound_.empty())
        next = std::min(next, inboundDone_ + static_cast<long>(WakeIndex(inbound_)) * ByteTime());
    if (next == TClock::time_point::max())
        return std::nullopt;
    // To the nanosecond: at 115200 baud a byte takes 87 us, and a wake-up rounded to whole
    // milliseconds would stretch every line.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(next - now, TClock::duration::zero()));
    return timespec{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
}

void TBoardSim::Run()
{
    std::unique_lock lock(mutex_);  // released only while waiting in poll()
    while (!stopping_) {
        std::vector<pollfd> fds{{wakePipe_[0], POLLIN, 0}};
        const bool wantWrite = !writeBuffer_.empty() && (board_.Config().Baud == 0 || writeBlocked_);
        link_.AddPollFds(fds, wantWrite);
        const auto timeout = PollTimeout(TClock::now());
        lock.unlock();
        ::ppoll(fds.data(), fds.size(), timeout ? &*timeout : nullptr, nullptr);
        lock.lock();
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) { }
        }
        const std::string received = link_.Service(fds, logFn_);
        if (!received.empty())
            Receive(received, TClock::now());
        TakeArrived(TClock::now());
        Flush(TClock::now());
    }
}

TBoardSim::TClock::duration TBoardSim::ByteTime() const
{
    // A UART moves 10 bits a byte (start, 8 data, stop).
    return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(10.0 / board_.Config().Baud));
}

void TBoardSim::Receive(const std::string& bytes, TClock::time_point now)
{
    if (board_.Config().Baud == 0 || !link_.IsStream()) {
        FeedBoard(bytes);
        return;
    }
    // A line that was idle delivers its first byte one byte time after it was sent.
    if (inbound_.empty())
        inboundDone_ = std::max(inboundDone_, now + ByteTime());
    if (inbound_.size() + bytes.size() > MaxUnsent) {
        board_.Note("link: receive overrun; " + std::to_string(bytes.size()) + " bytes lost");
        return;
    }
    inbound_ += bytes;
}

void TBoardSim::TakeArrived(TClock::time_point now)
{
    if (inbound_.empty() || now < inboundDone_)
        return;
    const auto byteTime = ByteTime();
    const auto count = std::min<std::size_t>(inbound_.size(),
                                             1 + static_cast<std::size_t>((now - inboundDone_) / byteTime));
    const std::string arrived = inbound_.substr(0, count);
    inbound_.erase(0, count);
    inboundDone_ += count * byteTime;
    FeedBoard(arrived);
}

void TBoardSim::FeedBoard(const std::string& bytes)
{
    board_.Feed(bytes.data(), bytes.size());
    for (auto& reply : board_.TakeOutput())
        Deliver(reply);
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
    // A byte reaches the other end once its last bit is out.
    while (count < writeBuffer_.size() && nextByteTime_ + (count + 1) * byteTime <= now)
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
    return board_.Loader().ExtensionRam().Read(address, count);
}

std::vector<std::uint8_t> TBoardSim::ApplicationImage(std::uint32_t address, std::uint32_t count) const
{
    std::lock_guard lock(mutex_);
    return board_.Loader().ApplicationFlash().Read(address, count);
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

}  // namespace boardsim
