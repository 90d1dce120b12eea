/*
 * Writes run records to, and reads them from, an SQLite file or a PostgreSQL database chosen by
 * the target text. Open picks the Qt driver from the target's scheme, sets short timeouts and
 * upgrades the schema. Insert and Find use the same named connection and rely on Open having
 * succeeded; Close removes that connection, and the destructor calls Close. Insert writes the run
 * row and its file rows in one transaction and skips the files when the run id is already stored.
 * Find builds a filtered query and then loads each record's files.
 */
#include "runrecords/RecordStore.h"

#include "runrecords/RecordSchema.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>

namespace {

// A database that cannot be reached must not hold the end of a run for long.
constexpr int ConnectTimeoutSeconds = 2;
// In PostgreSQL, any statement running longer than this is cancelled; SQLite instead waits up to
// SqliteBusyTimeoutMs for another process's lock.
constexpr int StatementTimeoutMs = 3000;
constexpr int SqliteBusyTimeoutMs = 2000;

QString NewConnectionName()
{
    static std::atomic<int> counter{0};
    return "updater-records-" + QString::number(++counter);
}

void ConfigurePostgres(QSqlDatabase& database, const QString& target)
{
    const QUrl url(target);
    database.setHostName(url.host());
    // QUrl::port gives -1 when the URL names no port, which leaves the driver's default port.
    if (url.port() > 0) {
        database.setPort(url.port());
    }
    database.setUserName(url.userName());
    database.setPassword(url.password());
    database.setDatabaseName(url.path().mid(1));
    QStringList options;
    bool timeoutGiven = false;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        options << key + "=" + value;
        // A connect_timeout given in the URL takes precedence over ConnectTimeoutSeconds.
        timeoutGiven = timeoutGiven || key == "connect_timeout";
    }
    if (!timeoutGiven) {
        options << "connect_timeout=" + QString::number(ConnectTimeoutSeconds);
    }
    database.setConnectOptions(options.join(';'));
}

// An empty text is stored as one, never as NULL: a completed run has no cause.
QVariant Text(const QString& text)
{
    return QVariant(text.isNull() ? QStringLiteral("") : text);
}

QVariant OptionalInt(const std::optional<int>& value)
{
    // An absent remote index binds as a null of integer type, so the remote_index column gets
    // NULL.
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

// Both the insert and the select use this list, so RecordFromRow must read the columns in exactly
// this order.
const QString RunColumns =
    "run_id, start_time, end_time, host, remote_index, link, device_type, device_id, board_revision,"
    " product, product_version, script, outcome, result, cause, exit_status";

TRunRecord RecordFromRow(const QSqlQuery& query)
{
    TRunRecord record;
    int column = 0;
    // Each call returns the next column and advances, so the reads below must follow RunColumns
    // one for one.
    const auto next = [&] { return query.value(column++); };
    record.RunId = next().toString();
    record.StartTime = next().toString();
    record.EndTime = next().toString();
    record.Host = next().toString();
    const QVariant remote = next();
    if (!remote.isNull()) {
        record.RemoteIndex = remote.toInt();
    }
    record.Link = next().toString();
    record.DeviceType = next().toInt();
    record.DeviceId = next().toString();
    record.BoardRevision = next().toLongLong();
    record.Product = next().toString();
    record.ProductVersion = next().toString();
    record.Script = next().toString();
    record.Outcome = next().toString();
    record.Result = next().toString();
    record.Cause = next().toString();
    record.ExitStatus = next().toInt();
    return record;
}

// The day after a YYYY-MM-DD date, so that the last day of a range is counted whole.
QString DayAfter(const QString& date)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    // A text that is not a valid ISO date is returned unchanged and compared as it stands.
    return day.isValid() ? day.addDays(1).toString(Qt::ISODate) : date;
}

}  // namespace

TRecordStore::TRecordStore(QString target) : target_(std::move(target)), connection_(NewConnectionName()) { }

TRecordStore::~TRecordStore()
{
    Close();
}

bool TRecordStore::IsPostgres(const QString& target)
{
    // Only these two schemes select PostgreSQL; any other target is taken as the name of an SQLite
    // file.
    return target.startsWith("postgresql://") || target.startsWith("postgres://");
}

void TRecordStore::Close()
{
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool TRecordStore::IsOpen() const
{
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

bool TRecordStore::Open(QString& error)
{
    // Closing first lets Open be called again to reconnect under the same connection name.
    Close();
    const bool postgres = IsPostgres(target_);
    QSqlDatabase database = QSqlDatabase::addDatabase(postgres ? "QPSQL" : "QSQLITE", connection_);
    // isValid is false when Qt has no plugin for the requested driver.
    if (!database.isValid()) {
        error = QString("no %1 driver for Qt SQL").arg(postgres ? "PostgreSQL" : "SQLite");
        return false;
    }
    if (postgres) {
        ConfigurePostgres(database, target_);
    } else {
        database.setDatabaseName(target_);
        database.setConnectOptions("QSQLITE_BUSY_TIMEOUT=" + QString::number(SqliteBusyTimeoutMs));
    }
    if (!database.open()) {
        error = SqlErrorText(database.lastError());
        return false;
    }
    QSqlQuery setup(database);
    const bool ready = postgres ? setup.exec("SET statement_timeout = " + QString::number(StatementTimeoutMs))
                                : setup.exec("PRAGMA foreign_keys = ON");
    if (!ready) {
        error = SqlErrorText(setup.lastError());
        return false;
    }
    return UpgradeRecordSchema(database, postgres, error);
}

bool TRecordStore::Insert(const TRunRecord& record, QString& error)
{
    // false: an existing connection is used without being reopened, so Open must have succeeded
    // before this call.
    QSqlDatabase database = QSqlDatabase::database(connection_, false);
    if (!database.transaction()) {
        error = SqlErrorText(database.lastError());
        return false;
    }
    QSqlQuery query(database);
    query.prepare("INSERT INTO runs (" + RunColumns
                  + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                    " ON CONFLICT (run_id) DO NOTHING");
    for (const QVariant& value :
         {Text(record.RunId), Text(record.StartTime), Text(record.EndTime), Text(record.Host),
          OptionalInt(record.RemoteIndex), Text(record.Link), QVariant(record.DeviceType), Text(record.DeviceId),
          QVariant(record.BoardRevision), Text(record.Product), Text(record.ProductVersion), Text(record.Script),
          Text(record.Outcome), Text(record.Result), Text(record.Cause), QVariant(record.ExitStatus)}) {
        query.addBindValue(value);
    }
    const bool stored = query.exec();
    if (!stored) {
        error = SqlErrorText(query.lastError());
    }
    // No row inserted: the run id is there already, with its files.
    const bool isNew = stored && query.numRowsAffected() == 1;
    // Files are written only for a new run, so a record sent again does not collide on its
    // (run_id, seq) keys. Any failure after BEGIN rolls back the run row too.
    if (stored && (!isNew || InsertFiles(record, error)) && database.commit()) {
        return true;
    }
    // An error already set by a failed statement is kept; an empty error means the commit itself
    // failed.
    if (error.isEmpty()) {
        error = SqlErrorText(database.lastError());
    }
    database.rollback();
    return false;
}

bool TRecordStore::InsertFiles(const TRunRecord& record, QString& error)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare("INSERT INTO run_files (run_id, seq, path, sha256, instruction) VALUES (?, ?, ?, ?, ?)");
    // seq counts from 0 in the record's file order, and LoadFiles restores that order with ORDER
    // BY seq.
    int seq = 0;
    for (const TSentFile& file : record.Files) {
        query.addBindValue(record.RunId);
        // One prepared statement is reused: each file binds five fresh values and runs before the
        // next file is bound.
        query.addBindValue(seq++);
        query.addBindValue(Text(file.Path));
        query.addBindValue(Text(file.Sha256));
        query.addBindValue(Text(file.Instruction));
        if (!query.exec()) {
            error = SqlErrorText(query.lastError());
            return false;
        }
    }
    return true;
}

std::optional<std::vector<TRunRecord>> TRecordStore::Find(const TRecordFilter& filter, QString& error)
{
    QStringList conditions;
    QVariantList values;
    // An empty filter field adds no condition. For example, setting only DeviceId and To gives
    // "device_id = ? AND start_time < ?" with two bound values.
    const auto where = [&](const QString& condition, const QString& value) {
        if (!value.isEmpty()) {
            conditions << condition;
            values << value;
        }
    };
    where("run_id = ?", filter.RunId);
    where("device_id = ?", filter.DeviceId);
    where("product = ?", filter.Product);
    where("outcome = ?", filter.Outcome);
    where("start_time >= ?", filter.From);
    where("start_time < ?", filter.To.isEmpty() ? QString() : DayAfter(filter.To));

    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare("SELECT " + RunColumns + " FROM runs"
                  + (conditions.isEmpty() ? QString() : " WHERE " + conditions.join(" AND "))
                  + " ORDER BY start_time, run_id");
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        error = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    std::vector<TRunRecord> records;
    while (query.next()) {
        records.push_back(RecordFromRow(query));
    }
    // Files are loaded only after every row is read, with one query per record; a failure on any
    // record drops the whole result.
    for (TRunRecord& record : records) {
        if (!LoadFiles(record, error)) {
            return std::nullopt;
        }
    }
    return records;
}

bool TRecordStore::LoadFiles(TRunRecord& record, QString& error)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare("SELECT path, sha256, instruction FROM run_files WHERE run_id = ? ORDER BY seq");
    query.addBindValue(record.RunId);
    if (!query.exec()) {
        error = SqlErrorText(query.lastError());
        return false;
    }
    while (query.next()) {
        record.Files.push_back({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    }
    return true;
}
