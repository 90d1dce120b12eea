/*
 * Builds and runs the main window's life outside a run. The constructor lays out the controls
 * under the menu, wires buttons, menus and timer, then reads the command line and loads the
 * product; dialogs are made only when that creation did not end the program. Every message goes
 * through MessageDisplay, which shows a box or, when no box can be shown, writes the text to
 * standard output and to a remote controller. Status lines reach the memo, the run recording and
 * the program's output together. Closing stops the sequencer, and destruction saves the link
 * settings and flushes the recording's last lines.
 */
#include "app/FormMain.h"

#include "app/AnsiText.h"
#include "app/CommandLine.h"
#include "app/DesignScale.h"
#include "app/MainView.h"

#include "link/ComDriverUpdater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

#include <cstdio>
#include <iostream>
#include <system_error>

#include <unistd.h>

namespace {

// Its size is used to cut the prefix off; a value ParseReplyTimeout rejects fails the whole
// command line.
constexpr std::string_view ReplyTimeoutSwitch = "--reply-timeout=";
constexpr int ClientWidth = 528;
// Design sizes at 96 dpi, multiplied by the scale; the client height leaves out the status bar:
// 245 - 19 = 226 before scaling.
constexpr int ClientHeight = 245;
constexpr int StatusBarHeight = 19;
constexpr int DesignFontPixels = 16;
constexpr int MemoFontPixels = 13;
constexpr int BarLabelFontPixels = 12;
// Design width of the device ID panel, used unless the text of a 16-digit identifier needs more.
constexpr int DeviceIDPanelWidth = 198;

// mtCustom, like any value not listed, gives a box without an icon.
QMessageBox::Icon IconOf(TMain::TMsgDlgType kind)
{
    switch (kind) {
    case TMain::mtWarning: return QMessageBox::Warning;
    case TMain::mtError: return QMessageBox::Critical;
    case TMain::mtInformation: return QMessageBox::Information;
    case TMain::mtConfirmation: return QMessageBox::Question;
    case TMain::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// Message texts carry CR LF line ends; a terminal wants LF.
std::string ForTerminal(const std::string& text)
{
    // Every CR is dropped, not only those before LF: "a\r\nb" becomes "a\nb".
    std::string result;
    for (const char c : text) {
        if (c != '\r') {
            result += c;
        }
    }
    return FromAnsi(result).toStdString();
}

}  // namespace

// dispatcher_ is declared before sequencer_, and product_ after it, so both exist when used here;
// product_ refers to the sequencer's own product files.
TMain::TMain(std::vector<std::string> arguments, std::filesystem::path programFolder, std::string programName,
             QWidget* parent)
    : QMainWindow(parent), sequencer_(std::make_unique<TSequenceur>(
                               dispatcher_, std::make_unique<TComDriverUpdater>(dispatcher_), programFolder)),
      product_(sequencer_->Product()), arguments_(std::move(arguments)), programName_(std::move(programName)),
      recording_(programFolder)
{
    // The menu comes before the layout, whose final size hint counts the menu bar; dialogs are
    // made only if FormCreate did not end the program.
    BuildMenu();
    LayOutControls();
    ConnectControls();
    FormCreate();
    if (!endedAtCreation_) {
        CreateDialogs();
    }
}

TMain::~TMain()
{
    // The sequencer's thread ends before the settings are saved; the recording's closing lines
    // still go to the memo and the output.
    sequencer_->Terminate();
    SaveLinkSettings();
    for (const std::string& line : recording_.Finish()) {
        AppendStatusLine(line);
    }
    // The controls are members: take them back before the window deletes its children.
    statusBar()->removeWidget(&StatusPanelCommunication);
    statusBar()->removeWidget(&StatusPanelDeviceID);
    // Takes Client back without deleting it, since it is a member.
    takeCentralWidget();
}

// Sizes in pixels of a 96 dpi screen, grown for a larger font; the window cannot be resized.
// The client area holds the controls above the status bar, below the menu.
void TMain::LayOutControls()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const double s = DesignScale(*this, DesignFontPixels);
    setCentralWidget(&Client);
    // The client height excludes the status bar, which sits below it in the window.
    Client.setFixedSize(Scaled(ClientWidth, s), Scaled(ClientHeight - StatusBarHeight, s));

    MemoStatus.setGeometry(ScaledRect(22, 8, 484, 121, s));
    MemoStatus.setReadOnly(true);
    MemoStatus.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont = MemoStatus.font();
    // The memo uses 13 pixels, or the window font's size when that is larger.
    memoFont.setPixelSize(std::max(MemoFontPixels, QFontInfo(font()).pixelSize()));
    MemoStatus.setFont(memoFont);
    QPalette palette = MemoStatus.palette();
    // The memo's base takes the window colour, so the read-only list looks like part of the form.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    MemoStatus.setPalette(palette);

    LayOutBars(s);

    BtnReadID.setGeometry(ScaledRect(22, 173, 137, 41, s));
    BtnReadID.setText("&Read ID");
    BtnStart.setGeometry(ScaledRect(180, 173, 169, 41, s));
    BtnStart.setText("&START");
    BtnStart.setDefault(true);
    BtnQuit.setGeometry(ScaledRect(369, 173, 137, 41, s));
    BtnQuit.setText("&Quit");
    for (QPushButton* button : {&BtnReadID, &BtnStart, &BtnQuit}) {
        // The filter swallows Enter and Return on these buttons.
        button->installEventFilter(this);
    }

    statusBar()->setSizeGripEnabled(false);
    // The device identifier is shown whole; the link's description gets the rest of the bar.
    StatusPanelDeviceID.setFixedWidth(
        std::max(Scaled(DeviceIDPanelWidth, s),
                 StatusPanelDeviceID.fontMetrics().horizontalAdvance(FromAnsi(DeviceIDPanelText(std::string(16, '0'))))
                     + 2 * StatusPanelDeviceID.fontMetrics().averageCharWidth()));
    StatusPanelCommunication.setMinimumWidth(1);
    // An ignored horizontal policy keeps a long link text from widening the bar;
    // ShowProgressAndLink elides the text to fit.
    StatusPanelCommunication.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(&StatusPanelCommunication, 1);
    statusBar()->addWidget(&StatusPanelDeviceID);
    NameControls({{&MemoStatus, "MemoStatus"},
                  {&LblTransfer, "LblTransfer"},
                  {&ProgressBarTransfer, "ProgressBarTransfer"},
                  {&LblComponent, "LblComponent"},
                  {&ProgressBarComponent, "ProgressBarComponent"},
                  {&BtnReadID, "BtnReadID"},
                  {&BtnStart, "BtnStart"},
                  {&BtnQuit, "BtnQuit"},
                  {&StatusPanelCommunication, "StatusPanelCommunication"},
                  {&StatusPanelDeviceID, "StatusPanelDeviceID"}});
    // The menu is in place, so the size counts its bar.
    setFixedSize(sizeHint());
    // Centres the fixed-size window on the screen's available area.
    move(screen()->availableGeometry().center() - rect().center());
}

// Each bar has its name on its left, in a smaller font so that both fit between the status
// list and the buttons.
void TMain::LayOutBars(double s)
{
    // Each label starts 4 design pixels above its bar: the transfer label at 132 with its 9-pixel
    // bar at 136, the components label at 148 with its bar at 152.
    const struct {
        QLabel& label;
        QProgressBar& bar;
        const char* name;
        const char* tip;
        int top;
        int height;
    } rows[] = {
        {LblTransfer, ProgressBarTransfer, "Current file", "Transfer of the current file", 136, 9},
        {LblComponent, ProgressBarComponent, "Components", "Components of the run", 152, 8},
    };
    QFont labelFont = font();
    labelFont.setPixelSize(Scaled(BarLabelFontPixels, s));
    for (const auto& row : rows) {
        row.label.setFont(labelFont);
        row.label.setText(row.name);
        row.label.setToolTip(row.tip);
        row.label.setGeometry(ScaledRect(22, row.top - 4, 84, 16, s));
        row.label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row.bar.setToolTip(row.tip);
        // Bars hold a percentage, 0 to 100.
        row.bar.setRange(0, 100);
        row.bar.setTextVisible(false);
        row.bar.setGeometry(ScaledRect(110, row.top, 395, row.height, s));
    }
}

void TMain::BuildMenu()
{
    MenuPort.setTitle("&Port");
    MenuComSetup.setText("Setup...");
    MenuPort.addAction(&MenuComSetup);
    menuBar()->addMenu(&MenuPort);

    MenuMode.setTitle("&Mode");
    MenuAuto.setText("&Auto");
    MenuManual.setText("&Manual...");
    for (QAction* item : {&MenuAuto, &MenuManual}) {
        item->setCheckable(true);
        // The group makes Auto and Manual exclusive.
        modeGroup_.addAction(item);
        MenuMode.addAction(item);
    }
    // Auto is the mode at start; FormFirstShow confirms it to the sequencer.
    MenuAuto.setChecked(true);
    menuBar()->addMenu(&MenuMode);

    MenuAbout.setTitle("&About");
    MenuAbout.addAction(&MenuAboutUpdater);
    menuBar()->addMenu(&MenuAbout);
}

void TMain::ConnectControls()
{
    connect(&BtnStart, &QPushButton::clicked, this, &TMain::BtnStartClick);
    connect(&BtnReadID, &QPushButton::clicked, this, &TMain::BtnReadIDClick);
    connect(&BtnQuit, &QPushButton::clicked, this, &TMain::BtnQuitClick);
    connect(&MenuComSetup, &QAction::triggered, this, &TMain::MenuComSetupClick);
    connect(&MenuAuto, &QAction::triggered, this, &TMain::MenuAutoClick);
    connect(&MenuManual, &QAction::triggered, this, &TMain::MenuManualClick);
    connect(&MenuAboutUpdater, &QAction::triggered, this, &TMain::MenuAboutUpdaterClick);
    Timer.setInterval(TimerInterval);
    // The timer polls the sequencer but is started only once FormCreate has loaded the product.
    connect(&Timer, &QTimer::timeout, this, &TMain::TimerTimer);
}

void TMain::FormCreate()
{
    exitStatus_ = 0;
    firstShow_ = true;
    silentMode_ = autoStartMode_ = remoteMode_ = false;
    ClearStatus();

    // Lines the product files report go to the status list like the sequencer's.
    product_.OnStatusLine = [this](const std::string& text) { AppendStatusLine(text); };
    sequencer_->SetDeviceTypeChooser(&selectDevice_);
    // Interactively a sync retry does not stop the run; AutoStart reconnects with true.
    ConnectNotifications(false);

    const bool parsed = ParseCommandLine();
    // The one-line progress is drawn only in silent mode with standard error on a terminal.
    terminalProgress_.SetTerminal(silentMode_ && ::isatty(STDERR_FILENO) == 1);
    if (!parsed) {
        // A remote channel that cannot be opened ended the creation already, without a word.
        if (!endedAtCreation_) {
            const std::string usage = UsageMessage(programName_);
            // When a named file was not found its line comes before the usage text.
            MessageDisplay(missingFileLine_.empty() ? usage : missingFileLine_ + "\r\n" + usage, mtError,
                           QMessageBox::Ok);
            EndAtCreation(ExitBadCommandLine);
        }
        return;
    }
    if (!sequencer_->LoadProduct()) {
        std::string message = sequencer_->ResultMessage();
        const std::string hint = InstalledProgramHint(product_.ProgramFolder());
        // The installation hint is added only to an "Invalid installation." message, and only when
        // there is one.
        if (message.starts_with("Invalid installation.") && !hint.empty()) {
            message += "\r\n" + hint;
        }
        MessageDisplay(message, mtError, QMessageBox::Ok);
        EndAtCreation(ExitBadProduct);
        return;
    }
    // Records are opened only for a product that loaded.
    OpenRunRecords();
    // Read ID runs the product's identification script, which a script of the command line
    // would not be. A folder of that name is no script.
    std::error_code code;
    // The error_code overload does not throw: a path that cannot be checked hides the button.
    BtnReadID.setVisible(product_.CommandLineScript.empty()
                         && std::filesystem::is_regular_file(product_.ReadIDScript(), code));
    const QString productName = FromAnsi(product_.Product().ProductName);
    setWindowTitle(productName);
    QApplication::setApplicationDisplayName(productName);
    MenuAboutUpdater.setText("About " + productName);
    // Polling begins only after the product is known.
    Timer.start();
}

// After the window: the about box, the component selection, the communication setup.
void TMain::CreateDialogs()
{
    // Parented to the window for placement, owned by the unique pointers.
    aboutBox_ = std::make_unique<TAboutBox>(this);
    compSelect_ = std::make_unique<TCompSelect>(this);
    comSetup_ = std::make_unique<TComSetup>(this);
    comSetup_->OnError = [this](const std::string& text) { MessageDisplay(text, mtError, QMessageBox::Ok); };
}

void TMain::ConnectNotifications(bool stopOnSyncRetry)
{
    TSequenceurNotifications notifications;
    notifications.StatusLine = [this](const std::string& text) { AppendStatusLine(text); };
    notifications.ClearStatus = [this] {
        // Clearing the status marks the start of a run, so a record opens here.
        ClearStatus();
        RecordRunStart();
    };
    if (stopOnSyncRetry) {
        // Only when asked: a retry stops the run instead of waiting for the board.
        notifications.SyncRetry = [this] { sequencer_->Stop(); };
    }
    sequencer_->SetNotifications(std::move(notifications));
}

// A later "-r=" replaces the channel of an earlier one.
bool TMain::OpenRemoteControl(std::string_view indexText)
{
    const auto index = ParseRemoteIndex(indexText);
    if (!index) {
        return false;
    }
    // The old channel goes first and remote mode stays off until the new one starts, so a failed
    // start leaves no half-open channel.
    remote_.reset();
    remoteMode_ = false;
    remote_ = std::make_unique<TUpdaterControl>(dispatcher_);
    // Only the command's type is used; its other fields are ignored.
    remote_->OnCommand = [this](TUpdaterControl&, std::uint8_t type, std::uint16_t,
                                const std::array<std::uint8_t, 255>&, std::uint8_t) { RemoteCommand(type); };
    remote_->Index = *index;
    remote_->SetRole(true);
    // Without the controller's slot now, status is dropped for good; the controller makes
    // its slot before it starts the program.
    [[maybe_unused]] const bool statusOpen = remote_->OpenStatus();
    if (!remote_->Start()) {
        std::cerr << remote_->LastError() << std::endl;
        // Ending here makes FormCreate skip the usage message.
        EndAtCreation(ExitNoRemoteSlot);
        return false;
    }
    remoteMode_ = true;
    return true;
}

bool TMain::ParseCommandLine()
{
    // Parsing stops at the first bad argument.
    for (const std::string& argument : arguments_) {
        if (!ParseArgument(argument)) {
            return false;
        }
    }
    return true;
}

bool TMain::ParseArgument(const std::string& argument)
{
    // The recording takes its own switches before any other check.
    if (recording_.TakeArgument(argument)) {
        return true;
    }
    if (argument == "-s") {
        silentMode_ = true;
        return true;
    }
    if (argument == "-x") {
        autoStartMode_ = true;
        return true;
    }
    if (argument.starts_with("-r=")) {
        return OpenRemoteControl(std::string_view(argument).substr(3));
    }
    if (argument.starts_with(ReplyTimeoutSwitch)) {
        // The parsed value is stored even when empty; an empty one fails the command line.
        product_.CommandLineReplyTimeout = ParseReplyTimeout(
            std::string_view(argument).substr(ReplyTimeoutSwitch.size()));
        return product_.CommandLineReplyTimeout.has_value();
    }
    std::error_code code;
    // On error the current path is empty and relative names resolve against nothing.
    const auto current = std::filesystem::current_path(code);
    if (argument.starts_with("-c=")) {
        const std::string_view name = std::string_view(argument).substr(3);
        const auto file = ResolveArgumentPath(name, current);
        if (file) {
            product_.ConfigFile = *file;
        } else {
            missingFileLine_ = MissingFileLine(name, true, current);
        }
        return file.has_value();
    }
    // Any other argument names a script; a later one replaces an earlier one.
    const auto file = ResolveArgumentPath(argument, current);
    if (file) {
        product_.CommandLineScript = *file;
    } else {
        missingFileLine_ = MissingFileLine(argument, false, current);
    }
    return file.has_value();
}

void TMain::EndAtCreation(int status)
{
    exitStatus_ = status;
    endedAtCreation_ = true;
}

QMessageBox::StandardButton TMain::MessageDisplay(const std::string& text, TMsgDlgType kind,
                                                  QMessageBox::StandardButtons buttons, const std::string& detail)
{
    // Off screen nobody could answer a box; whoever started the program reads its output
    // instead, beside the status lines.
    if (!ShowsBoxes()) {
        // A silent remote run also sends the text to its controller.
        if (silentMode_ && remoteMode_) {
            remote_->SendMessageText(text);
        }
        // The progress line on standard error is cleared first so the text does not land in it.
        terminalProgress_.Clear();
        std::cout << ForTerminal(text) << std::endl;
        return QMessageBox::Ok;
    }
    // The desktop offers one sound for every kind of box.
    QApplication::beep();
    QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), FromAnsi(MessageBoxText(text)), buttons,
                    isVisible() ? this : nullptr);
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty()) {
        box.setDetailedText(FromAnsi(detail));
    }
    // The usage text lines up its lines with tabs: they must not be wrapped.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) {
        label->setWordWrap(false);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Off screen nobody could answer a box; whoever started the program reads its output
// instead, beside the status lines.
bool TMain::ShowsBoxes() const
{
    // True only when not silent and not on Qt's offscreen platform.
    return !silentMode_ && QGuiApplication::platformName() != "offscreen";
}

void TMain::AppendStatusLine(const std::string& text)
{
    MemoStatus.appendPlainText(FromAnsi(text));
    recording_.StatusLine(text);
    // Each line goes to the memo, the run record and the output, in that order.
    WriteOutputLine(text);
}

void TMain::WriteOutputLine(const std::string& text)
{
    if (remoteMode_) {
        remote_->SendMessageText(text);
    }
    terminalProgress_.Clear();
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
        // The first show builds the component list and the about box; the link setup is reloaded
        // on every show.
        FormFirstShow();
    }
    LoadSetupDialog();
}

bool TMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Swallowing both press and release keeps a focused button from being pressed; other
            // keys pass on.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMain::closeEvent(QCloseEvent* event)
{
    Timer.stop();
    terminalProgress_.Clear();
    // A running run is stopped before the thread is ended.
    if (sequencer_->IsRunning()) {
        sequencer_->Stop();
    }
    sequencer_->Terminate();
    if (recording_.RunOpen()) {
        // A record still open is closed as interrupted when the sequencer had not finished.
        RecordRunEnd(sequencer_->ResultMessage(), !sequencer_->HasFinished());
    }
    QMainWindow::closeEvent(event);
}

void TMain::SaveLinkSettings()
{
    std::string error;
    if (!product_.SaveLinkSettings(error)) {
        // Also called from the destructor, where a failure still shows a box or writes to standard
        // output.
        MessageDisplay(error, mtError, QMessageBox::Ok);
    }
}
