// The station window driving real updaters against simulated boards, on pseudo-terminals and
// TCP: what each bay's card shows, the counters, the records, and program on connect.

#include "remote/MailSlot.h"
#include "remote/RemoteRecords.h"
#include "tests/station/StationFixture.h"
#include "tests/support/SerialBoard.h"
#include "tools/updater-station/Bay.h"
#include "tools/updater-station/BayCard.h"
#include "tools/updater-station/StationWindow.h"

#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using programrun::TBoardProcess;

// True when no bay is running, and so also for a bay that has not started yet. That is why the
// waits below pair it with a run count.
bool Idle(const TStationWindow& window)
{
    return std::none_of(window.Bays().begin(), window.Bays().end(), [](const TBay* bay) { return bay->Running(); });
}

// Adds per-bay counts of finished runs to the station fixture.
class StationWindowTest : public StationFixture {
protected:
    // Each run of each bay, in the order they ended.
    void Count(const TStationWindow& window)
    {
        // Must be called before any bay starts, or runs that end earlier are not counted. The
        // connections have no context object, so they last as long as each bay.
        for (std::size_t i = 0; i < window.Bays().size(); ++i) {
            QObject::connect(window.Bays()[i], &TBay::RunFinished, [this, i](int) { ++runs_[i]; });
        }
    }

    // Maps bay index to finished runs. runs_.size() counts bays that finished at least once, but
    // runs_[i] in a wait inserts a zero entry for bay i.
    std::map<std::size_t, int> runs_;
};

TEST_F(StationWindowTest, FourBaysRunTogetherAndOneBadBoardFailsAlone)
{
    fs::create_directories(station_.Path() / "dev1");
    fs::create_directories(station_.Path() / "dev2");
    // Held through a pointer so the board, and with it its device, can be destroyed in the middle
    // of a run further down.
    auto serial1 = std::make_unique<TSerialBoard>(station_.Path() / "dev1", BOARDSIM_PROGRAM,
                                                  std::vector<std::string>{});
    TSerialBoard serial2(station_.Path() / "dev2", BOARDSIM_PROGRAM, LoaderBoard());
    ASSERT_TRUE(serial1->Ready() && serial2.Ready()) << serial1->Output() << serial2.Output();
    TBoardProcess tcp3(BOARDSIM_PROGRAM, LoaderBoard());
    // An error rate of 1 makes this board answer records with an error, which is the cause bay 4
    // is expected to report.
    TBoardProcess refusing(BOARDSIM_PROGRAM, LoaderBoard({"--error-rate", "1"}));
    ASSERT_TRUE(tcp3.Port() != 0 && refusing.Port() != 0);
    // ReplyTimeout=2 is the wait that appears as "Waited 2.0 s" when the first device vanishes.
    // Records names the database that the records tool exports at the end.
    const TStationSettings settings = Settings("Records=runs.sqlite\nReplyTimeout=2\n",
                                               "[Bay1]\nName=Serial 1\nDevice=" + serial1->ToolEnd()
                                                   + "\n[Bay2]\nName=Serial 2\nDevice=" + serial2.ToolEnd() + "\n"
                                                   + TcpBay(3, tcp3.Port()) + TcpBay(4, refusing.Port()));
    TStationWindow window(settings, 0);
    window.show();
    Count(window);

    window.StartAll();
    // Waits until each of the four bays has finished once and none is still running.
    ASSERT_TRUE(RunUntil([&] { return runs_.size() == 4 && Idle(window); }));
    // Bays 0 to 2 are the three boards that answer correctly.
    for (std::size_t i = 0; i < 3; ++i) {
        const TBayView& view = window.Bays()[i]->View();
        EXPECT_EQ(view.State, TBayState::bsCompleted) << view.Name << ": " << view.ResultText << " / " << view.Cause;
        EXPECT_EQ(view.ResultText, "Program operation completed");
        EXPECT_EQ(view.DeviceId, "021CB801000000A2");
    }
    const TBayView& refused = window.Bays()[3]->View();
    EXPECT_EQ(refused.State, TBayState::bsFailed);
    EXPECT_EQ(refused.ResultText, "Unknown command.");
    EXPECT_NE(refused.Cause.find("BootExt.hex:1: the board answered this record with an error"), std::string::npos)
        << refused.Cause;
    // The card shows the result text, then the cause on a second line.
    const QString shown = window.Cards()[3]->ResultLabel()->text();
    EXPECT_EQ(shown.toStdString(), refused.ResultText + "\n" + refused.Cause);
    // A failed card and a completed card are styled with different colors.
    EXPECT_TRUE(window.Cards()[3]->ResultLabel()->styleSheet().contains("#c62828"));
    EXPECT_TRUE(window.Cards()[0]->ResultLabel()->styleSheet().contains("#2e7d32"));
    EXPECT_EQ(window.CompletedRuns(), 3);
    EXPECT_EQ(window.FailedRuns(), 1);

    // The first bay's device goes away in the middle of its run: that bay fails and says why.
    window.Bays()[0]->Start();
    // Waits for the first progress bar to move, so the device is removed during programming. If
    // the run ended before that, the next assertion reports its result.
    ASSERT_TRUE(RunUntil([&] { return window.Bays()[0]->View().Bars[0] > 0 || !window.Bays()[0]->Running(); }));
    ASSERT_TRUE(window.Bays()[0]->Running()) << window.Bays()[0]->View().ResultText;
    serial1.reset();
    // runs_[0] reaching 2 means the interrupted run has ended.
    ASSERT_TRUE(RunUntil([&] { return runs_[0] == 2 && Idle(window); }));
    const TBayView& vanished = window.Bays()[0]->View();
    EXPECT_EQ(vanished.State, TBayState::bsFailed);
    EXPECT_EQ(vanished.ResultText, "No answer from the board.");
    EXPECT_TRUE(vanished.Cause.starts_with("Waited 2.0 s for the board after")) << vanished.Cause;

    // Plugged in again, it programs the next board.
    serial1 = std::make_unique<TSerialBoard>(station_.Path() / "dev1", BOARDSIM_PROGRAM, LoaderBoard());
    ASSERT_TRUE(serial1->Ready());
    window.Bays()[0]->Start();
    ASSERT_TRUE(RunUntil([&] { return runs_[0] == 3 && Idle(window); }));
    EXPECT_EQ(window.Bays()[0]->View().State, TBayState::bsCompleted) << window.Bays()[0]->View().ResultText;
    // The counters accumulate across runs: 3 completed plus the rerun make 4, and 1 failure plus
    // the vanished device make 2.
    EXPECT_EQ(window.CompletedRuns(), 4);
    EXPECT_EQ(window.FailedRuns(), 2);

    // Every run left one record, as the records tool reads them back.
    TTempFolder work("station-records");
    // The records tool runs in its own empty folder and exports every record as one JSON object
    // per line.
    programrun::TProgram records(UPDATER_RECORDS_PROGRAM, {settings.Records, "export", "jsonl"}, work.Path());
    const programrun::TResult exported = records.Wait();
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::set<QString> ids;
    int lines = 0;
    int completed = 0;
    std::istringstream in(exported.out);
    // lines is incremented after each line read, so it ends up as the number of lines.
    for (std::string line; std::getline(in, line); ++lines) {
        const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        ids.insert(record.value("run_id").toString());
        completed += record.value("outcome").toString() == "completed" ? 1 : 0;
    }
    // Six runs took place: four from StartAll, the interrupted one and the rerun, and four of them
    // completed. Unique run ids show each run has its own record.
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(ids.size(), 6U);
    EXPECT_EQ(completed, 4);
}

TEST_F(StationWindowTest, BaysTakeTheFirstIndexesNobodyElseHolds)
{
    // Another controller holds index 0; a stray updater holds the control slot of index 1.
    TMailSlot otherStatus;
    otherStatus.SetReadName(StatusSlotName(0));
    TMailSlot strayControl;
    strayControl.SetReadName(ControlSlotName(1));
    // Both slots are opened before the window exists, so indexes 0 and 1 are already taken when
    // the bays pick theirs.
    ASSERT_TRUE(otherStatus.OpenRead() && strayControl.OpenRead());
    TBoardProcess board1(BOARDSIM_PROGRAM, LoaderBoard());
    TBoardProcess board2(BOARDSIM_PROGRAM, LoaderBoard());
    TStationWindow window(Settings("", TcpBay(1, board1.Port()) + TcpBay(2, board2.Port())), 0);
    Count(window);

    window.StartAll();
    ASSERT_TRUE(RunUntil([&] { return runs_.size() == 2 && Idle(window); }));
    std::set<int> indexes;
    for (const TBay* bay : window.Bays()) {
        EXPECT_EQ(bay->View().State, TBayState::bsCompleted) << bay->View().ResultText;
        indexes.insert(bay->View().Index);
    }
    // Index 0 is skipped because its status slot is held, index 1 because its control slot is
    // held, so the two bays get indexes 2 and 3.
    EXPECT_EQ(indexes, (std::set<int>{2, 3}));
    EXPECT_EQ(runs_, (std::map<std::size_t, int>{{0, 1}, {1, 1}}));  // a taken index is no run
}

TEST_F(StationWindowTest, ABayThatCannotRunSaysWhyAndStaysUsable)
{
    TBoardProcess board(BOARDSIM_PROGRAM, LoaderBoard());
    const std::string missingDevice = (station_.Path() / "no-device").string();
    // Bay 2 names a device path that was never created.
    TStationWindow window(Settings("", TcpBay(1, board.Port()) + "[Bay2]\nDevice=" + missingDevice + "\n"), 0);
    Count(window);
    const fs::path updater = product_.Path() / "updater";
    // With the updater removed from the product folder, bay 1 cannot launch. Bay 2 still reports
    // its missing device, so that check comes first for it.
    fs::remove(updater);

    window.StartAll();
    ASSERT_TRUE(RunUntil([&] { return runs_.size() == 2 && Idle(window); }));
    EXPECT_EQ(window.Bays()[0]->View().State, TBayState::bsFailed);
    EXPECT_EQ(window.Bays()[0]->View().ResultText, "cannot start " + updater.string() + ": No such file or directory");
    EXPECT_EQ(window.Bays()[1]->View().ResultText,
              "the device " + missingDevice + " is not there: No such file or directory");
    EXPECT_EQ(window.FailedRuns(), 2);

    // Putting the updater back lets the same bay run again without a new window.
    fs::create_symlink(UPDATER_PROGRAM, updater);
    window.Bays()[0]->Start();
    ASSERT_TRUE(RunUntil([&] { return runs_[0] == 2 && Idle(window); }));
    EXPECT_EQ(window.Bays()[0]->View().State, TBayState::bsCompleted) << window.Bays()[0]->View().ResultText;
}

TEST_F(StationWindowTest, ProgramOnConnectStartsOncePerAppearance)
{
    const fs::path dev = station_.Path() / "dev";
    fs::create_directories(dev);
    const TStationSettings settings = Settings("ProgramOnConnect=1\n",
                                               "[Bay1]\nName=Plug\nDevice=" + (dev / "tool-end").string() + "\n");
    TStationWindow window(settings, 0);
    window.show();
    Count(window);
    TBay& bay = *window.Bays()[0];
    EXPECT_TRUE(bay.View().Waiting);
    EXPECT_FALSE(bay.Running());

    auto board = std::make_unique<TSerialBoard>(dev, BOARDSIM_PROGRAM, LoaderBoard());
    ASSERT_TRUE(board->Ready());
    ASSERT_TRUE(RunUntil([&] { return runs_[0] == 1 && !bay.Running(); }));
    EXPECT_EQ(bay.View().State, TBayState::bsCompleted) << bay.View().ResultText;

    // Something else changes in the folder while the same device stays: no second run.
    QFileSystemWatcher probe({QString::fromStdString(dev.string())});
    bool probed = false;
    QObject::connect(&probe, &QFileSystemWatcher::directoryChanged, [&] { probed = true; });
    // Writes one byte to a new file, which changes the folder while tool-end stays.
    std::ofstream(dev / "other").put('x');
    ASSERT_TRUE(RunUntil([&] { return probed; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bay.Running());
    EXPECT_EQ(runs_[0], 1);

    board.reset();
    // Waits until the device end is gone, so that the next board counts as a new appearance.
    ASSERT_TRUE(RunUntil([&] { return !fs::exists(dev / "tool-end"); }));
    board = std::make_unique<TSerialBoard>(dev, BOARDSIM_PROGRAM, LoaderBoard());
    ASSERT_TRUE(board->Ready());
    ASSERT_TRUE(RunUntil([&] { return runs_[0] == 2 && !bay.Running(); }));
    EXPECT_EQ(bay.View().State, TBayState::bsCompleted) << bay.View().ResultText;

    // Stopped by hand, the bay no longer waits for a device.
    bay.Stop();
    EXPECT_FALSE(bay.View().Waiting);
}

// Checks 1, 8 and 32 bays at a small and a large window size: every card keeps at least its
// minimum width and no two cards overlap. 32 cards means 496 pairs.
TEST_F(StationWindowTest, CardsNeverOverlapFromOneToThirtyTwoBays)
{
    for (const int count : {1, 8, 32}) {
        std::string bays;
        for (int i = 1; i <= count; ++i) {
            // The bays are never started, so the port they name is never used.
            bays += TcpBay(i, 1);
        }
        TStationWindow window(Settings("", bays), 0);
        window.show();
        for (const QSize size : {QSize(500, 400), QSize(1400, 900)}) {
            window.resize(size);
            // Lets the layout apply the new size before the geometries are read.
            QCoreApplication::processEvents();
            const auto& cards = window.Cards();
            for (std::size_t a = 0; a < cards.size(); ++a) {
                EXPECT_GE(cards[a]->width(), cards[a]->minimumWidth()) << count << " bays";
                for (std::size_t b = a + 1; b < cards.size(); ++b) {
                    EXPECT_FALSE(cards[a]->geometry().intersects(cards[b]->geometry()))
                        << count << " bays, cards " << a << " and " << b;
                }
            }
        }
    }
}

}  // namespace
