// updater-station as a program: the exit status of --rounds, and how it refuses to start.

#include "tests/station/StationFixture.h"

#include <algorithm>

namespace {

using programrun::TBoardProcess;
using programrun::TProgram;
using programrun::TResult;

class StationProgramTest : public StationFixture {
protected:
    // `display`: the DISPLAY the program gets; none when empty.
    TResult Station(const std::vector<std::string>& arguments, const std::string& display = "")
    {
        std::vector<std::string> command{UPDATER_STATION_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!display.empty()) {
            command.insert(command.begin(), "DISPLAY=" + display);
        }
        TProgram program("/usr/bin/env", command, work_.Path(), programrun::rfKEEP);
        return program.Wait();
    }

    TTempFolder work_{"station-work"};
};

TEST_F(StationProgramTest, RoundsEndWithTheStatusOfEveryRun)
{
    TBoardProcess good(BOARDSIM_PROGRAM, LoaderBoard());
    TBoardProcess good2(BOARDSIM_PROGRAM, LoaderBoard());
    TBoardProcess refusing(BOARDSIM_PROGRAM, LoaderBoard({"--error-rate", "1"}));
    ASSERT_TRUE(good.Port() != 0 && good2.Port() != 0 && refusing.Port() != 0);
    const std::string file = (station_.Path() / "Station.ini").string();

    static_cast<void>(Settings("Records=runs.sqlite\n", TcpBay(1, good.Port()) + TcpBay(2, good2.Port())));
    const TResult completed = Station({"-platform", "offscreen", "--start", "--rounds=2", file});
    EXPECT_EQ(completed.status, 0) << completed.err;
    for (const char* line : {"Bay 1 run 1: ", "Bay 1 run 2: ", "Bay 2 run 1: ", "Bay 2 run 2: "}) {
        EXPECT_NE(completed.out.find(std::string(line) + "Program operation completed (device 021CB801000000A2)\n"),
                  std::string::npos)
            << line << "\n"
            << completed.out;
    }
    TProgram records(UPDATER_RECORDS_PROGRAM, {(station_.Path() / "runs.sqlite").string()}, work_.Path());
    const TResult listed = records.Wait();
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 4) << listed.out;  // two runs of each bay

    // A board that refuses stays in its loader with the hand-shake done: one round shows it.
    static_cast<void>(Settings("", TcpBay(1, good.Port()) + TcpBay(2, refusing.Port())));
    const TResult failed = Station({"-platform", "offscreen", "--start", "--rounds=1", file});
    EXPECT_EQ(failed.status, 1) << failed.err;
    // The script that drives the station reads which bay failed, why, and the cause below it.
    EXPECT_NE(failed.out.find("Bay 2 run 1: Unknown command. (device 021CB801000000A2)\n  "), std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("the board answered this record with an error (type 13)"), std::string::npos)
        << failed.out;
}

TEST_F(StationProgramTest, RefusesToStartWithAClearMessage)
{
    static_cast<void>(Settings("", TcpBay(1, 1)));
    const std::string file = (station_.Path() / "Station.ini").string();
    station_.Write("Empty.ini", "[Station]\nProduct=" + product_.Path().string() + "\n");
    const struct {
        std::vector<std::string> arguments;
        std::string display;
        const char* message;
    } cases[] = {
        {{file}, "", "updater-station: no display: start it where a display is set"},
        {{file}, ":4999", "updater-station: no display: start it where a display is set"},
        {{"-platform", "offscreen", (station_.Path() / "Empty.ini").string()}, "", "Empty.ini: no bay"},
        {{"-platform", "offscreen", "--rounds=0", file}, "", "--rounds needs a whole number above 0, not '0'"},
        {{"-platform", "offscreen"}, "", "the station file is missing"},
    };
    for (const auto& c : cases) {
        const TResult result = Station(c.arguments, c.display);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    const TResult version = Station({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("updater-station ")) << version.out;
}

}  // namespace
