/*
 * Starts an updater, or attaches to one already running, through a pair of mail slots named from
 * the index. It sends START, watches the status until the run ends, sends Quit and waits for the
 * process to exit, then turns what it saw into an exit code. Run opens the status slot first. It
 * then either opens the control slot at once (attach) or forks the updater and waits for its first
 * progress event. Step is the loop body: it checks the time-out and the interrupt flag, escalates
 * from Stop to Quit to SIGKILL by deadline, polls for up to 50 ms, drains the status and reaps the
 * child. Flags gathered in Handle decide the code in RunResult.
 */
#include "tools/updaterctl/Session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <vector>

namespace updaterctl {

// Step reads it on every pass, so a stop request is acted on within about one poll interval;
// RunResult uses it to tell a user stop from a time-out.
std::atomic<bool> Interrupted{false};

namespace {

using namespace std::chrono_literals;

// How long the updater may take to end its run after STOP, and to end after Quit.
constexpr auto StopGrace = 10s;
// When this runs out while quitting, Step kills the updater and keeps waiting for CheckUpdater to
// reap it.
constexpr auto QuitGrace = 10s;
// Upper bound of each idle wait, and so the granularity of the time-out and deadline checks.
constexpr int PollMs = 50;

// Compared exactly with status text, and only while running; the same string is the success
// message.
const std::string Completed = "Program operation completed";
const std::string AbortedByUser = "Process aborted by user.";

// Shell convention: a normal exit gives its code, a death by signal gives 128 plus the signal,
// e.g. SIGKILL (9) gives 137.
int StatusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

TSession::TSession(const TOptions& options, TPrinter& printer)
    : options_(options), printer_(printer)
{
    slot_.SetReadName(StatusSlotName(options.Index));
    slot_.SetWriteName(ControlSlotName(options.Index));
}

// An updater left behind would hold the index: it goes with us.
TSession::~TSession()
{
    // Only a forked child that was never reaped is killed; in attach mode updater_ stays -1 and
    // the updater is left alone. The waitpid reaps it.
    if (updater_ > 0 && !updaterStatus_) {
        ::kill(updater_, SIGKILL);
        int status = 0;
        ::waitpid(updater_, &status, 0);
    }
}

int TSession::Run()
{
    const std::string index = std::to_string(options_.Index);
    // Opening the status slot first is what claims the index, so a failure here is reported as
    // code 4.
    if (!slot_.OpenRead()) {
        return Finish(4, "index " + index + " is taken: " + slot_.LastError());
    }
    if (options_.Attach) {
        if (!slot_.OpenWrite()) {
            return Finish(3, "no updater runs with index " + index + ": " + slot_.LastError());
        }
        // An attached updater is taken as already loaded, so START goes out at once.
        OnReady();
    } else {
        std::string error;
        if (!StartUpdater(error)) {
            return Finish(3, error);
        }
    }
    while (state_ != stDone) {
        Step();
    }
    return RunResult();
}

bool TSession::StartUpdater(std::string& error)
{
    const std::string program = (options_.Product / "updater").string();
    if (::access(program.c_str(), X_OK) != 0) {
        error = "cannot start " + program + ": " + std::strerror(errno);
        return false;
    }
    // For example, index 2 with script a.scr gives: updater -r=2 -s a.scr.
    std::vector<std::string> texts{program, "-r=" + std::to_string(options_.Index), "-s"};
    if (!options_.Script.empty()) {
        texts.push_back(options_.Script);
    }
    if (!options_.Config.empty()) {
        texts.push_back("-c=" + options_.Config);
    }
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    // Taken before fork, so the child can tell whether the parent died before the death signal was
    // armed.
    const pid_t parent = ::getpid();
    updater_ = ::fork();
    if (updater_ < 0) {
        error = std::string("cannot start the updater: ") + std::strerror(errno);
        return false;
    }
    if (updater_ == 0) {
        // Its status comes through the channel; its standard output would mix with ours.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent already died, PR_SET_PDEATHSIG would never fire, so the child exits
        // instead of running orphaned.
        if (::getppid() != parent) {
            ::_exit(126);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::signal(SIGINT, SIG_IGN);  // Ctrl-C is ours: we stop the run, then quit it
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return true;
}

void TSession::Step()
{
    const auto now = TClock::now();
    // The time-out counts from START, not from process start, and 0 or less disables it; with 30
    // it fires at runStart_ plus 30 s.
    const bool timedOut = state_ == stRunning && options_.TimeoutSeconds > 0
        && now - runStart_ >= std::chrono::duration<double>(options_.TimeoutSeconds);
    // STOP goes out once; after that, the StopGrace deadline drives the escalation to Quit.
    if ((timedOut || Interrupted) && state_ == stRunning && !stopSent_) {
        Stop();
    } else if (now >= stateDeadline_) {
        if (state_ == stRunning) {
            Quit();  // the run did not end after STOP
        } else if (state_ == stQuitting && updater_ > 0) {
            std::cerr << "updaterctl: the updater did not end after Quit; killed" << std::endl;
            ::kill(updater_, SIGKILL);
            stateDeadline_ = TClock::time_point::max();
        }
    }
    // The poll result is ignored because ReadStatus drains whatever is there anyway; poll only
    // bounds the idle wait.
    pollfd ready{slot_.ReadDescriptor(), POLLIN, 0};
    ::poll(&ready, 1, PollMs);
    ReadStatus();
    CheckUpdater();
}

void TSession::ReadStatus()
{
    std::string message;
    // Draining stops once done, so nothing after the end is handled; one message may yield zero or
    // more events.
    while (state_ != stDone && slot_.Read(message)) {
        for (const TStatusEvent& event : reader_.Feed(message)) {
            Handle(event);
        }
    }
}

void TSession::Handle(const TStatusEvent& event)
{
    switch (event.Kind) {
    case TStatusEvent::seProgress:
        printer_.Progress(event.Bar, event.Percent);
        if (state_ == stStarting) {
            OnReady();  // its timer ticks: the product is loaded and START can be pressed
        }
        break;
    case TStatusEvent::seText:
        printer_.Status(event.Text);
        // Both flags stick once set, and text counts only while running.
        completed_ = completed_ || (state_ == stRunning && event.Text == Completed);
        aborted_ = aborted_ || (state_ == stRunning && event.Text == AbortedByUser);
        break;
    case TStatusEvent::seCode:
        if (event.Code == StatusRunEnded && state_ == stRunning) {
            printer_.End();
            runEnded_ = true;
            Quit();
        }
        break;
    }
}

void TSession::OnReady()
{
    // On failure the state stays stStarting, so the next progress event retries.
    if (!slot_.OpenWrite()) {
        return;  // not there yet, or the updater is ending: its status will tell
    }
    Send(RemoteStartStop);
    state_ = stRunning;
    runStart_ = TClock::now();
}

void TSession::Stop()
{
    Send(RemoteStartStopAlso);
    stopSent_ = true;
    stateDeadline_ = TClock::now() + StopGrace;
}

void TSession::Quit()
{
    Send(RemoteQuit);
    // When there is no child to wait for, attached or already reaped, the session ends right after
    // Quit is sent.
    if (updater_ < 0 || updaterStatus_) {
        state_ = stDone;
        return;
    }
    state_ = stQuitting;
    stateDeadline_ = TClock::now() + QuitGrace;
}

void TSession::CheckUpdater()
{
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and returns its pid only once it has
    // ended.
    if (updater_ <= 0 || updaterStatus_ || ::waitpid(updater_, &status, WNOHANG) != updater_) {
        return;
    }
    updaterStatus_ = StatusOf(status);
    // This must come before stDone is set, since ReadStatus stops draining in that state.
    ReadStatus();  // what it said before it ended
    state_ = stDone;
}

void TSession::Send(std::uint8_t command)
{
    slot_.Write(RecordMessage(command, 0));
}

int TSession::Finish(int code, const std::string& text)
{
    printer_.Result(code, text);
    if (!options_.Json && code != 0) {
        std::cerr << "updaterctl: " << text << std::endl;
    }
    return code;
}

int TSession::RunResult()
{
    // Without a run-ended code, -1 means no child status, as when attached.
    if (!runEnded_) {
        const int status = updaterStatus_.value_or(-1);
        if (status == 4) {
            return Finish(4, "index " + std::to_string(options_.Index)
                                 + " is taken: the updater could not create its control slot");
        }
        return Finish(3, "the updater ended by itself with status " + std::to_string(status));
    }
    // A stop outranks completion: a time-out followed by the completed text still gives 2.
    if (stopSent_ || aborted_) {
        return Finish(2, stopSent_ && !Interrupted ? "stopped after the time-out"
                                                   : "the run was stopped");
    }
    if (completed_) {
        return Finish(0, Completed);
    }
    return Finish(1, "the run failed");
}

}  // namespace updaterctl
