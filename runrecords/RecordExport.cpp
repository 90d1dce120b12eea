/*
 * Turns a run record into export text: a CSV header and line, a compact JSON line, and a readable
 * listing of names and values. The CSV header, the CSV line and the listing all walk the same
 * ordered list of names and values built by Fields, so a header and every line keep their columns
 * in one order. JSON comes from ToJson instead and does not pass through that list.
 */
#include "runrecords/RecordExport.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <utility>
#include <vector>

namespace {

// Each sent file becomes "instruction sha256 path", and the files are joined by "; "; a record
// without files gives an empty text.
QString FilesText(const TRunRecord& record)
{
    QStringList files;
    for (const TSentFile& file : record.Files) {
        files << file.Instruction + " " + file.Sha256 + " " + file.Path;
    }
    return files.join("; ");
}

// The order here is the column order of CsvHeader and CsvLine. A missing remote index becomes an
// empty value, not 0.
std::vector<std::pair<QString, QString>> Fields(const TRunRecord& record)
{
    return {
        {"run_id", record.RunId},
        {"start_time", record.StartTime},
        {"end_time", record.EndTime},
        {"host", record.Host},
        {"remote_index", record.RemoteIndex ? QString::number(*record.RemoteIndex) : QString()},
        {"link", record.Link},
        {"device_type", QString::number(record.DeviceType)},
        {"device_id", record.DeviceId},
        {"board_revision", QString::number(record.BoardRevision)},
        {"product", record.Product},
        {"product_version", record.ProductVersion},
        {"script", record.Script},
        {"outcome", record.Outcome},
        {"result", record.Result},
        {"cause", record.Cause},
        {"exit_status", QString::number(record.ExitStatus)},
        {"files", FilesText(record)},
    };
}

QString CsvField(QString text)
{
    // Only a text holding a double quote, comma, carriage return or line feed is quoted, with its
    // quotes doubled; for example a"b becomes "a""b".
    if (!text.contains(QRegularExpression("[\",\r\n]"))) {
        return text;
    }
    return "\"" + text.replace("\"", "\"\"") + "\"";
}

}  // namespace

QString CsvHeader()
{
    QStringList names;
    // A default record is used only for its field names; its values are thrown away.
    for (const auto& field : Fields(TRunRecord())) {
        names << field.first;
    }
    return names.join(',');
}

QString CsvLine(const TRunRecord& record)
{
    QStringList values;
    for (const auto& field : Fields(record)) {
        values << CsvField(field.second);
    }
    return values.join(',');
}

QString JsonLine(const TRunRecord& record)
{
    return QString::fromUtf8(QJsonDocument(ToJson(record)).toJson(QJsonDocument::Compact));
}

QString RecordText(const TRunRecord& record)
{
    QString text;
    for (const auto& [name, value] : Fields(record)) {
        // Files are skipped here because each one gets its own line below instead of the joined
        // column.
        if (name != "files") {
            text += name + ": " + value + "\n";
        }
    }
    for (const TSentFile& file : record.Files) {
        text += "file: " + file.Instruction + " " + file.Sha256 + " " + file.Path + "\n";
    }
    return text;
}
