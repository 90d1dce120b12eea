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
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (const int descriptor : {wakeRead_, wakeWrite_}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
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
    return channel_.OpenWrite();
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
    channel_.Write(RecordMessage(type, address, dataHex));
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
    for (const std::string& message : TextMessages(text)) {
        channel_.Write(message);
    }
}

void TUpdaterControl::ThreadLoop()
{
    for (;;) {
        std::string message;
        if (channel_.Read(message)) {
            incoming_ += message;
            if (!RunOnUiThread([this] { ProcessIncoming(); })) {
                return;
            }
        } else if (WaitForMessage()) {
            return;
        }
    }
}

bool TUpdaterControl::WaitForMessage()
{
    pollfd ready[] = {{channel_.ReadDescriptor(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    [[maybe_unused]] const int count = ::poll(ready, 2, -1);
    std::lock_guard guard(lock_);
    return terminated_;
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
