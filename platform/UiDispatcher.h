#pragma once

#include <functional>

// Runs work on the user-interface thread for other threads; the one way for the sequencer and
// the link driver to hand work over and wait. Work handed over from any thread,
// waited for or not, runs in the order it was handed over; work handed over on the
// user-interface thread itself runs at once, after whatever was queued before it.
class TUiDispatcher {
public:
    virtual ~TUiDispatcher() = default;

    // Runs work on the user-interface thread and returns when it has run. False when the
    // user-interface side stopped before the work started; the work then never runs.
    [[nodiscard]] virtual bool RunAndWait(std::function<void()> work) = 0;
    // Queues work for the user-interface thread without waiting; dropped after Stop.
    virtual void Post(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool IsUiThread() const = 0;
    // The user-interface side is shutting down, or the sequencer that hands it work was told
    // to terminate: waits in progress and later ones give up at once instead of waiting for a
    // thread that no longer serves them (it may be joining the waiter).
    virtual void Stop() = 0;
};
