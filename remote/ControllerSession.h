#pragma once

#include "remote/MailSlot.h"
#include "remote/RemoteRecords.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The controlling side of the remote-control channel: one run of one updater, from the creation
// of the status slot to the updater's end. updaterctl drives it in a loop; a window can call
// Step from a timer.

struct TControllerOptions {
    std::uint8_t Index = 0;
    std::filesystem::path Product = ".";  // the folder that holds the updater
    std::string Script;                   // given to the updater as its ScriptFile
    std::string Config;                   // given as -c=
    std::string ReplyTimeout;             // given as --reply-timeout= when not empty
    std::string Records;                  // given as --records= when not empty
    bool Attach = false;                  // the updater runs already
    double TimeoutSeconds = 0;            // press STOP after this long; 0: never
};

// What the controller learns while the run goes on.
class TControllerEvents {
public:
    virtual ~TControllerEvents() = default;
    // Only a position that differs from the last one of that bar.
    virtual void Progress(int bar, int percent) = 0;
    // A status line or a message, as Windows-1252 bytes.
    virtual void Status(std::string_view text) = 0;
    virtual void RunEnded() = 0;
};

// Exit statuses of a controlled run.
enum TControllerCode {
    ccCompleted = 0,
    ccFailed = 1,
    ccStopped = 2,
    ccNoRun = 3,  // the updater could not start, or ended by itself
    ccIndexTaken = 4,
};

struct TControllerResult {
    int Code = ccNoRun;
    std::string Text;            // the run's result message, or why there was none
    std::string Cause;           // the cause the updater gave beside its result message
    std::string DeviceId;        // from the last "Device ID : " line
    double DurationSeconds = 0;  // from START to the end of the run
};

class TControllerSession {
public:
    // `stop` asks for STOP as a time-out does (a signal handler may set it).
    TControllerSession(TControllerOptions options, TControllerEvents& events, const std::atomic<bool>& stop);
    ~TControllerSession();
    TControllerSession(const TControllerSession&) = delete;
    TControllerSession& operator=(const TControllerSession&) = delete;

    // Creates the status slot and starts (or finds) the updater; false when it is already
    // over (Result says why).
    [[nodiscard]] bool Begin();
    // Reads what came, waiting up to waitMs for it, and acts on it.
    void Step(int waitMs);
    [[nodiscard]] bool Finished() const { return finished_; }
    [[nodiscard]] const TControllerResult& Result() const { return result_; }
    // Begin, then Step until Finished.
    const TControllerResult& Run();

private:
    using TClock = std::chrono::steady_clock;
    enum TState { stStarting, stRunning, stQuitting, stDone };

    [[nodiscard]] bool StartUpdater(std::string& error);
    void ActOnTime();
    void ReadStatus();
    void Handle(const TStatusEvent& event);
    void OnText(const std::string& text);
    void OnRunEnded();
    void OnReady();
    void Stop();
    void Quit();
    void CheckUpdater();
    void Send(std::uint8_t command);
    void Finish(int code, std::string text);
    void FinishRun();

    TControllerOptions options_;
    TControllerEvents& events_;
    const std::atomic<bool>& stopRequested_;
    TControllerResult result_;
    TMailSlot slot_;
    TStatusReader reader_;
    pid_t updater_ = -1;
    TState state_ = stStarting;
    std::optional<int> updaterStatus_;  // once the updater ended
    std::array<int, 2> shown_{-1, -1};  // the last position passed on, per bar
    bool completed_ = false;            // "Program operation completed" came
    bool aborted_ = false;              // the run was stopped from anywhere
    bool stopSent_ = false;
    bool everRan_ = false;                 // START was pressed
    bool runEnded_ = false;                // the updater said its run ended
    std::optional<std::string> endText_;   // the message that follows the end code
    std::optional<std::string> endCause_;  // the cause that follows that message
    std::vector<std::string> runLines_;    // status lines from START to the end code
    TClock::time_point runStart_;
    TClock::time_point runEnd_;
    TClock::time_point stateDeadline_ = TClock::time_point::max();
    bool finished_ = false;  // result_ is final
};
