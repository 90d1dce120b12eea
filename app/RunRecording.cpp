#include "app/RunRecording.h"

#include "app/AnsiText.h"
#include "platform/IniFile.h"
#include "platform/ProductPath.h"
#include "runrecords/RecordSpool.h"

#include <QCryptographicHash>
#include <QFile>

#include <utility>

namespace {

const std::string RecordsOption = "--records=";

QString Sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The last line before the end that is not the result itself.
QString CauseLine(const std::deque<std::string>& lines, const std::string& result)
{
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (*line != result) {
            return FromAnsi(*line);
        }
    }
    return {};
}

}  // namespace

TRunRecording::TRunRecording(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) { }

bool TRunRecording::TakeArgument(const std::string& argument)
{
    if (!argument.starts_with(RecordsOption)) {
        return false;
    }
    commandLineTarget_ = QString::fromLocal8Bit(argument.substr(RecordsOption.size()));
    return true;
}

void TRunRecording::Open()
{
    QString target;
    if (commandLineTarget_) {
        target = *commandLineTarget_;
    } else {
        TIniDocument settings;
        std::string error;
        if (LoadIniFile(ResolveProductPath("Updater.ini", programFolder_), settings, error)) {
            target = QString::fromLocal8Bit(settings.ReadString("Config", "Records", ""));
        }
    }
    if (!target.isEmpty()) {
        writer_ = std::make_unique<TRecordWriter>(target, TRecordSpool::DefaultFile());
    }
}

void TRunRecording::RunStarted(TRunRecord record)
{
    if (!Enabled()) {
        return;
    }
    current_ = std::move(record);
    lastLines_.clear();
    std::lock_guard guard(filesLock_);
    files_.clear();
}

void TRunRecording::StatusLine(const std::string& text)
{
    if (!ownLines_.empty() && ownLines_.front() == text) {
        ownLines_.pop_front();
        return;
    }
    if (!current_) {
        return;
    }
    lastLines_.push_back(text);
    if (lastLines_.size() > 2) {
        lastLines_.pop_front();
    }
}

void TRunRecording::FileOpened(const std::string& path, const std::string& instruction)
{
    if (!Enabled()) {
        return;
    }
    const QString name = QFile::decodeName(path.c_str());
    TSentFile file{name, Sha256Of(name), FromAnsi(instruction)};
    std::lock_guard guard(filesLock_);
    files_.push_back(std::move(file));
}

void TRunRecording::RunEnded(const TRunEnding& ending)
{
    if (!current_) {
        return;
    }
    TRunRecord record = std::move(*current_);
    current_.reset();
    record.EndTime = RecordTimeNow();
    record.DeviceType = ending.DeviceType;
    record.DeviceId = FromAnsi(ending.DeviceID);
    record.BoardRevision = ending.Revision;
    record.Result = FromAnsi(ending.Result);
    record.ExitStatus = ending.Completed ? 0 : 1;
    if (ending.Completed) {
        record.Outcome = OutcomeCompleted;
    } else if (ending.Interrupted && ending.Signalled) {
        record.Outcome = OutcomeSignal;
        record.Cause = "ended by a termination signal";
    } else if (ending.Interrupted) {
        record.Outcome = OutcomeStopped;
        record.Cause = "the window was closed during the run";
    } else if (ending.Stopped) {
        record.Outcome = OutcomeStopped;
    } else {
        record.Outcome = OutcomeFailed;
        record.Cause = CauseLine(lastLines_, ending.Result);
    }
    {
        std::lock_guard guard(filesLock_);
        record.Files = std::exchange(files_, {});
    }
    writer_->Submit(std::move(record));
}

std::vector<std::string> TRunRecording::TakeMessages()
{
    std::vector<std::string> lines;
    if (writer_) {
        for (const QString& message : writer_->TakeMessages()) {
            lines.push_back(ToAnsi(message));
            ownLines_.push_back(lines.back());
        }
    }
    return lines;
}

std::vector<std::string> TRunRecording::Finish()
{
    if (!writer_) {
        return {};
    }
    static_cast<void>(writer_->Finish());
    auto lines = TakeMessages();
    writer_.reset();
    return lines;
}
