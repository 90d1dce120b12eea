#pragma once

#include "platform/UiDispatcher.h"

#include <QObject>
#include <QSocketNotifier>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// The dispatcher on Qt's event loop: create it on the user-interface thread. Work travels in
// its own queue under a std::mutex, and another thread wakes the loop by writing to an event
// descriptor that a socket notifier watches: no Qt call is made from another thread, so
// nothing crosses threads inside Qt, whose locks the thread checker cannot see. It stops
// itself when the application is about to quit.
class TQtUiDispatcher : public QObject, public TUiDispatcher {
    Q_OBJECT
public:
    explicit TQtUiDispatcher(QObject* parent = nullptr);
    ~TQtUiDispatcher() override;

    [[nodiscard]] bool RunAndWait(std::function<void()> work) override;
    void Post(std::function<void()> work) override;
    [[nodiscard]] bool IsUiThread() const override;
    void Stop() override;

private:
    struct TJob {
        std::function<void()> Work;
        bool Started = false;
        bool Done = false;
        bool Abandoned = false;
    };

    void Enqueue(const std::shared_ptr<TJob>& job);
    void RunHere(const std::function<void()>& work);
    void Drain();
    void WakeUp();
    [[nodiscard]] bool RunNext();

    std::mutex lock_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<TJob>> queue_;
    bool stopped_ = false;
    bool wakePending_ = false;
    int running_ = 0;  // jobs running on the user-interface thread; touched there only
    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
};
