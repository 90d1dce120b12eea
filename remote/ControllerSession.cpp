#include "remote/ControllerSession.h"

#include "runrecords/RecordLines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How long the updater may take to end its run after STOP, and to end after Quit.
constexpr auto StopGrace = 10s;
constexpr auto QuitGrace = 10s;
constexpr int StepWaitMs = 50;

const std::string Completed = "Program operation completed";
const std::string AbortedByUser = "Process aborted by user.";
const std::string DeviceIdPrefix = "Device ID : ";

int StatusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The last line after the last `message`: the cause a layer below added to it.
std::string CauseOf(const std::vector<std::string>& lines, const std::string& message)
{
    const auto found = std::find(lines.rbegin(), lines.rend(), message);
    return found != lines.rend() && found != lines.rbegin() ? lines.back() : std::string();
}

std::string DeviceIdOf(const std::vector<std::string>& lines)
{
    const auto found = std::find_if(lines.rbegin(), lines.rend(),
                                    [](const std::string& line) { return line.starts_with(DeviceIdPrefix); });
    return found != lines.rend() ? found->substr(DeviceIdPrefix.size()) : std::string();
}

}  // namespace

TControllerSession::TControllerSession(TControllerOptions options, TControllerEvents& events,
                                       const std::atomic<bool>& stop)
    : options_(std::move(options)), events_(events), stopRequested_(stop)
{
    slot_.SetReadName(StatusSlotName(options_.Index));
    slot_.SetWriteName(ControlSlotName(options_.Index));
}

// An updater left behind would hold the index: it goes with us.
TControllerSession::~TControllerSession()
{
    if (updater_ > 0 && !updaterStatus_) {
        ::kill(updater_, SIGKILL);
        int status = 0;
        ::waitpid(updater_, &status, 0);
    }
}

const TControllerResult& TControllerSession::Run()
{
    if (Begin()) {
        while (!Finished()) {
            Step(StepWaitMs);
        }
    }
    return result_;
}

bool TControllerSession::Begin()
{
    const std::string index = std::to_string(options_.Index);
    if (!slot_.OpenRead()) {
        Finish(ccIndexTaken, "index " + index + " is taken: " + slot_.LastError());
        return false;
    }
    if (options_.Attach) {
        if (!slot_.OpenWrite()) {
            Finish(ccNoRun, "no updater runs with index " + index + ": " + slot_.LastError());
            return false;
        }
        OnReady();
        return true;
    }
    std::string error;
    if (!StartUpdater(error)) {
        Finish(ccNoRun, error);
        return false;
    }
    return true;
}

bool TControllerSession::StartUpdater(std::string& error)
{
    const std::string program = (options_.Product / "updater").string();
    if (::access(program.c_str(), X_OK) != 0) {
        error = "cannot start " + program + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> texts{program, "-r=" + std::to_string(options_.Index), "-s"};
    if (!options_.Script.empty()) {
        texts.push_back(options_.Script);
    }
    if (!options_.Config.empty()) {
        texts.push_back("-c=" + options_.Config);
    }
    if (!options_.ReplyTimeout.empty()) {
        texts.push_back("--reply-timeout=" + options_.ReplyTimeout);
    }
    if (!options_.Records.empty()) {
        texts.push_back("--records=" + options_.Records);
    }
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    updater_ = ::fork();
    if (updater_ < 0) {
        error = std::string("cannot start the updater: ") + std::strerror(errno);
        return false;
    }
    if (updater_ == 0) {
        // A group of its own: Ctrl-C in a terminal reaches only us, and we stop the run
        // cleanly instead of the updater dying in the middle of a transfer.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(126);
        }
        // Its status comes through the channel; its standard output would mix with ours.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(updater_, updater_);  // also here, so no signal finds it still in ours
    return true;
}

void TControllerSession::Step(int waitMs)
{
    if (Finished()) {
        return;
    }
    ActOnTime();
    pollfd ready{slot_.ReadDescriptor(), POLLIN, 0};
    ::poll(&ready, 1, waitMs);
    ReadStatus();
    CheckUpdater();
    if (state_ == stDone) {
        FinishRun();
    }
}

void TControllerSession::ActOnTime()
{
    const auto now = TClock::now();
    const bool timedOut = state_ == stRunning && options_.TimeoutSeconds > 0
        && now - runStart_ >= std::chrono::duration<double>(options_.TimeoutSeconds);
    if ((timedOut || stopRequested_) && !stopSent_ && state_ == stRunning) {
        Stop();
    } else if (stopRequested_ && !stopSent_ && state_ == stStarting) {
        stopSent_ = true;  // nothing runs yet: no run to stop, only the updater to end
        Quit();
    } else if (now >= stateDeadline_) {
        if (state_ == stRunning) {
            Quit();  // the run did not end after STOP
        } else if (state_ == stQuitting && updater_ > 0) {
            ::kill(updater_, SIGKILL);  // it did not end after Quit
            stateDeadline_ = TClock::time_point::max();
        } else if (state_ == stQuitting) {
            state_ = stDone;  // an attached updater did not send its result message
        }
    }
}

void TControllerSession::ReadStatus()
{
    std::string message;
    while (state_ != stDone && slot_.Read(message)) {
        for (const TStatusEvent& event : reader_.Feed(message)) {
            Handle(event);
        }
    }
}

void TControllerSession::Handle(const TStatusEvent& event)
{
    switch (event.Kind) {
    case TStatusEvent::seProgress: {
        auto& shown = shown_[event.Bar == 0 ? 0 : 1];
        if (shown != event.Percent) {
            shown = event.Percent;
            events_.Progress(event.Bar, event.Percent);
        }
        if (state_ == stStarting) {
            OnReady();  // its timer ticks: the product is loaded and START can be pressed
        }
        break;
    }
    case TStatusEvent::seText:
        events_.Status(event.Text);
        OnText(event.Text);
        break;
    case TStatusEvent::seCode:
        if (event.Code == StatusRunEnded && state_ == stRunning) {
            OnRunEnded();
        }
        break;
    }
}

void TControllerSession::OnText(const std::string& text)
{
    if (state_ == stRunning) {
        runLines_.push_back(text);
        completed_ = completed_ || text == Completed;
        aborted_ = aborted_ || text == AbortedByUser;
    } else if (runEnded_ && !endText_) {
        // A silent updater sends its result message right after the end code, and the cause
        // of a failure, when it knows one, right after the message.
        endText_ = text;
        if (updater_ < 0) {
            state_ = stDone;
        }
    } else if (runEnded_ && !endCause_ && !text.starts_with(RunRecordLinePrefix)) {
        // A failure without a cause is followed by no cause line, and the run record's own
        // status line may come after its result: that line is no cause.
        endCause_ = text;
    }
}

void TControllerSession::OnRunEnded()
{
    events_.RunEnded();
    runEnded_ = true;
    runEnd_ = TClock::now();
    Quit();
}

void TControllerSession::OnReady()
{
    if (!slot_.OpenWrite()) {
        return;  // not there yet, or the updater is ending: its status will tell
    }
    Send(RemoteStartStop);
    state_ = stRunning;
    everRan_ = true;
    runStart_ = TClock::now();
}

void TControllerSession::Stop()
{
    Send(RemoteStartStopAlso);
    stopSent_ = true;
    stateDeadline_ = TClock::now() + StopGrace;
}

void TControllerSession::Quit()
{
    Send(RemoteQuit);
    const bool attachedAndNothingToWaitFor = updater_ < 0 && (!runEnded_ || aborted_);
    if (attachedAndNothingToWaitFor || updaterStatus_) {
        state_ = stDone;
        return;
    }
    state_ = stQuitting;
    stateDeadline_ = TClock::now() + QuitGrace;
}

void TControllerSession::CheckUpdater()
{
    int status = 0;
    if (updater_ <= 0 || updaterStatus_ || ::waitpid(updater_, &status, WNOHANG) != updater_) {
        return;
    }
    updaterStatus_ = StatusOf(status);
    ReadStatus();  // what it said before it ended
    state_ = stDone;
}

void TControllerSession::Send(std::uint8_t command)
{
    slot_.Write(RecordMessage(command, 0));
}

void TControllerSession::Finish(int code, std::string text)
{
    result_.Code = code;
    result_.Text = std::move(text);
    state_ = stDone;
    finished_ = true;
}

void TControllerSession::FinishRun()
{
    if (finished_) {
        return;
    }
    if (!runEnded_) {
        const int status = updaterStatus_.value_or(-1);
        if (stopSent_ && !everRan_) {
            Finish(ccStopped, "stopped before the run began");
        } else if (status == ccIndexTaken) {
            Finish(ccIndexTaken,
                   "index " + std::to_string(options_.Index)
                       + " is taken: the updater could not create its control slot");
        } else {
            Finish(ccNoRun, "the updater ended by itself with status " + std::to_string(status));
        }
        return;
    }
    const std::string message = endText_.value_or(aborted_ ? AbortedByUser : std::string());
    // An updater that sends no cause of its own may have put it on the status line after its
    // message.
    result_.Cause = endCause_ ? *endCause_ : message.empty() ? std::string() : CauseOf(runLines_, message);
    result_.DeviceId = DeviceIdOf(runLines_);
    result_.DurationSeconds = std::chrono::duration<double>(runEnd_ - runStart_).count();
    if (stopSent_ || aborted_) {
        Finish(ccStopped, stopSent_ && !stopRequested_ ? "stopped after the time-out" : "the run was stopped");
    } else if (endText_ ? *endText_ == Completed : completed_) {
        Finish(ccCompleted, Completed);
    } else {
        Finish(ccFailed, endText_.value_or("the run failed"));
    }
}
