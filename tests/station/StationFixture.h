#pragma once

// A station on the demo product in a folder of its own, with slots that meet nobody else's,
// and the window's real event loop run until a condition holds.

#include "tests/app/ProgramRun.h"
#include "tests/app/TestApplication.h"
#include "tests/remote/RuntimeFolder.h"
#include "tests/support/TempFolder.h"
#include "tools/updater-station/StationFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Boards that wait in their own loader, as after a run or when powered on with ENTER held: the
// run reaches them by polling, while a running application must answer its first question
// within 50 ms, which a busy test machine does not always give it.
inline std::vector<std::string> LoaderBoard(std::vector<std::string> faults = {})
{
    faults.insert(faults.begin(), {"--mode", "loader"});
    return faults;
}

class StationFixture : public ::testing::Test {
protected:
    StationFixture()
    {
        EnsureTestApplication();
        programrun::CopyDemoProduct(std::filesystem::path(UPDATER_BINARY_DIR) / "examples" / "demo-product",
                                    product_.Path(), UPDATER_PROGRAM);
    }

    // "[Station]" with the product and `station` (more keys), then `bays`.
    TStationSettings Settings(const std::string& station, const std::string& bays)
    {
        station_.Write("Station.ini", "[Station]\nProduct=" + product_.Path().string() + "\n" + station + bays);
        TStationSettings settings;
        std::string error;
        EXPECT_TRUE(LoadStationFile(station_.Path() / "Station.ini", settings, error)) << error;
        return settings;
    }

    // A bay on a board at `port` of the loopback address, through a link settings file.
    std::string TcpBay(int number, int port)
    {
        const std::string config = "bay" + std::to_string(number) + ".ini";
        station_.Write(config, programrun::TcpSettings(port));
        return "[Bay" + std::to_string(number) + "]\nName=Bay " + std::to_string(number) + "\nConfig=" + config + "\n";
    }

    static bool RunUntil(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.hasExpired(std::chrono::milliseconds(programrun::HangLimit).count() * 2)) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    TRuntimeFolder runtime_;
    TTempFolder product_{"station-product"};
    TTempFolder station_{"station"};
};
