// updater-station: programs many boards at one station (see --help).

#include "tools/ProgramVersion.h"
#include "tools/updater-station/CommandLine.h"
#include "tools/updater-station/StationFile.h"
#include "tools/updater-station/StationWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>

namespace {

bool DisplayUsable(const std::vector<std::string>& arguments)
{
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr
        || std::getenv("QT_QPA_PLATFORM") != nullptr || PlatformNamed(arguments);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (AnswerVersion(argc, argv, "updater-station")) {
        return ExitAllCompleted;
    }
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
    if (!DisplayUsable(arguments)) {
        std::cerr << "updater-station: no display: start it where a display is set (DISPLAY or WAYLAND_DISPLAY),"
                     " or with \"-platform offscreen\" for a station without a screen"
                  << std::endl;
        return ExitBadStart;
    }
    QApplication application(argc, argv);
    TStationWindow window(std::move(settings), options.Rounds);
    QObject::connect(&window, &TStationWindow::Ended, &application, [&application](int status) {
        QTimer::singleShot(0, &application, [&application, status] { application.exit(status); });
    });
    window.show();
    if (options.Start) {
        window.StartAll();
    }
    return application.exec();
}
