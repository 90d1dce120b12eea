#pragma once

#include "runrecords/RunRecord.h"

#include <QString>

#include <optional>
#include <vector>

// Which records to read; an empty field does not filter. From and To are dates (YYYY-MM-DD) of
// the start time, both days included.
struct TRecordFilter {
    QString RunId;
    QString DeviceId;
    QString Product;
    QString Outcome;
    QString From;
    QString To;
};

// A store of run records: an SQLite file, or a PostgreSQL database named by a URL
// (postgresql://user:password@host:port/database?option=value, a libpq option such as
// host=/run/postgresql for a Unix socket). Opening brings its schema up to date. An object uses
// its own connection and stays on the thread that made it.
class TRecordStore {
public:
    explicit TRecordStore(QString target);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    [[nodiscard]] static bool IsPostgres(const QString& target);

    // False with the database's reason in `error`.
    [[nodiscard]] bool Open(QString& error);
    [[nodiscard]] bool IsOpen() const;
    // Stores the record once: a run id already there is left as it is, and counts as stored.
    [[nodiscard]] bool Insert(const TRunRecord& record, QString& error);
    // In the order of their start times.
    [[nodiscard]] std::optional<std::vector<TRunRecord>> Find(const TRecordFilter& filter, QString& error);

    [[nodiscard]] const QString& Target() const { return target_; }

private:
    [[nodiscard]] bool InsertFiles(const TRunRecord& record, QString& error);
    [[nodiscard]] bool LoadFiles(TRunRecord& record, QString& error);
    void Close();

    QString target_;
    QString connection_;
};
