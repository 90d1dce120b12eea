#include "runrecords/RunRecord.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

QString NewRunId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString RecordTimeNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString ProductVersionText(unsigned version)
{
    // As the about box shows it: the minor part in two digits.
    return QString::number(version / 256) + "." + QString::number(version % 256).rightJustified(2, '0');
}

QJsonObject ToJson(const TRunRecord& record)
{
    QJsonArray files;
    for (const TSentFile& file : record.Files) {
        files.append(QJsonObject{{"path", file.Path}, {"sha256", file.Sha256}, {"instruction", file.Instruction}});
    }
    return QJsonObject{
        {"run_id", record.RunId},
        {"start_time", record.StartTime},
        {"end_time", record.EndTime},
        {"host", record.Host},
        {"remote_index", record.RemoteIndex ? QJsonValue(*record.RemoteIndex) : QJsonValue()},
        {"link", record.Link},
        {"device_type", record.DeviceType},
        {"device_id", record.DeviceId},
        {"board_revision", record.BoardRevision},
        {"product", record.Product},
        {"product_version", record.ProductVersion},
        {"script", record.Script},
        {"files", files},
        {"outcome", record.Outcome},
        {"result", record.Result},
        {"cause", record.Cause},
        {"exit_status", record.ExitStatus},
    };
}

TRunRecord RunRecordFromJson(const QJsonObject& object)
{
    TRunRecord record;
    record.RunId = object["run_id"].toString();
    record.StartTime = object["start_time"].toString();
    record.EndTime = object["end_time"].toString();
    record.Host = object["host"].toString();
    if (object["remote_index"].isDouble()) {
        record.RemoteIndex = object["remote_index"].toInt();
    }
    record.Link = object["link"].toString();
    record.DeviceType = object["device_type"].toInt();
    record.DeviceId = object["device_id"].toString();
    record.BoardRevision = object["board_revision"].toInteger();
    record.Product = object["product"].toString();
    record.ProductVersion = object["product_version"].toString();
    record.Script = object["script"].toString();
    for (const QJsonValue& value : object["files"].toArray()) {
        const QJsonObject file = value.toObject();
        record.Files.push_back({file["path"].toString(), file["sha256"].toString(), file["instruction"].toString()});
    }
    record.Outcome = object["outcome"].toString();
    record.Result = object["result"].toString();
    record.Cause = object["cause"].toString();
    record.ExitStatus = object["exit_status"].toInt();
    return record;
}
