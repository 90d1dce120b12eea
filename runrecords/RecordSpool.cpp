/*
 * Keeps run records that could not reach their store in a local SQLite table, keyed by run id,
 * with the target store and the record as compact JSON. Each public call first opens the
 * connection lazily through Open. Open makes the folder and the table and remembers success in
 * open_; after a failed open, the next call tries again. Records are read back per target in the
 * order they were put, and deleted by run id once sent.
 */
#include "runrecords/RecordSpool.h"

#include "runrecords/RecordSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStandardPaths>

#include <atomic>

namespace {

constexpr int BusyTimeoutMs = 5000;

QString NewConnectionName()
{
    // The counter gives every spool object a distinct Qt connection name, so two spools never
    // share one connection.
    static std::atomic<int> counter{0};
    return "updater-record-spool-" + QString::number(++counter);
}

}  // namespace

TRecordSpool::TRecordSpool(QString file) : file_(std::move(file)), connection_(NewConnectionName()) { }

TRecordSpool::~TRecordSpool()
{
    // false: the connection is looked up without being opened, only so that it can be closed.
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

QString TRecordSpool::DefaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/updater/record-spool.sqlite";
}

bool TRecordSpool::Open(QString& error)
{
    if (open_) {
        return true;
    }
    if (!QDir().mkpath(QFileInfo(file_).absolutePath())) {
        error = "cannot make the folder " + QFileInfo(file_).absolutePath();
        return false;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", connection_);
    database.setDatabaseName(file_);
    // With the busy timeout, a call waits up to 5000 ms while another process holds the file's
    // lock, instead of failing at once.
    database.setConnectOptions("QSQLITE_BUSY_TIMEOUT=" + QString::number(BusyTimeoutMs));
    if (!database.open()) {
        error = SqlErrorText(database.lastError());
        return false;
    }
    QSqlQuery query(database);
    if (!query.exec("CREATE TABLE IF NOT EXISTS spool (run_id TEXT PRIMARY KEY,"
                    " target TEXT NOT NULL, record TEXT NOT NULL)")) {
        error = SqlErrorText(query.lastError());
        return false;
    }
    open_ = true;
    return true;
}

bool TRecordSpool::Put(const QString& target, const TRunRecord& record, QString& error)
{
    if (!Open(error)) {
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // ON CONFLICT DO NOTHING keeps the first copy of a run id. Putting the same record again is
    // not an error and does not change its target.
    query.prepare("INSERT INTO spool (run_id, target, record) VALUES (?, ?, ?) ON CONFLICT (run_id) DO NOTHING");
    query.addBindValue(record.RunId);
    query.addBindValue(target);
    query.addBindValue(QString::fromUtf8(QJsonDocument(ToJson(record)).toJson(QJsonDocument::Compact)));
    if (!query.exec()) {
        error = SqlErrorText(query.lastError());
        return false;
    }
    return true;
}

std::optional<std::vector<TRunRecord>> TRecordSpool::Waiting(const QString& target, QString& error)
{
    if (!Open(error)) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // Ordering by rowid returns the records in the order they were put.
    query.prepare("SELECT record FROM spool WHERE target = ? ORDER BY rowid");
    query.addBindValue(target);
    if (!query.exec()) {
        error = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    std::vector<TRunRecord> records;
    while (query.next()) {
        // A row whose JSON does not parse gives an empty object to RunRecordFromJson rather than
        // an error.
        records.push_back(RunRecordFromJson(QJsonDocument::fromJson(query.value(0).toByteArray()).object()));
    }
    return records;
}

bool TRecordSpool::Remove(const QString& runId, QString& error)
{
    if (!Open(error)) {
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // The run id alone selects the row, whatever its target; run_id is the table's primary key.
    query.prepare("DELETE FROM spool WHERE run_id = ?");
    query.addBindValue(runId);
    if (!query.exec()) {
        error = SqlErrorText(query.lastError());
        return false;
    }
    return true;
}
