/*
 * Brings a record store's tables up to RecordSchemaVersion by running numbered steps of SQL
 * statements inside one transaction. UpgradeRecordSchema opens the transaction. ApplySteps then
 * takes the PostgreSQL lock, makes sure updater_schema exists and holds a row, reads the stored
 * version, runs each step from that version up, and writes the new version. Any failure rolls the
 * whole transaction back, so a store is never left halfway between versions. A store with a newer
 * version than this program knows is refused unchanged.
 */
#include "runrecords/RecordSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <optional>
#include <vector>

namespace {

// Step N brings a store from version N to N + 1. Never change a step once released: add one.
const std::vector<QStringList> Steps{
    {"CREATE TABLE runs (run_id TEXT PRIMARY KEY, start_time TEXT NOT NULL, end_time TEXT NOT NULL,"
     " host TEXT NOT NULL, remote_index INTEGER, link TEXT NOT NULL, device_type INTEGER NOT NULL,"
     " device_id TEXT NOT NULL, board_revision BIGINT NOT NULL, product TEXT NOT NULL,"
     " product_version TEXT NOT NULL, script TEXT NOT NULL, outcome TEXT NOT NULL,"
     " result TEXT NOT NULL, cause TEXT NOT NULL, exit_status INTEGER NOT NULL)",
     "CREATE TABLE run_files (run_id TEXT NOT NULL REFERENCES runs (run_id), seq INTEGER NOT NULL,"
     " path TEXT NOT NULL, sha256 TEXT NOT NULL, instruction TEXT NOT NULL,"
     " PRIMARY KEY (run_id, seq))"},
    {"CREATE INDEX runs_device_id ON runs (device_id)", "CREATE INDEX runs_start_time ON runs (start_time)"},
};

// Any number: the PostgreSQL lock that makes schema changes one at a time.
constexpr int SchemaLockKey = 0x55524543;

// Runs one statement on a query of its own; on failure the error text goes into error and the
// caller stops.
bool Run(QSqlDatabase& database, const QString& statement, QString& error)
{
    QSqlQuery query(database);
    if (query.exec(statement)) {
        return true;
    }
    error = SqlErrorText(query.lastError());
    return false;
}

// Asked of the catalogue: creating it "if not exists" needs the right to create tables, which a
// station's user that only adds records does not have.
std::optional<bool> VersionTableExists(QSqlDatabase& database, bool postgres, QString& error)
{
    QSqlQuery query(database);
    // to_regclass gives NULL rather than an error when no table of that name is visible, so a
    // missing table reads as false.
    if (!query.exec(postgres ? "SELECT to_regclass('updater_schema') IS NOT NULL"
                             : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'updater_schema'")
        || !query.next()) {
        error = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    return query.value(0).toBool();
}

std::optional<int> StoredVersion(QSqlDatabase& database, QString& error)
{
    QSqlQuery query(database);
    if (!query.exec("SELECT version FROM updater_schema")) {
        error = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    // The table is expected to hold one row. An empty table, such as one just created, gets the
    // row with version 0, so the final UPDATE has a row to change.
    if (query.next()) {
        return query.value(0).toInt();
    }
    if (!Run(database, "INSERT INTO updater_schema (version) VALUES (0)", error)) {
        return std::nullopt;
    }
    return 0;
}

bool ApplySteps(QSqlDatabase& database, bool postgres, QString& error)
{
    // The transaction-level advisory lock lasts until COMMIT or ROLLBACK. A second updater
    // therefore waits here until the first has finished, and then reads the raised version.
    if (postgres && !Run(database, "SELECT pg_advisory_xact_lock(" + QString::number(SchemaLockKey) + ")", error)) {
        return false;
    }
    const auto exists = VersionTableExists(database, postgres, error);
    if (!exists || (!*exists && !Run(database, "CREATE TABLE updater_schema (version INTEGER NOT NULL)", error))) {
        return false;
    }
    const auto version = StoredVersion(database, error);
    if (!version) {
        return false;
    }
    // A newer store may have tables this program would misuse, so nothing is touched.
    if (*version > RecordSchemaVersion) {
        error = QString("the store has schema version %1; this program knows versions up to %2")
                    .arg(*version)
                    .arg(RecordSchemaVersion);
        return false;
    }
    // A new store reads version 0 and runs Steps[0] and then Steps[1]; a store at version 1 runs
    // only Steps[1]. Steps needs at least RecordSchemaVersion entries.
    for (int step = *version; step < RecordSchemaVersion; ++step) {
        for (const QString& statement : Steps[static_cast<std::size_t>(step)]) {
            if (!Run(database, statement, error)) {
                return false;
            }
        }
    }
    // The version is written only when at least one step ran.
    return *version == RecordSchemaVersion
        || Run(database, "UPDATE updater_schema SET version = " + QString::number(RecordSchemaVersion), error);
}

}  // namespace

QString SqlErrorText(const QSqlError& error)
{
    // The database's own text is preferred, then the general text, then the driver's. simplified
    // folds line breaks and runs of spaces into single spaces.
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (text.isEmpty()) {
        text = error.driverText();
    }
    return text.simplified();
}

bool UpgradeRecordSchema(QSqlDatabase& database, bool postgres, QString& error)
{
    // SQLite takes its write lock at once, so two openers do not both read version 0.
    if (!Run(database, postgres ? "BEGIN" : "BEGIN IMMEDIATE", error)) {
        return false;
    }
    if (ApplySteps(database, postgres, error) && Run(database, "COMMIT", error)) {
        return true;
    }
    // The rollback's own error is dropped, so error keeps the cause of the first failure.
    QString ignored;
    static_cast<void>(Run(database, "ROLLBACK", ignored));
    return false;
}
