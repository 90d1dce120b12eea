#include "runrecords/RecordWriter.h"

#include "runrecords/RecordLines.h"
#include "runrecords/RecordSpool.h"
#include "runrecords/RecordStore.h"

#include <QUrl>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

struct TRecordWriterState {
    const QString target;
    const QString spoolFile;

    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock.
    std::deque<TRunRecord> queue;
    std::optional<TRunRecord> inHand;
    bool closing = false;
    bool done = false;
    // The caller stopped waiting and spooled what was left: the thread writes nothing more.
    bool abandoned = false;
    std::vector<QString> messages;

    void Say(const QString& line)
    {
        std::lock_guard guard(lock);
        messages.push_back(line);
    }
};

namespace {

// The writers' threads that are still running, whether or not their writer waits for them.
struct TLiveThreads {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;  // guarded by lock
};

TLiveThreads& LiveThreads()
{
    static TLiveThreads* threads = new TLiveThreads;  // outlives every thread, even at exit
    return *threads;
}

QString NotStoredLine(const TRecordWriterState& state, const QString& cause)
{
    return QString::fromLatin1(RunRecordLinePrefix) + "not stored in " + TRecordWriter::DisplayTarget(state.target)
        + ": " + cause + "; it waits in " + state.spoolFile + " for the next run";
}

// Spools a record the store could not take; false when it could not be spooled either.
void Spool(TRecordWriterState& state, TRecordSpool& spool, const TRunRecord& record, const QString& cause)
{
    QString error;
    if (spool.Put(state.target, record, error)) {
        state.Say(NotStoredLine(state, cause));
    } else {
        state.Say(QString::fromLatin1(RunRecordLinePrefix) + record.RunId
                  + " lost: " + TRecordWriter::DisplayTarget(state.target) + ": " + cause + "; spool " + state.spoolFile
                  + ": " + error);
    }
}

// The spool's records for this store; each leaves the spool once stored.
void SendSpooled(TRecordStore& store, TRecordSpool& spool, const QString& target)
{
    QString error;
    const auto waiting = spool.Waiting(target, error);
    if (!waiting) {
        return;
    }
    for (const TRunRecord& record : *waiting) {
        if (!store.Insert(record, error) || !spool.Remove(record.RunId, error)) {
            return;
        }
    }
}

class TWriterThread {
public:
    explicit TWriterThread(std::shared_ptr<TRecordWriterState> state)
        : state_(std::move(state)), store_(state_->target), spool_(state_->spoolFile)
    {
    }

    void Run()
    {
        QString error;
        healthy_ = store_.Open(error);
        if (healthy_) {
            SendSpooled(store_, spool_, state_->target);
        }
        while (const auto record = Next()) {
            Write(*record);
            std::lock_guard guard(state_->lock);
            state_->inHand.reset();
            state_->changed.notify_all();
        }
    }

private:
    std::optional<TRunRecord> Next()
    {
        std::unique_lock guard(state_->lock);
        state_->changed.wait(guard, [this] { return !state_->queue.empty() || state_->closing; });
        if (state_->queue.empty() || state_->abandoned) {
            state_->done = true;
            state_->changed.notify_all();
            return std::nullopt;
        }
        state_->inHand = std::move(state_->queue.front());
        state_->queue.pop_front();
        return state_->inHand;
    }

    void Write(const TRunRecord& record)
    {
        QString error;
        // A connection that failed once is opened again: the server may be back.
        const bool stored = (healthy_ || store_.Open(error)) && store_.Insert(record, error);
        healthy_ = stored;
        if (stored) {
            SendSpooled(store_, spool_, state_->target);
            return;
        }
        {
            std::lock_guard guard(state_->lock);
            if (state_->abandoned) {
                return;
            }
        }
        Spool(*state_, spool_, record, error);
    }

    std::shared_ptr<TRecordWriterState> state_;
    TRecordStore store_;
    TRecordSpool spool_;
    bool healthy_ = false;
};

}  // namespace

TRecordWriter::TRecordWriter(QString target, QString spoolFile)
    : state_(std::make_shared<TRecordWriterState>(std::move(target), std::move(spoolFile)))
{
    TLiveThreads& live = LiveThreads();
    {
        std::lock_guard guard(live.lock);
        ++live.count;
    }
    thread_ = std::thread([state = state_, &live] {
        TWriterThread(state).Run();
        std::lock_guard guard(live.lock);
        --live.count;
        live.ended.notify_all();
    });
}

bool TRecordWriter::StraysEnded(std::chrono::milliseconds bound)
{
    TLiveThreads& live = LiveThreads();
    std::unique_lock guard(live.lock);
    return live.ended.wait_for(guard, bound, [&live] { return live.count == 0; });
}

TRecordWriter::~TRecordWriter()
{
    if (!finished_) {
        static_cast<void>(Finish());
    }
}

QString TRecordWriter::DisplayTarget(const QString& target)
{
    if (!TRecordStore::IsPostgres(target)) {
        return target;
    }
    return QUrl(target).toDisplayString(QUrl::RemovePassword);
}

void TRecordWriter::Submit(TRunRecord record)
{
    std::lock_guard guard(state_->lock);
    state_->queue.push_back(std::move(record));
    state_->changed.notify_all();
}

bool TRecordWriter::Finish(std::chrono::milliseconds bound)
{
    finished_ = true;
    std::vector<TRunRecord> left;
    bool abandoned = false;
    {
        std::unique_lock guard(state_->lock);
        state_->closing = true;
        state_->changed.notify_all();
        if (!state_->changed.wait_for(guard, bound, [this] { return state_->done; })) {
            state_->abandoned = abandoned = true;
            if (state_->inHand) {
                left.push_back(*state_->inHand);
            }
            left.insert(left.end(), state_->queue.begin(), state_->queue.end());
            state_->queue.clear();
        }
    }
    if (abandoned) {
        // Its database call may never return; the records are safe in the spool meanwhile.
        thread_.detach();
        TRecordSpool spool(state_->spoolFile);
        for (const TRunRecord& record : left) {
            Spool(*state_, spool, record, "no answer within " + QString::number(bound.count()) + " ms");
        }
        return false;
    }
    thread_.join();
    return true;
}

std::vector<QString> TRecordWriter::TakeMessages()
{
    std::lock_guard guard(state_->lock);
    return std::exchange(state_->messages, {});
}
