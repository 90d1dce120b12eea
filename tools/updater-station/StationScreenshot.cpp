// Takes the picture of the station window for the documentation: every bay started, taken once
// each has ended its first run. Usage: station_screenshot STATIONFILE OUTPUT.png

#include "tools/updater-station/Bay.h"
#include "tools/updater-station/StationFile.h"
#include "tools/updater-station/StationWindow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr qint64 RunDeadlineMs = 120000;

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: station_screenshot STATIONFILE OUTPUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    TStationSettings settings;
    std::string error;
    if (!LoadStationFile(argv[1], settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // Zero rounds: OnRunFinished returns early, so no bay is restarted and Ended is never emitted
    // here.
    TStationWindow window(std::move(settings), 0);
    int ended = 0;
    for (TBay* bay : window.Bays()) {
        // Counts every finished run, whatever its result code.
        QObject::connect(bay, &TBay::RunFinished, [&ended] { ++ended; });
    }
    window.show();
    window.StartAll();
    QElapsedTimer clock;
    clock.start();
    while (ended < static_cast<int>(window.Bays().size()) && clock.elapsed() < RunDeadlineMs) {
        // Sleeps until an event arrives or 50 ms pass, so the wait neither spins nor overshoots
        // RunDeadlineMs by much.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // One more pass lets the cards' last updates be painted before the grab.
    QApplication::processEvents();
    const bool saved = window.grab().save(argv[2]);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", argv[2]);
    // Returns 1 when the picture could not be written or the deadline came before every bay had
    // ended.
    return saved && ended == static_cast<int>(window.Bays().size()) ? 0 : 1;
}
