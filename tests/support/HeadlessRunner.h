#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/Sequenceur.h"
#include "tools/boardsim/BoardSim.h"
#include "tests/support/FakeLink.h"
#include "tests/support/TestHandler.h"

class TQtUiDispatcher;

// Runs scripts as the updater does, without a window: the test's own thread runs a Qt event
// loop and is the user-interface thread, a sequencer runs the scripts on its thread, and the
// link is a fake one, or the real driver talking TCP to a simulated board on its own thread.
// It collects what the main window would show.
class THeadlessRunner {
public:
    struct TRunResult {
        bool Finished = false;  // false when the run did not end in time
        std::string ResultMessage;
        std::string Cause;
        bool Success = false;
        bool Aborted = false;
        int ExitStatus = 0;
    };

    // With a TFakeLink. The product folder is a fresh temporary folder.
    THeadlessRunner();
    // With the link driver talking to a simulated board started from `board` on its own thread,
    // over TCP or UDP on free local ports, or over the board's pseudo-terminal (--pty); the link
    // settings point at it. A board given a serial path is started on TCP.
    explicit THeadlessRunner(boardsim::TBoardConfig board);
    // With the link driver on a serial device whose other end a board outside the test holds,
    // such as one end of a socat pty pair with a boardsim process on the other.
    struct TSerialDevice {
        std::string Path;
    };
    explicit THeadlessRunner(TSerialDevice device);
    ~THeadlessRunner();
    THeadlessRunner(const THeadlessRunner&) = delete;
    THeadlessRunner& operator=(const THeadlessRunner&) = delete;

    [[nodiscard]] TSequenceur& Sequencer() { return *sequencer_; }
    // Null when the runner talks to a simulated board.
    [[nodiscard]] TFakeLink* FakeLink() { return fakeLink_; }
    // Null when the runner has a fake link.
    [[nodiscard]] boardsim::TBoardSim* Board() { return board_.get(); }
    [[nodiscard]] TTestHandler& Handler() { return *handler_; }
    [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

    // Writes a file (folders created) under the product folder; returns its path.
    std::filesystem::path WriteFile(const std::filesystem::path& name, const std::string& text);
    // START with this script, then runs the event loop until the run has finished.
    TRunResult RunScript(const std::filesystem::path& script,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for the end of a run started otherwise, and takes its result.
    TRunResult WaitForResult(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Runs the event loop until the condition holds or the time is up; returns the condition.
    bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Runs what is queued for the user-interface thread, without waiting for more.
    void ProcessPendingEvents();

    // Every status line since the runner was made, and the status display as it stands (it is
    // cleared at the start of each run).
    [[nodiscard]] const std::vector<std::string>& StatusLines() const { return lines_; }
    [[nodiscard]] const std::vector<std::string>& Display() const { return display_; }

private:
    void Create(std::unique_ptr<TComLink> link);

    std::unique_ptr<boardsim::TBoardSim> board_;
    std::filesystem::path folder_;
    std::unique_ptr<TQtUiDispatcher> dispatcher_;
    TFakeLink* fakeLink_ = nullptr;
    std::unique_ptr<TSequenceur> sequencer_;
    TTestHandler* handler_ = nullptr;
    std::vector<std::string> lines_;
    std::vector<std::string> display_;
};
