#pragma once

#include "tools/updaterctl/Options.h"
#include "tools/updaterctl/Output.h"

#include "remote/MailSlot.h"
#include "remote/RemoteRecords.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace updaterctl {

// Set by SIGINT or SIGTERM: stop the run as a time-out would.
extern std::atomic<bool> Interrupted;

// One run of one updater through its channel, from the creation of the status slot to the
// updater's end.
class TSession {
public:
    TSession(const TOptions& options, TPrinter& printer);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // The exit status of updaterctl.
    [[nodiscard]] int Run();

private:
    using TClock = std::chrono::steady_clock;
    enum TState { stStarting, stRunning, stQuitting, stDone };

    [[nodiscard]] bool StartUpdater(std::string& error);
    void Step();
    void ReadStatus();
    void Handle(const TStatusEvent& event);
    void OnReady();
    void Stop();
    void Quit();
    void CheckUpdater();
    void Send(std::uint8_t command);
    [[nodiscard]] int Finish(int code, const std::string& text);
    [[nodiscard]] int RunResult();

    const TOptions& options_;
    TPrinter& printer_;
    TMailSlot slot_;
    TStatusReader reader_;
    pid_t updater_ = -1;
    TState state_ = stStarting;
    std::optional<int> updaterStatus_;  // once the updater ended
    bool completed_ = false;            // "Program operation completed" came
    bool aborted_ = false;              // the run was stopped from anywhere
    bool stopSent_ = false;
    bool runEnded_ = false;             // the updater said its run ended
    TClock::time_point runStart_;
    TClock::time_point stateDeadline_ = TClock::time_point::max();
};

}  // namespace updaterctl
