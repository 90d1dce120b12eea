#pragma once

#include "runrecords/RunRecord.h"

#include <QString>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

struct TRecordWriterState;

// Writes run records on a thread of its own, so a run never waits for a database. It first
// sends what the spool holds for its store, then each record handed to it; a record the store
// cannot take goes to the spool, with one status line that says why. Every run id is stored
// once, however often it is sent.
class TRecordWriter {
public:
    // How long the end of the program waits for the records handed in; whatever is then still
    // on its way is spooled instead. The database's own limits (connect 2 s, statement 3 s)
    // keep a normal failure inside it.
    static constexpr std::chrono::milliseconds ExitBound{5000};

    TRecordWriter(QString target, QString spoolFile);
    // Finish(ExitBound), when Finish was not called.
    ~TRecordWriter();
    TRecordWriter(const TRecordWriter&) = delete;
    TRecordWriter& operator=(const TRecordWriter&) = delete;

    // Never waits.
    void Submit(TRunRecord record);
    // Waits at most `bound` for every record handed in to be stored or spooled; true when they
    // were. Otherwise the records still on their way are spooled from the caller's thread and
    // the writer's thread is left to end by itself.
    bool Finish(std::chrono::milliseconds bound = ExitBound);
    // The status lines written since the last call, oldest first.
    [[nodiscard]] std::vector<QString> TakeMessages();

    // The store as it may be shown: without a password.
    [[nodiscard]] static QString DisplayTarget(const QString& target);

    // Waits at most `bound` for the writers' threads that Finish left to end by themselves;
    // true when none is left. A thread still inside its database call when the program ends
    // would meet the database driver while the process tears it down, so the program ends
    // without tearing down when this says false.
    [[nodiscard]] static bool StraysEnded(std::chrono::milliseconds bound);

private:
    std::shared_ptr<TRecordWriterState> state_;
    std::thread thread_;
    bool finished_ = false;
};
