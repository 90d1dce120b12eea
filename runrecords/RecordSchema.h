#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The tables of a record store. The store keeps its version in updater_schema; opening a
// store of an older version applies the missing steps in one transaction, under a lock, so
// that two updaters opening a new store at once create it once.
inline constexpr int RecordSchemaVersion = 2;

[[nodiscard]] bool UpgradeRecordSchema(QSqlDatabase& database, bool postgres, QString& error);

// The text of the last error of a query or database, on one line.
[[nodiscard]] QString SqlErrorText(const QSqlError& error);
