#pragma once

#include "runrecords/RunRecord.h"

#include <QString>

#include <optional>
#include <vector>

// Records that their store could not take, kept in an SQLite file of the user's until a later
// run sends them. Each waits under the store it was meant for. Like a store, an object keeps
// its own connection and stays on the thread that made it.
class TRecordSpool {
public:
    // The folder is made when missing.
    explicit TRecordSpool(QString file);
    ~TRecordSpool();
    TRecordSpool(const TRecordSpool&) = delete;
    TRecordSpool& operator=(const TRecordSpool&) = delete;

    // $XDG_DATA_HOME/updater/record-spool.sqlite (~/.local/share when unset).
    [[nodiscard]] static QString DefaultFile();

    [[nodiscard]] const QString& File() const { return file_; }
    // A record spooled twice is kept once.
    [[nodiscard]] bool Put(const QString& target, const TRunRecord& record, QString& error);
    [[nodiscard]] std::optional<std::vector<TRunRecord>> Waiting(const QString& target, QString& error);
    [[nodiscard]] bool Remove(const QString& runId, QString& error);

private:
    [[nodiscard]] bool Open(QString& error);

    QString file_;
    QString connection_;
    bool open_ = false;
};
