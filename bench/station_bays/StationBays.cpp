// The station window under load: updater-station (offscreen, --start --rounds=N) with one
// simulated board per bay and a record store. Every run must complete and be recorded exactly
// once (one record per run id, N per bay's link). Reports the station process's own CPU
// seconds per board-run (its updaters not counted) and its wall time against one bay alone,
// measured in the same run.
//
//   station_bays [bays (default 16)] [rounds (default 5)]   exit status 1 when anything is wrong

#include "bench/station/Children.h"
#include "runrecords/RecordStore.h"

#include <QCoreApplication>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using station::TBoardChild;

// A round of sixteen takes some ten seconds on a busy machine.
constexpr auto HangBound = std::chrono::seconds(600);

struct TMeasure {
    bool Ok = false;
    double WallSeconds = 0;
    double CpuSeconds = 0;  // the station process alone
};

fs::path MakeProduct(const fs::path& root)
{
    const fs::path folder = root / "product";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(DEMO_PRODUCT)) {
        const auto name = entry.path().filename();
        if (name != "updater" && name != "Updater.ini") {
            fs::copy(entry.path(), folder / name, fs::copy_options::recursive);
        }
    }
    fs::create_symlink(UPDATER_PROGRAM, folder / "updater");
    return folder;
}

// utime and stime of /proc/PID/stat, in seconds: fields 14 and 15, after the command's ")".
double OwnCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) { }
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits for the station; its CPU time is read while it is a zombie, before it is reaped. A
// station that has not ended by HangBound is ended, and counts as a failure.
int WaitMeasured(pid_t pid, double& cpuSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + HangBound;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "the station did not end within " << HangBound.count() << " s\n";
            ::kill(pid, SIGKILL);
            station::WaitStatus(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    cpuSeconds = OwnCpuSeconds(pid);
    return station::WaitStatus(pid);
}

bool CheckRecords(const fs::path& store, const std::vector<int>& ports, int rounds)
{
    TRecordStore records(QString::fromStdString(store.string()));
    QString error;
    const auto found = records.Open(error) ? records.Find({}, error) : std::nullopt;
    if (!found) {
        std::cerr << "records: " << error.toStdString() << "\n";
        return false;
    }
    std::set<QString> ids;
    std::map<QString, int> perLink;
    int completed = 0;
    for (const TRunRecord& record : *found) {
        ids.insert(record.RunId);
        ++perLink[record.Link];
        completed += record.Outcome == OutcomeCompleted ? 1 : 0;
    }
    bool ok = found->size() == ports.size() * static_cast<std::size_t>(rounds) && ids.size() == found->size()
        && completed == static_cast<int>(found->size());
    for (const int port : ports) {
        const int runs = perLink[QString("Communication : TCP (127.0.0.1:%1)").arg(port)];
        if (runs != rounds) {
            std::cerr << "the bay of port " << port << " has " << runs << " records, not " << rounds << "\n";
            ok = false;
        }
    }
    std::cerr << found->size() << " records, " << ids.size() << " run ids, " << completed << " completed\n";
    return ok;
}

TMeasure RunStation(const fs::path& root, int bays, int rounds)
{
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path product = MakeProduct(root);
    std::vector<std::unique_ptr<TBoardChild>> boards;
    std::vector<int> ports;
    std::ofstream file(root / "Station.ini");
    file << "[Station]\nProduct=product\nRecords=runs.sqlite\n";
    for (int i = 1; i <= bays; ++i) {
        // In their own loader, as after a run: a running application must answer the run's
        // first question within 50 ms, which a loaded machine does not always give it.
        boards.push_back(std::make_unique<TBoardChild>(std::vector<std::string>{"--mode", "loader"}));
        ports.push_back(boards.back()->Port());
        std::ofstream(root / ("bay" + std::to_string(i) + ".ini"))
            << "[Config]\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=" << ports.back() << "\r\n";
        file << "[Bay" << i << "]\nName=Bay " << i << "\nConfig=bay" << i << ".ini\n";
    }
    file.close();
    TMeasure measure;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = station::Spawn({UPDATER_STATION_PROGRAM, "-platform", "offscreen", "--start",
                                      "--rounds=" + std::to_string(rounds), (root / "Station.ini").string()},
                                     root / "station.out");
    const int status = pid > 0 ? WaitMeasured(pid, measure.CpuSeconds) : -1;
    measure.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::cerr << bays << " bays: the station ended with status " << status << "\n";
    }
    measure.Ok = status == 0 && CheckRecords(root / "runs.sqlite", ports, rounds);
    return measure;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);  // Qt SQL's drivers are found through it
    const int bays = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (bays < 1 || bays > 32 || rounds < 1) {
        std::cerr << "usage: station_bays [bays 1..32] [rounds]\n";
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("station-bays-" + std::to_string(::getpid()));
    const TMeasure alone = RunStation(root / "alone", 1, rounds);
    const TMeasure all = RunStation(root / "all", bays, rounds);
    fs::remove_all(root);
    const int runs = bays * rounds;
    std::printf("one bay, %d rounds: %.2f s wall, station CPU %.3f s per board-run\n", rounds, alone.WallSeconds,
                alone.CpuSeconds / rounds);
    std::printf("%d bays, %d rounds (%d board-runs): %.2f s wall, station CPU %.3f s per board-run\n", bays, rounds,
                runs, all.WallSeconds, all.CpuSeconds / runs);
    std::printf("wall time against one bay alone: %.2f\n", all.WallSeconds / alone.WallSeconds);
    std::printf("%s\n", alone.Ok && all.Ok ? "every run completed and recorded once" : "FAILED");
    return alone.Ok && all.Ok ? 0 : 1;
}
