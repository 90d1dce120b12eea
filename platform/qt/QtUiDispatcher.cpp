#include "platform/qt/QtUiDispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

TQtUiDispatcher::TQtUiDispatcher(QObject* parent) : QObject(parent), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "user-interface dispatcher");
    wakeNotifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    connect(wakeNotifier_.get(), &QSocketNotifier::activated, this, &TQtUiDispatcher::Drain);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TQtUiDispatcher::Stop);
}

TQtUiDispatcher::~TQtUiDispatcher()
{
    Stop();
    wakeNotifier_.reset();
    ::close(wakeFd_);
}

void TQtUiDispatcher::WakeUp()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

bool TQtUiDispatcher::IsUiThread() const
{
    return QThread::currentThread() == thread();
}

void TQtUiDispatcher::Stop()
{
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    done_.notify_all();
}

void TQtUiDispatcher::Enqueue(const std::shared_ptr<TJob>& job)
{
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        queue_.push_back(job);
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake)
        WakeUp();
}

void TQtUiDispatcher::Post(std::function<void()> work)
{
    auto job = std::make_shared<TJob>();
    job->Work = std::move(work);
    if (IsUiThread()) {
        RunHere(job->Work);
        return;
    }
    Enqueue(job);
}

bool TQtUiDispatcher::RunAndWait(std::function<void()> work)
{
    if (IsUiThread()) {
        RunHere(work);
        return true;
    }
    auto job = std::make_shared<TJob>();
    job->Work = std::move(work);
    Enqueue(job);
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return job->Done || (stopped_ && !job->Started); });
    if (job->Done)
        return true;
    // The work may refer to the caller's stack: it must never run after we leave.
    job->Abandoned = true;
    return false;
}

// Work handed over by a job that is running belongs to that job and runs at once; otherwise
// whatever other threads queued before it goes first.
void TQtUiDispatcher::RunHere(const std::function<void()>& work)
{
    if (running_ == 0)
        Drain();
    ++running_;
    work();
    --running_;
}

void TQtUiDispatcher::Drain()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    {
        std::lock_guard guard(lock_);
        wakePending_ = false;
    }
    while (RunNext()) { }
}

// One job at a time, so that work which hands over more work on this thread keeps the order.
bool TQtUiDispatcher::RunNext()
{
    std::shared_ptr<TJob> job;
    {
        std::lock_guard guard(lock_);
        if (queue_.empty())
            return false;
        job = std::move(queue_.front());
        queue_.pop_front();
        if (job->Abandoned)
            return true;
        job->Started = true;
    }
    ++running_;
    job->Work();
    --running_;
    {
        std::lock_guard guard(lock_);
        job->Done = true;
        job->Work = nullptr;
    }
    done_.notify_all();
    return true;
}
