#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// A file a programming instruction sent to the board.
struct TSentFile {
    QString Path;
    QString Sha256;       // lower-case hexadecimal
    QString Instruction;  // key and operand as in the script: "Th=Firmware.hex"

    bool operator==(const TSentFile&) const = default;
};

// How a run ended.
inline const QString OutcomeCompleted = QStringLiteral("completed");
inline const QString OutcomeFailed = QStringLiteral("failed");
inline const QString OutcomeStopped = QStringLiteral("stopped");
inline const QString OutcomeSignal = QStringLiteral("signal");

// One run of the updater. Times are UTC, ISO 8601 with milliseconds, so that text order is
// time order in every store.
struct TRunRecord {
    QString RunId;
    QString StartTime;
    QString EndTime;
    QString Host;
    std::optional<int> RemoteIndex;  // the -r= index, when remote-controlled
    QString Link;                    // the Communication panel's text
    int DeviceType = 0;
    QString DeviceId;
    qint64 BoardRevision = 0;
    QString Product;
    QString ProductVersion;  // "1.00"
    QString Script;
    std::vector<TSentFile> Files;
    QString Outcome;
    QString Result;  // the run's result text
    QString Cause;   // the last cause line: why a run that did not complete ended
    int ExitStatus = 0;

    bool operator==(const TRunRecord&) const = default;
};

[[nodiscard]] QString NewRunId();
// Now, in the records' time format.
[[nodiscard]] QString RecordTimeNow();
// major * 256 + minor as "major.minor", the minor in two digits ("1.05").
[[nodiscard]] QString ProductVersionText(unsigned version);

[[nodiscard]] QJsonObject ToJson(const TRunRecord& record);
[[nodiscard]] TRunRecord RunRecordFromJson(const QJsonObject& object);
