#pragma once

#include "app/FormAbout.h"
#include "app/FormComSetup.h"
#include "app/FormCompSelect.h"
#include "app/FormSelectDevice.h"
#include "app/TerminalProgress.h"
#include "app/RunRecording.h"
#include "platform/qt/QtUiDispatcher.h"
#include "remote/UpdaterControl.h"
#include "sequencer/ProductFiles.h"
#include "sequencer/Sequenceur.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

// The main window. Creating it reads the command line and loads the product; when either
// fails the window ends the program at once with its exit status (EndedAtCreation). Once up,
// it starts and stops runs and polls the sequencer from its timer.
class TMain : public QMainWindow {
    Q_OBJECT
public:
    enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

    static constexpr int ExitRunFailed = 1;
    static constexpr int ExitBadProduct = 2;
    static constexpr int ExitBadCommandLine = 3;
    static constexpr int ExitNoRemoteSlot = 4;
    static constexpr int TimerInterval = 100;  // ms

    // `arguments` are the command line's arguments after the program's own name;
    // `programName` is the program file's name without folder and extension.
    TMain(std::vector<std::string> arguments, std::filesystem::path programFolder, std::string programName,
          QWidget* parent = nullptr);
    // Writes the link settings back, when they were loaded.
    ~TMain() override;

    // A run that failed fatally makes it 1 when nothing else set it.
    [[nodiscard]] int ExitStatus() const { return exitStatus_ != 0 ? exitStatus_ : sequencer_->ExitStatus(); }
    [[nodiscard]] TSequenceur& Sequencer() { return *sequencer_; }
    [[nodiscard]] bool EndedAtCreation() const { return endedAtCreation_; }

    [[nodiscard]] bool SilentMode() const { return silentMode_; }
    [[nodiscard]] bool AutoStartMode() const { return autoStartMode_; }
    [[nodiscard]] bool RemoteMode() const { return remoteMode_; }

    // The three dialogs exist once the window's creation succeeded.
    [[nodiscard]] TAboutBox& AboutBox() { return *aboutBox_; }
    [[nodiscard]] TCompSelect& CompSelect() { return *compSelect_; }
    [[nodiscard]] TComSetup& ComSetup() { return *comSetup_; }

    // Every message box of the program goes through here; in silent mode none is shown, the
    // text goes to standard output and the answer is OK. `detail`, when there is one, is the
    // box's detailed text: the cause of a failure.
    QMessageBox::StandardButton MessageDisplay(const std::string& text, TMsgDlgType kind,
                                               QMessageBox::StandardButtons buttons, const std::string& detail = {});

    void AppendStatusLine(const std::string& text);
    void ClearStatus();

    void BtnStartClick();
    void BtnReadIDClick();
    void BtnQuitClick();
    void MenuComSetupClick();
    void MenuAutoClick();
    void MenuManualClick();
    void MenuAboutUpdaterClick();
    void TimerTimer();

protected:
    void showEvent(QShowEvent* event) override;
    // Enter and Return never press a button of the window: the prompts ask the operator to
    // press the board's key, and a focused STOP would end the run.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Stops a run and ends the sequencer's thread, also while it waits for this thread.
    void closeEvent(QCloseEvent* event) override;

private:
    void LayOutControls();
    void LayOutBars(double scale);
    void BuildMenu();
    void ConnectControls();
    void FormCreate();
    void CreateDialogs();
    void LoadSetupDialog();
    void FormFirstShow();
    void AutoStart();
    // False in silent mode and off screen: message texts then go to standard output.
    [[nodiscard]] bool ShowsBoxes() const;
    void ConnectNotifications(bool stopOnSyncRetry);
    [[nodiscard]] bool ParseCommandLine();
    [[nodiscard]] bool ParseArgument(const std::string& argument);
    [[nodiscard]] bool OpenRemoteControl(std::string_view indexText);
    void RemoteCommand(std::uint8_t type);
    void SendRemoteProgress();
    void EndAtCreation(int status);
    void ShowRunResult();
    void ShowProgressAndLink();
    // Unattended, the link a run opens is named once at its start.
    void AnnounceRun();
    // A line for whoever reads the program's output: its controller and standard output.
    void WriteOutputLine(const std::string& text);
    void SaveLinkSettings();
    // The run's record: where records go, and the points where a run starts and ends.
    void OpenRunRecords();
    void RecordRunStart();
    void RecordRunEnd(const std::string& result, bool interrupted);
    void ShowRecordMessages();

    // Controls: children of `Client` (or of the window's status bar) owned here, so they are
    // declared after it and leave their parent before it goes.
    QWidget Client;
    QPlainTextEdit MemoStatus{&Client};
    QLabel LblTransfer{&Client};
    QProgressBar ProgressBarTransfer{&Client};
    QLabel LblComponent{&Client};
    QProgressBar ProgressBarComponent{&Client};
    QPushButton BtnReadID{&Client};
    QPushButton BtnStart{&Client};
    QPushButton BtnQuit{&Client};
    QLabel StatusPanelCommunication;
    QLabel StatusPanelDeviceID;
    QMenu MenuPort;
    QAction MenuComSetup;
    QMenu MenuMode;
    QAction MenuAuto;
    QAction MenuManual;
    QActionGroup modeGroup_{nullptr};
    QMenu MenuAbout;
    QAction MenuAboutUpdater;
    QTimer Timer;

    TSelectDevice selectDevice_;
    TQtUiDispatcher dispatcher_;
    std::unique_ptr<TSequenceur> sequencer_;
    TProductFiles& product_;  // the sequencer's
    // Made after the window's creation step; freed once the sequencer's thread has ended.
    std::unique_ptr<TAboutBox> aboutBox_;
    std::unique_ptr<TCompSelect> compSelect_;
    std::unique_ptr<TComSetup> comSetup_;

    std::vector<std::string> arguments_;
    std::string programName_;
    // What a ScriptFile or -c= argument named and where it was looked for.
    std::string missingFileLine_;
    int exitStatus_ = 0;
    bool endedAtCreation_ = false;
    bool firstShow_ = true;
    bool silentMode_ = false;
    bool autoStartMode_ = false;
    bool autoStartPending_ = false;
    bool remoteMode_ = false;
    // Unattended with standard error on a terminal: the bars as one line redrawn in place.
    TTerminalProgress terminalProgress_{std::cerr};
    // With "-r=": takes the controller's commands and carries status to it.
    std::unique_ptr<TUpdaterControl> remote_;
    TRunRecording recording_;
};
