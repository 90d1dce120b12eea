#include "app/FormMain.h"

#include "app/AnsiText.h"
#include "app/CommandLine.h"

#include "link/ComDriverUpdater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

#include <cstdio>
#include <iostream>
#include <system_error>

namespace {

constexpr int ClientWidth = 528;
constexpr int ClientHeight = 245;
constexpr int StatusBarHeight = 19;
constexpr int CommunicationPanelWidth = 330;

QMessageBox::Icon IconOf(TMain::TMsgDlgType kind)
{
    switch (kind) {
    case TMain::mtWarning:
        return QMessageBox::Warning;
    case TMain::mtError:
        return QMessageBox::Critical;
    case TMain::mtInformation:
        return QMessageBox::Information;
    case TMain::mtConfirmation:
        return QMessageBox::Question;
    case TMain::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Message texts carry CR LF line ends; a terminal wants LF.
std::string ForTerminal(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (c != '\r') {
            result += c;
        }
    }
    return FromAnsi(result).toStdString();
}

}  // namespace

TMain::TMain(std::vector<std::string> arguments, std::filesystem::path programFolder,
             std::string programName, QWidget* parent)
    : QMainWindow(parent),
      sequencer_(std::make_unique<TSequenceur>(
          dispatcher_, std::make_unique<TComDriverUpdater>(dispatcher_), programFolder)),
      product_(sequencer_->Product()),
      arguments_(std::move(arguments)),
      programName_(std::move(programName))
{
    LayOutControls();
    BuildMenu();
    ConnectControls();
    FormCreate();
}

TMain::~TMain()
{
    sequencer_->Terminate();
    SaveLinkSettings();
    // The controls are members: take them back before the window deletes its children.
    statusBar()->removeWidget(&StatusPanelCommunication);
    statusBar()->removeWidget(&StatusPanelDeviceID);
    takeCentralWidget();
}

// Sizes in pixels of a 96 dpi screen; the window cannot be resized.
void TMain::LayOutControls()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setCentralWidget(&Client);
    Client.setFixedSize(ClientWidth, ClientHeight - StatusBarHeight);

    MemoStatus.setGeometry(22, 8, 484, 121);
    MemoStatus.setReadOnly(true);
    MemoStatus.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = MemoStatus.palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    MemoStatus.setPalette(palette);

    for (QProgressBar* bar : {&ProgressBarTransfer, &ProgressBarComponent}) {
        bar->setRange(0, 100);
        bar->setTextVisible(false);
    }
    ProgressBarTransfer.setGeometry(24, 136, 481, 9);
    ProgressBarComponent.setGeometry(24, 152, 481, 8);

    BtnReadID.setGeometry(22, 173, 137, 41);
    BtnReadID.setText("&Read ID");
    BtnStart.setGeometry(180, 173, 169, 41);
    BtnStart.setText("&START");
    BtnStart.setDefault(true);
    BtnQuit.setGeometry(369, 173, 137, 41);
    BtnQuit.setText("&Quit");

    statusBar()->setSizeGripEnabled(false);
    // The device identifier takes the rest of the bar.
    StatusPanelCommunication.setFixedWidth(CommunicationPanelWidth);
    statusBar()->addWidget(&StatusPanelCommunication);
    statusBar()->addWidget(&StatusPanelDeviceID, 1);
    setFixedSize(sizeHint());
    move(screen()->availableGeometry().center() - rect().center());
}

void TMain::BuildMenu()
{
    MenuMode.setTitle("&Mode");
    MenuAuto.setText("&Auto");
    MenuManual.setText("&Manual...");
    for (QAction* item : {&MenuAuto, &MenuManual}) {
        item->setCheckable(true);
        modeGroup_.addAction(item);
        MenuMode.addAction(item);
    }
    MenuAuto.setChecked(true);
    menuBar()->addMenu(&MenuMode);
}

void TMain::ConnectControls()
{
    connect(&BtnStart, &QPushButton::clicked, this, &TMain::BtnStartClick);
    connect(&BtnReadID, &QPushButton::clicked, this, &TMain::BtnReadIDClick);
    connect(&BtnQuit, &QPushButton::clicked, this, &TMain::BtnQuitClick);
    connect(&MenuAuto, &QAction::triggered, this, &TMain::MenuAutoClick);
    connect(&MenuManual, &QAction::triggered, this, &TMain::MenuManualClick);
    Timer.setInterval(TimerInterval);
    connect(&Timer, &QTimer::timeout, this, &TMain::TimerTimer);
}

void TMain::FormCreate()
{
    exitStatus_ = 0;
    firstShow_ = true;
    silentMode_ = autoStartMode_ = remoteMode_ = false;
    ClearStatus();

    product_.OnStatusLine = [this](const std::string& text) { AppendStatusLine(text); };
    sequencer_->SetDeviceTypeChooser(&selectDevice_);
    ConnectNotifications(false);

    if (!ParseCommandLine()) {
        MessageDisplay(UsageMessage(programName_), mtError, QMessageBox::Ok);
        EndAtCreation(ExitBadCommandLine);
        return;
    }
    if (!sequencer_->LoadProduct()) {
        MessageDisplay(sequencer_->ResultMessage(), mtError, QMessageBox::Ok);
        EndAtCreation(ExitBadProduct);
        return;
    }
    // Read ID runs the product's identification script, which a script of the command line
    // would not be. A folder of that name is no script.
    std::error_code code;
    BtnReadID.setVisible(product_.CommandLineScript.empty()
                         && std::filesystem::is_regular_file(product_.ReadIDScript(), code));
    const QString productName = FromAnsi(product_.Product().ProductName);
    setWindowTitle(productName);
    QApplication::setApplicationDisplayName(productName);
    Timer.start();
}

void TMain::ConnectNotifications(bool stopOnSyncRetry)
{
    TSequenceurNotifications notifications;
    notifications.StatusLine = [this](const std::string& text) { AppendStatusLine(text); };
    notifications.ClearStatus = [this] { ClearStatus(); };
    if (stopOnSyncRetry) {
        notifications.SyncRetry = [this] { sequencer_->Stop(); };
    }
    sequencer_->SetNotifications(std::move(notifications));
}

bool TMain::ParseCommandLine()
{
    for (const std::string& argument : arguments_) {
        if (!ParseArgument(argument)) {
            return false;
        }
    }
    return true;
}

bool TMain::ParseArgument(const std::string& argument)
{
    if (argument == "-s") {
        silentMode_ = true;
        return true;
    }
    if (argument == "-x") {
        autoStartMode_ = true;
        return true;
    }
    if (argument.starts_with("-r=")) {
        remoteIndex_ = ParseRemoteIndex(std::string_view(argument).substr(3));
        return remoteIndex_.has_value();
    }
    std::error_code code;
    const auto current = std::filesystem::current_path(code);
    if (argument.starts_with("-c=")) {
        const auto file = ResolveArgumentPath(std::string_view(argument).substr(3), current);
        if (file) {
            product_.ConfigFile = *file;
        }
        return file.has_value();
    }
    const auto file = ResolveArgumentPath(argument, current);
    if (file) {
        product_.CommandLineScript = *file;
    }
    return file.has_value();
}

void TMain::EndAtCreation(int status)
{
    exitStatus_ = status;
    endedAtCreation_ = true;
}

QMessageBox::StandardButton TMain::MessageDisplay(const std::string& text, TMsgDlgType kind,
                                                  QMessageBox::StandardButtons buttons)
{
    if (!ShowsBoxes()) {
        std::cout << ForTerminal(text) << std::endl;
        return QMessageBox::Ok;
    }
    QApplication::beep();
    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), FromAnsi(text),
                    buttons, isVisible() ? this : nullptr);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Off screen nobody could answer a box; whoever started the program reads its output
// instead, beside the status lines.
bool TMain::ShowsBoxes() const
{
    return !silentMode_ && QGuiApplication::platformName() != "offscreen";
}

void TMain::AppendStatusLine(const std::string& text)
{
    MemoStatus.appendPlainText(FromAnsi(text));
    std::cout << ForTerminal(text) << std::endl;
}

void TMain::ClearStatus()
{
    MemoStatus.clear();
}

void TMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (firstShow_) {
        firstShow_ = false;
        FormFirstShow();
    }
}

void TMain::closeEvent(QCloseEvent* event)
{
    Timer.stop();
    if (sequencer_->IsRunning()) {
        sequencer_->Stop();
    }
    sequencer_->Terminate();
    QMainWindow::closeEvent(event);
}

void TMain::SaveLinkSettings()
{
    std::string error;
    if (!product_.SaveLinkSettings(error)) {
        MessageDisplay(error, mtError, QMessageBox::Ok);
    }
}
