// The main window while it drives runs: the first show, the buttons, the menus and the timer
// that polls the sequencer.

#include "app/FormMain.h"

#include "app/AnsiText.h"
#include "app/MainView.h"

#include "remote/RemoteRecords.h"

#include <QMenuBar>

#include <iostream>

void TMain::FormFirstShow()
{
    setWindowState(silentMode_ ? Qt::WindowMinimized : Qt::WindowNoState);
    if (TCryptedIniFile* revisions = product_.RevisionFile()) {
        compSelect_->BuildComponentList(revisions->Document());
    }
    sequencer_->SetComponentList(&compSelect_->Selection());
    MenuAutoClick();
    const TProductInfo& info = product_.Product();
    aboutBox_->SetCompanyName(info.CompanyName);
    aboutBox_->SetProductName(info.ProductName);
    aboutBox_->SetVersion(info.Version);
    aboutBox_->SetIDVersion(static_cast<std::uint16_t>(product_.IDList().IDVersion()));
    aboutBox_->SetProgramVersion(programName_ + " " + TAboutBox::ProgramVersion());
    // The run starts once the sequencer has greeted, so its lines follow the greeting.
    autoStartPending_ = autoStartMode_;
}

void TMain::AutoStart()
{
    autoStartPending_ = false;
    // Unattended, a board that keeps refusing its hand-shake must not hold the run forever.
    ConnectNotifications(true);
    if (sequencer_->Start()) {
        AnnounceRun();
        return;
    }
    // No run will end, so nothing else would close the program; a status line said why.
    exitStatus_ = ExitRunFailed;
    QMetaObject::invokeMethod(this, &TMain::BtnQuitClick, Qt::QueuedConnection);
}

void TMain::BtnStartClick()
{
    if (sequencer_->IsRunning()) {
        sequencer_->Stop();
    } else if (sequencer_->Start()) {
        AnnounceRun();
    }
}

void TMain::AnnounceRun()
{
    if (!silentMode_) {
        return;
    }
    WriteOutputLine(CommunicationPanelText(product_.LinkSettings()));
    terminalProgress_.Show(ProgressBarTransfer.value(), ProgressBarComponent.value());
}

// Commands 0 to 3 come through and are ignored.
void TMain::RemoteCommand(std::uint8_t type)
{
    switch (type) {
    case RemoteStartStop:
    case RemoteStartStopAlso: BtnStartClick(); break;
    case RemoteQuit: BtnQuitClick(); break;
    default: break;
    }
}

void TMain::BtnReadIDClick()
{
    if (!sequencer_->IsRunning()) {
        sequencer_->ReadID();
    }
}

void TMain::BtnQuitClick()
{
    close();
}

void TMain::MenuAutoClick()
{
    MenuAuto.setChecked(true);
    sequencer_->SetManualMode(false);
}

void TMain::MenuManualClick()
{
    MenuManual.setChecked(true);
    sequencer_->SetManualMode(true);
    compSelect_->exec();
}

void TMain::MenuAboutUpdaterClick()
{
    aboutBox_->exec();
}

void TMain::LoadSetupDialog()
{
    const TLinkSettings& settings = product_.LinkSettings();
    comSetup_->SetComPort(settings.COMPort);
    comSetup_->SetConType(settings.ConType);
    comSetup_->SetRemoteIPAddress(settings.RemoteIP);
    comSetup_->SetLocalIPPort(static_cast<std::uint32_t>(settings.LocalPort));
    comSetup_->SetRemoteIPPort(static_cast<std::uint32_t>(settings.RemotePort));
}

// Menus are disabled while a run goes on, so the settings do not change under it.
void TMain::MenuComSetupClick()
{
    LoadSetupDialog();
    if (comSetup_->exec() != QDialog::Accepted) {
        return;
    }
    // A network link needs no port. An empty name would make the saved settings unreadable at
    // the next start (all of them back to their defaults), so the previous name stays.
    const std::string& port = comSetup_->ComPort();
    product_.SetCOMPort(port.empty() ? product_.LinkSettings().COMPort : port);
    product_.SetConType(comSetup_->ConType());
    product_.SetRemoteIP(comSetup_->RemoteIPAddress());
    product_.SetLocalPort(static_cast<std::int32_t>(comSetup_->LocalIPPort()));
    product_.SetRemotePort(static_cast<std::int32_t>(comSetup_->RemoteIPPort()));
}

void TMain::TimerTimer()
{
    if (autoStartPending_ && sequencer_->Greeted()) {
        AutoStart();
    }
    const TRunControls controls = RunControls(sequencer_->IsRunning());
    MenuPort.menuAction()->setEnabled(controls.IdleControlsEnabled);
    MenuMode.menuAction()->setEnabled(controls.IdleControlsEnabled);
    BtnQuit.setEnabled(controls.IdleControlsEnabled);
    BtnReadID.setEnabled(controls.IdleControlsEnabled);
    BtnStart.setText(controls.StartCaption);
    // The timer does not tick again while the result box is open: the window behind the box
    // shows the run's final state.
    ShowProgressAndLink();
    ShowRecordMessages();
    if (controls.IdleControlsEnabled && sequencer_->HasFinished()) {
        ShowRunResult();
    }
}

void TMain::ShowRunResult()
{
    if (remoteMode_) {
        remote_->SendStatus(StatusRunEnded);
    }
    // Taken first, so that the ticks that come while the box is open do not show it again.
    const TRunResult result = sequencer_->TakeResult();
    RecordRunEnd(result.Message, false);
    // Where no box can be shown the result is already on standard output as status lines; a
    // controller of a silent run takes this message after the end code in place of the box,
    // and then the cause, the box's detail, when there is one.
    if (!sequencer_->Aborted() && ShowsBoxes()) {
        MessageDisplay(result.Message, sequencer_->Success() ? mtInformation : mtError, QMessageBox::Ok, result.Cause);
    } else if (!sequencer_->Aborted() && silentMode_ && remoteMode_) {
        remote_->SendMessageText(result.Message);
        if (!result.Cause.empty()) {
            remote_->SendMessageText(result.Cause);
        }
    }
    if (autoStartMode_) {
        BtnQuitClick();
    }
}

void TMain::ShowProgressAndLink()
{
    ProgressBarTransfer.setValue(BarPosition(sequencer_->ProgressPercent(0)));
    ProgressBarComponent.setValue(BarPosition(sequencer_->ProgressPercent(1)));
    // A long link description is cut with an ellipsis; the whole of it is the panel's tip.
    const QString link = FromAnsi(CommunicationPanelText(product_.LinkSettings()));
    StatusPanelCommunication.setToolTip(link);
    StatusPanelCommunication.setText(StatusPanelCommunication.fontMetrics().elidedText(
        link, Qt::ElideRight, StatusPanelCommunication.contentsRect().width()));
    StatusPanelDeviceID.setText(FromAnsi(DeviceIDPanelText(sequencer_->DeviceID())));
    if (sequencer_->IsRunning()) {
        terminalProgress_.Show(ProgressBarTransfer.value(), ProgressBarComponent.value());
    } else {
        terminalProgress_.Clear();
    }
    SendRemoteProgress();
}

// Every tick, changed or not: the controller knows from them that the program is alive.
void TMain::SendRemoteProgress()
{
    if (!remoteMode_) {
        return;
    }
    remote_->SendProgress(0, static_cast<std::uint8_t>(ProgressBarTransfer.value()));
    remote_->SendProgress(1, static_cast<std::uint8_t>(ProgressBarComponent.value()));
}
