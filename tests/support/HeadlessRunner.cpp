/*
 * Runs sequencer scripts without a window, with the test's own thread acting as the Qt
 * user-interface thread. Each constructor makes sure one QCoreApplication exists and makes the Qt
 * dispatcher, then gives Create a link: a TFakeLink, or the real driver aimed at a simulated board
 * started here or at an outside serial device. Create makes a fresh temporary product folder and
 * the sequencer, routes status lines into lines_ and display_, and installs a factory that
 * remembers the test handler it builds. RunScript sets the script and starts the sequencer;
 * WaitForResult then pumps events through RunUntil until the sequencer reports it has finished or
 * time runs out.
 */
#include "tests/support/HeadlessRunner.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>
#include <fstream>

#include "link/ComDriverUpdater.h"
#include "platform/qt/QtUiDispatcher.h"

namespace {

void EnsureApplication()
{
    // An application the test already made, such as a QApplication, is reused. Otherwise one is
    // made once per process, with argc and argv static because QCoreApplication keeps references
    // to them for its whole life.
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "updater-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

std::filesystem::path MakeTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "updater-run-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it is given the string's writable buffer.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

// A port that was free a moment ago, for the link's own UDP endpoint.
std::uint16_t FreeUdpPort()
{
    QUdpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    // Binding port 0 lets the system pick a port. NoProxy keeps the bind local. The probe socket
    // closes on return, so the port is only known to have been free at that moment.
    if (!probe.bind(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free UDP port");
    return probe.localPort();
}

}  // namespace

THeadlessRunner::THeadlessRunner()
{
    EnsureApplication();
    dispatcher_ = std::make_unique<TQtUiDispatcher>();
    auto fake = std::make_unique<TFakeLink>();
    // The raw pointer is kept before ownership moves into the sequencer, and it stays valid as
    // long as sequencer_ does.
    fakeLink_ = fake.get();
    Create(std::move(fake));
}

THeadlessRunner::THeadlessRunner(boardsim::TBoardConfig board)
{
    EnsureApplication();
    // A board asked for the serial transport is started on TCP instead. Port 0 lets the simulator
    // choose a port, which is read back through Port() below.
    if (board.Transport == boardsim::TTransportKind::tkSerial)
        board.Transport = boardsim::TTransportKind::tkTcp;
    board.BindAddress = "127.0.0.1";
    board.Port = 0;
    board_ = std::make_unique<boardsim::TBoardSim>(board);
    std::string error;
    if (!board_->Start(error))
        throw std::runtime_error("simulated board: " + error);
    dispatcher_ = std::make_unique<TQtUiDispatcher>();
    Create(std::make_unique<TComDriverUpdater>(*dispatcher_));
    TProductFiles& product = sequencer_->Product();
    switch (board.Transport) {
    // For a pseudo-terminal only the device path is set. The remote IP and port written below
    // still get set but are not what this transport uses.
    case boardsim::TTransportKind::tkPty: product.SetCOMPort(board_->DevicePath()); break;
    case boardsim::TTransportKind::tkUdp:
        product.SetConType(ctUDP);
        // UDP also needs a local port for the link's own endpoint.
        product.SetLocalPort(FreeUdpPort());
        break;
    default: product.SetConType(ctTCP); break;
    }
    product.SetRemoteIP("127.0.0.1");
    product.SetRemotePort(board_->Port());
}

THeadlessRunner::THeadlessRunner(TSerialDevice device)
{
    EnsureApplication();
    dispatcher_ = std::make_unique<TQtUiDispatcher>();
    Create(std::make_unique<TComDriverUpdater>(*dispatcher_));
    sequencer_->Product().SetConType(ctRS232);
    sequencer_->Product().SetCOMPort(device.Path);
}

void THeadlessRunner::Create(std::unique_ptr<TComLink> link)
{
    folder_ = MakeTemporaryFolder();
    sequencer_ = std::make_unique<TSequenceur>(*dispatcher_, std::move(link), folder_);
    TSequenceurNotifications notifications;
    // Every status line goes into both lists, but ClearStatus empties only display_, so lines_
    // keeps the whole history across runs.
    notifications.StatusLine = [this](const std::string& text) {
        lines_.push_back(text);
        display_.push_back(text);
    };
    notifications.ClearStatus = [this] { display_.clear(); };
    sequencer_->SetNotifications(std::move(notifications));
    // handler_ points at the latest handler the sequencer built and stays null until the factory
    // has been called.
    sequencer_->AppendHandler([this](const THandlerServices& services) {
        auto handler = std::make_unique<TTestHandler>(services);
        handler_ = handler.get();
        return handler;
    });
}

THeadlessRunner::~THeadlessRunner()
{
    // The sequencer goes first because it refers to the dispatcher and owns the link. The board
    // stops next, and the folder is removed last with any error ignored.
    sequencer_.reset();
    dispatcher_.reset();
    board_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path THeadlessRunner::WriteFile(const std::filesystem::path& name, const std::string& text)
{
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    // Written in binary mode, so the text lands byte for byte, and an existing file is
    // overwritten.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

THeadlessRunner::TRunResult THeadlessRunner::RunScript(const std::filesystem::path& script,
                                                       std::chrono::milliseconds timeout)
{
    sequencer_->Product().CommandLineScript = script;
    sequencer_->Start();
    return WaitForResult(timeout);
}

THeadlessRunner::TRunResult THeadlessRunner::WaitForResult(std::chrono::milliseconds timeout)
{
    TRunResult result;
    // The message and cause are taken only from a finished run. Success, Aborted and ExitStatus
    // are read either way, so a timed-out result still shows the sequencer's state as it stood.
    result.Finished = RunUntil([this] { return sequencer_->HasFinished(); }, timeout);
    if (result.Finished) {
        const ::TRunResult taken = sequencer_->TakeResult();
        result.ResultMessage = taken.Message;
        result.Cause = taken.Cause;
    }
    result.Success = sequencer_->Success();
    result.Aborted = sequencer_->Aborted();
    result.ExitStatus = sequencer_->ExitStatus();
    return result;
}

bool THeadlessRunner::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // A condition that already holds returns at once without entering the event loop.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // The timeout is bound to loop as its context, so it is dropped if the loop is gone first. The
    // condition is polled every 1 ms, and the final check means a condition that became true just
    // as time ran out still counts.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    return condition();
}

void THeadlessRunner::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}
