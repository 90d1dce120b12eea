// The main window's part in run records: a record opens when a run starts and is handed to the
// writer when it ends, with what the run found on the board.

#include "app/FormMain.h"

#include "app/AnsiText.h"
#include "app/MainView.h"
#include "app/TerminationSignal.h"

#include <QFile>
#include <QSysInfo>

namespace {

const std::string CompletedText = "Program operation completed";

}  // namespace

void TMain::OpenRunRecords()
{
    recording_.Open();
    if (recording_.Enabled()) {
        sequencer_->SetOnFileOpened([this](const std::string& path, const std::string& instruction) {
            recording_.FileOpened(path, instruction);
        });
    }
}

// On this thread while the sequencer waits, as the run begins.
void TMain::RecordRunStart()
{
    if (!recording_.Enabled()) {
        return;
    }
    TRunRecord record;
    record.RunId = NewRunId();
    record.StartTime = RecordTimeNow();
    record.Host = QSysInfo::machineHostName();
    if (remoteMode_) {
        record.RemoteIndex = remote_->Index;
    }
    record.Link = FromAnsi(CommunicationPanelText(product_.LinkSettings()));
    record.Product = FromAnsi(product_.Product().ProductName);
    record.ProductVersion = ProductVersionText(product_.Product().Version);
    record.Script = QFile::decodeName(sequencer_->ScriptPath().c_str());
    recording_.RunStarted(std::move(record));
}

// `interrupted`: the program ends before the run did.
void TMain::RecordRunEnd(const std::string& result, bool interrupted)
{
    TRunEnding ending;
    ending.Result = result;
    ending.Interrupted = interrupted;
    ending.Signalled = TTerminationSignal::Caught();
    ending.Completed = !interrupted && sequencer_->Success() && result == CompletedText;
    ending.Stopped = sequencer_->Aborted();
    ending.DeviceType = sequencer_->RunDeviceType();
    ending.DeviceID = sequencer_->DeviceID();
    ending.Revision = sequencer_->RunRevision();
    recording_.RunEnded(ending);
}

void TMain::ShowRecordMessages()
{
    for (const std::string& line : recording_.TakeMessages()) {
        AppendStatusLine(line);
    }
}
