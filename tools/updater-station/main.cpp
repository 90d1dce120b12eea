// updater-station: programs many boards at one station (see --help).

#include "tools/ProgramVersion.h"
#include "tools/updater-station/CommandLine.h"
#include "tools/updater-station/StationFile.h"
#include "tools/updater-station/StationWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const NoDisplay =
    "updater-station: no display: start it where a display is set (DISPLAY or WAYLAND_DISPLAY),"
    " or with \"-platform offscreen\" for a station without a screen";

// Filled by OnStartupMessage while QApplication is being built, and written to standard error once
// it stands.
std::vector<std::string> startupMessages;

// A display that is named but cannot be reached makes the toolkit give up while it starts: the
// operator gets its first complaint and the remedy, and a status instead of an abort.
void OnStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Non-fatal messages are only kept. A fatal one then quotes the first of them, or its own text
    // when none came.
    if (type != QtFatalMsg) {
        startupMessages.push_back(text.toStdString());
        return;
    }
    std::cerr << NoDisplay << " (" << (startupMessages.empty() ? text.toStdString() : startupMessages.front()) << ")"
              << std::endl;
    // _Exit ends the process at once, without destructors or atexit handlers, so the operator gets
    // ExitBadStart instead of the toolkit's abort.
    std::_Exit(ExitBadStart);
}

bool DisplayUsable(const std::vector<std::string>& arguments)
{
    // Any of these variables, or a platform named on the command line, lets startup go on. Whether
    // the display can really be reached shows only when QApplication starts.
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr
        || std::getenv("QT_QPA_PLATFORM") != nullptr || PlatformNamed(arguments);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (AnswerVersion(argc, argv, "updater-station")) {
        return ExitAllCompleted;
    }
    // Drops the program name; std::min keeps the range valid when argc is 0.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    TStationOptions options;
    std::string error;
    if (!ParseStationOptions(arguments, options, error)) {
        std::cerr << "updater-station: " << error << std::endl;
        return ExitBadStart;
    }
    if (options.Help) {
        std::cout << StationHelpText();
        return ExitAllCompleted;
    }
    TStationSettings settings;
    if (!LoadStationFile(options.StationFile, settings, error)) {
        std::cerr << "updater-station: " << error << std::endl;
        return ExitBadStart;
    }
    // Only runs with rounds get the default reply timeout; an interactive station keeps what the
    // file set.
    if (options.Rounds > 0) {
        BoundUnattendedRuns(settings);
    }
    if (!DisplayUsable(arguments)) {
        std::cerr << NoDisplay << std::endl;
        return ExitBadStart;
    }
    // The handler is in place only while QApplication starts, and the previous one is restored
    // right after.
    const QtMessageHandler previous = qInstallMessageHandler(OnStartupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    for (const std::string& message : startupMessages) {
        std::cerr << message << std::endl;
    }
    TStationWindow window(std::move(settings), options.Rounds);
    QObject::connect(&window, &TStationWindow::Ended, &application, [&application](int status) {
        // Queued so that exit is called from inside the running event loop; QApplication::exit
        // does nothing when the loop is not running.
        QTimer::singleShot(0, &application, [&application, status] { application.exit(status); });
    });
    window.show();
    if (options.Start) {
        window.StartAll();
    }
    return application.exec();
}
