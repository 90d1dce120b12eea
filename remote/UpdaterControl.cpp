#include "remote/UpdaterControl.h"

#include "remote/RemoteRecords.h"

#include "records/UtilsConvert.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// A processing step handed to the user-interface thread. One that has not started when the
// thread must end is abandoned: it will then do nothing, whenever it comes to run.
struct TUpdaterControl::THandOver {
    std::mutex Lock;
    bool Started = false;
    bool Abandoned = false;
};

TUpdaterControl::TUpdaterControl(TUiDispatcher& dispatcher) : dispatcher_(dispatcher)
{
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

TUpdaterControl::~TUpdaterControl()
{
    {
        std::lock_guard guard(lock_);
        terminated_ = true;
    }
    changed_.notify_all();
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    for (const int descriptor : {wakeRead_, wakeWrite_}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

void TUpdaterControl::Wake() const
{
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
    }
}

void TUpdaterControl::SetRole(bool controlled)
{
    controlled_ = controlled;
    channel_.SetReadName(controlled ? ControlSlotName(Index) : StatusSlotName(Index));
    channel_.SetWriteName(controlled ? StatusSlotName(Index) : ControlSlotName(Index));
}

bool TUpdaterControl::OpenStatus()
{
    writeOpen_ = channel_.OpenWrite();
    return writeOpen_;
}

bool TUpdaterControl::Start()
{
    const bool created = channel_.OpenRead();
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { ThreadLoop(); });
    }
    return created;
}

void TUpdaterControl::PostRecord(std::uint8_t type, std::uint16_t address, std::string_view dataHex)
{
    Queue({RecordMessage(type, address, dataHex), type == StatusProgress ? address : -1});
}

void TUpdaterControl::Queue(TOutgoing outgoing)
{
    if (!writeOpen_) {
        return;
    }
    bool wasEmpty = false;
    {
        std::lock_guard guard(lock_);
        wasEmpty = outbox_.empty();
        if (outgoing.Bar >= 0) {
            // Only back to the last text or code, so that a position never overtakes one.
            for (auto waiting = outbox_.rbegin(); waiting != outbox_.rend() && waiting->Bar >= 0; ++waiting) {
                if (waiting->Bar == outgoing.Bar) {
                    waiting->Message = std::move(outgoing.Message);
                    return;
                }
            }
        }
        outbox_.push_back(std::move(outgoing));
    }
    if (wasEmpty) {
        Wake();
    }
}

bool TUpdaterControl::Deliver()
{
    for (;;) {
        TOutgoing next;
        {
            std::lock_guard guard(lock_);
            if (outbox_.empty()) {
                return false;
            }
            // Out of the outbox while it is tried, so that no newer position is merged into
            // a record that is gone already.
            next = std::move(outbox_.front());
            outbox_.pop_front();
        }
        if (channel_.Send(next.Message) == TMailSlot::TSendResult::Full) {
            std::lock_guard guard(lock_);
            outbox_.push_front(std::move(next));
            return true;
        }
    }
}

bool TUpdaterControl::Ending()
{
    std::lock_guard guard(lock_);
    return terminated_;
}

// The last records of a run (its end code and result) must reach a controller that reads
// late; one that never reads again must not keep the program from ending.
void TUpdaterControl::Drain()
{
    const auto deadline = std::chrono::steady_clock::now() + DrainLimit;
    while (Deliver()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        pollfd room{channel_.WriteDescriptor(), POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&room, 1, static_cast<int>(left.count())) <= 0) {
            return;
        }
    }
}

void TUpdaterControl::SendStatus(std::uint8_t code)
{
    PostRecord(code, 0, {});
}

void TUpdaterControl::SendProgress(std::uint8_t bar, std::uint8_t percent)
{
    const std::uint8_t bytes[] = {percent};
    PostRecord(StatusProgress, bar, BytesToHex(bytes, 1));
}

void TUpdaterControl::SendMessageText(std::string_view text)
{
    for (std::string& message : TextMessages(text)) {
        Queue({std::move(message), -1});
    }
}

void TUpdaterControl::ThreadLoop()
{
    while (!Ending()) {
        const bool waitingForRoom = Deliver();
        std::string message;
        if (channel_.Read(message)) {
            incoming_ += message;
            if (!RunOnUiThread([this] { ProcessIncoming(); })) {
                break;
            }
        } else {
            WaitForWork(waitingForRoom);
        }
    }
    Drain();
}

void TUpdaterControl::WaitForWork(bool waitingForRoom)
{
    pollfd ready[] = {{wakeRead_, POLLIN, 0},
                      {channel_.ReadDescriptor(), POLLIN, 0},
                      {waitingForRoom ? channel_.WriteDescriptor() : -1, POLLOUT, 0}};
    [[maybe_unused]] const int count = ::poll(ready, 3, -1);
    if ((ready[0].revents & POLLIN) != 0) {
        char bytes[64];
        while (::read(wakeRead_, bytes, sizeof bytes) > 0) { }
    }
}

bool TUpdaterControl::RunOnUiThread(std::function<void()> work)
{
    auto handOver = std::make_shared<THandOver>();
    bool finished = false;  // guarded by lock_
    dispatcher_.Post([this, handOver, work = std::move(work), &finished] {
        {
            std::lock_guard started(handOver->Lock);
            if (handOver->Abandoned) {
                return;
            }
            handOver->Started = true;
        }
        work();
        {
            std::lock_guard guard(lock_);
            finished = true;
        }
        changed_.notify_all();
    });
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return finished || terminated_; });
    if (finished) {
        return true;
    }
    guard.unlock();
    {
        std::lock_guard started(handOver->Lock);
        if (!handOver->Started) {
            handOver->Abandoned = true;
            return false;
        }
    }
    // It is running and uses this object and `finished`: let it end first.
    guard.lock();
    changed_.wait(guard, [&] { return finished; });
    return false;
}

// At most one command per received message: a second record waits for the next message.
void TUpdaterControl::ProcessIncoming()
{
    const auto taken = TakeRecord(incoming_);
    if (!taken || !taken->Decoded || taken->Record.RecType >= RemoteFirstDroppedType || !OnCommand) {
        return;
    }
    const HexRecord& record = taken->Record;
    OnCommand(*this, record.RecType, record.Address, record.Data, record.Count);
}
