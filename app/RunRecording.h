#pragma once

#include "runrecords/RecordWriter.h"
#include "runrecords/RunRecord.h"

#include <QString>

#include <filesystem>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How a run ended, as the main window saw it.
struct TRunEnding {
    std::string Result;
    bool Completed = false;
    // Stopped by the operator, the controller or the hand-shake limit of unattended runs.
    bool Stopped = false;
    // Cut short when the program ended: by a termination signal, or the window was closed.
    bool Interrupted = false;
    bool Signalled = false;
    int DeviceType = 0;
    std::string DeviceID;
    std::uint32_t Revision = 0;
};

// The record of each run: where records go, what a run gathers between its start and its end,
// and the writer that stores them off the user-interface thread.
class TRunRecording {
public:
    explicit TRunRecording(std::filesystem::path programFolder);

    // "--records=STORE" is taken here and wins over Records= of [Config] in "Updater.ini".
    [[nodiscard]] bool TakeArgument(const std::string& argument);
    // Starts the writer when a store is named; without one, runs leave no record.
    void Open();
    [[nodiscard]] bool Enabled() const { return writer_ != nullptr; }

    // User-interface thread. The record's fields known at the start.
    void RunStarted(TRunRecord record);
    [[nodiscard]] bool RunOpen() const { return current_.has_value(); }
    void StatusLine(const std::string& text);
    void RunEnded(const TRunEnding& ending);
    // The writer's status lines since the last call.
    [[nodiscard]] std::vector<std::string> TakeMessages();
    // Waits for the writer within its bound; returns its last status lines.
    [[nodiscard]] std::vector<std::string> Finish();

    // Sequencer thread: a file sent to the board and its instruction.
    void FileOpened(const std::string& path, const std::string& instruction);

private:
    std::filesystem::path programFolder_;
    std::optional<QString> commandLineTarget_;
    std::unique_ptr<TRecordWriter> writer_;
    std::optional<TRunRecord> current_;
    // The last two status lines of the run: the cause comes beside the result.
    std::deque<std::string> lastLines_;
    // Our own lines come back through the status display; they are no run's cause.
    std::deque<std::string> ownLines_;

    std::mutex filesLock_;
    std::vector<TSentFile> files_;  // guarded
};
