// The main window while it drives runs: the first show, the buttons, the Mode menu and the
// timer that polls the sequencer.

#include "app/FormMain.h"

#include "app/AnsiText.h"
#include "app/MainView.h"

#include <QMenuBar>

void TMain::FormFirstShow()
{
    setWindowState(silentMode_ ? Qt::WindowMinimized : Qt::WindowNoState);
    MenuAutoClick();
    // The run starts once the sequencer has greeted, so its lines follow the greeting.
    autoStartPending_ = autoStartMode_;
}

void TMain::AutoStart()
{
    autoStartPending_ = false;
    // Unattended, a board that keeps refusing its hand-shake must not hold the run forever.
    ConnectNotifications(true);
    if (sequencer_->Start()) {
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
    } else {
        [[maybe_unused]] const bool requested = sequencer_->Start();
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

// The operator's choice of components comes with the component selection dialog.
void TMain::MenuManualClick()
{
    MenuManual.setChecked(true);
    sequencer_->SetManualMode(true);
}

void TMain::TimerTimer()
{
    if (autoStartPending_ && sequencer_->Greeted()) {
        AutoStart();
    }
    const TRunControls controls = RunControls(sequencer_->IsRunning());
    MenuMode.menuAction()->setEnabled(controls.IdleControlsEnabled);
    BtnQuit.setEnabled(controls.IdleControlsEnabled);
    BtnReadID.setEnabled(controls.IdleControlsEnabled);
    BtnStart.setText(controls.StartCaption);
    // The timer does not tick again while the result box is open: the window behind the box
    // shows the run's final state.
    ShowProgressAndLink();
    if (controls.IdleControlsEnabled && sequencer_->HasFinished()) {
        ShowRunResult();
    }
}

void TMain::ShowRunResult()
{
    // Taken first, so that the ticks that come while the box is open do not show it again.
    const std::string result = sequencer_->TakeResult();
    // Where no box can be shown the result is already on standard output as a status line.
    if (!sequencer_->Aborted() && ShowsBoxes()) {
        MessageDisplay(result, sequencer_->Success() ? mtInformation : mtError, QMessageBox::Ok);
    }
    if (autoStartMode_) {
        BtnQuitClick();
    }
}

void TMain::ShowProgressAndLink()
{
    ProgressBarTransfer.setValue(BarPosition(sequencer_->ProgressPercent(0)));
    ProgressBarComponent.setValue(BarPosition(sequencer_->ProgressPercent(1)));
    StatusPanelCommunication.setText(FromAnsi(CommunicationPanelText(product_.LinkSettings())));
    StatusPanelDeviceID.setText(FromAnsi(DeviceIDPanelText(sequencer_->DeviceID())));
}
