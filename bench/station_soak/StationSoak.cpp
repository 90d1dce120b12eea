// A factory station under stress: many boards at once, each with its own updater, updaterctl and
// simulated board (seeded refusals, noise and reply delays), the controllers frozen at random
// for up to 3 s at a time (SIGSTOP/SIGCONT: a controller that does not read), and two busy
// processes keeping both cores loaded. Every board-run must complete, leave the application
// image in the board's flash, come with its exit status, and deliver every status line the
// updater printed to its controller, in order, plus the result message after the end code.
//
//   station_soak [boards (default 16)] [rounds (default 4)]   exit status 1 when anything is wrong

#include <QJsonDocument>
#include <QJsonObject>

#include "bench/station/Children.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using station::ReadFile;
using station::StatusOf;
using station::TBoardChild;
using station::WaitStatus;
using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A run that has not ended by then is hung: the demo takes about a second alone and some ten
// seconds in a loaded round of sixteen.
constexpr auto HangBound = 90s;
constexpr auto LongestPause = 3000ms;
constexpr auto Tick = 20ms;
const std::string Completed = "Program operation completed";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// sha256sum's digest of a file: the reference comes from outside our code.
std::string Sha256Of(const fs::path& file)
{
    const std::string command = "sha256sum '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char digest[65] = {};
    if (!pipe || std::fscanf(pipe.get(), "%64s", digest) != 1) {
        return {};
    }
    return digest;
}

// A value of the simulated board's last status line: "STATUS mode=M ... app-sha256=H ...".
std::string StatusValue(const std::string& status, const std::string& key)
{
    const auto at = status.find(" " + key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size() + 2;
    return status.substr(start, status.find_first_of(" \n", start) - start);
}

// The demo product pointed at board `port`; its updater writes its standard output beside it.
fs::path MakeProduct(const fs::path& root, int board, int port)
{
    const fs::path folder = root / ("product" + std::to_string(board));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(DEMO_PRODUCT)) {
        const auto name = entry.path().filename();
        if (name != "updater" && name != "Updater.ini") {
            fs::copy(entry.path(), folder / name, fs::copy_options::recursive);
        }
    }
    // Started as this folder's "updater", so that the program folder stays this one.
    std::ofstream(folder / "updater") << "#!/bin/bash\nexec -a \"$0\" '" << UPDATER_PROGRAM
                                      << "' \"$@\" > \"$(dirname \"$0\")/updater.out\"\n";
    fs::permissions(folder / "updater", fs::perms::owner_all);
    std::ofstream(folder / "Updater.ini", std::ios::binary)
        << "[Config]\r\nCOMPort=COM1\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=" << port
        << "\r\nLocalPort=10500\r\n";
    return folder;
}

struct TTally {
    int BoardRuns = 0;
    int Completed = 0;
    int WrongImages = 0;
    int Hung = 0;
    int LostRecords = 0;
    int WrongStatuses = 0;
    int Other = 0;  // boards that did not start and the like
};

// A controller that SIGSTOP freezes at random moments, as a controller that stops reading.
struct TController {
    pid_t Pid = -1;
    bool Ended = false;
    bool Paused = false;
    int Status = -1;
    TClock::time_point Next;
};

std::vector<QJsonObject> JsonLines(const std::string& output)
{
    std::vector<QJsonObject> objects;
    for (const std::string& line : Lines(output)) {
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    return objects;
}

// How many of the updater's own lines the controller did not get, in order; and whether the
// controller saw one end code followed by the result message.
int LostLines(const std::vector<std::string>& printed, const std::vector<QJsonObject>& received, bool& endTextFollows)
{
    std::vector<std::string> texts;
    int ends = 0;
    endTextFollows = false;
    for (const QJsonObject& line : received) {
        const QString kind = line.value("kind").toString();
        if (kind == "status") {
            if (ends == 1 && !endTextFollows) {
                endTextFollows = true;  // the result message, not printed again by the updater
                continue;
            }
            // The updater prints a text of several lines as several lines, without CR.
            std::string text = line.value("text").toString().toStdString();
            std::erase(text, '\r');
            const auto pieces = Lines(text);
            texts.insert(texts.end(), pieces.begin(), pieces.end());
        } else if (kind == "end") {
            ++ends;
        }
    }
    endTextFollows = endTextFollows && ends == 1;
    std::size_t next = 0;
    int lost = 0;
    for (const std::string& line : printed) {
        const auto found = std::find(texts.begin() + static_cast<std::ptrdiff_t>(next), texts.end(), line);
        if (found == texts.end()) {
            ++lost;
        } else {
            next = static_cast<std::size_t>(found - texts.begin()) + 1;
        }
    }
    return lost;
}

void Judge(int board, const fs::path& root, const TController& controller, const std::string& boardStatus,
           const std::string& firmwareSha, std::uintmax_t firmwareSize, TTally& tally)
{
    ++tally.BoardRuns;
    const std::string name = "board " + std::to_string(board);
    const auto received = JsonLines(ReadFile(root / ("ctl" + std::to_string(board))));
    if (!controller.Ended) {
        ++tally.Hung;
        const auto last = std::find_if(received.rbegin(), received.rend(), [](const QJsonObject& line) {
            return line.value("kind").toString() == "status";
        });
        std::cerr << name << ": no end within " << HangBound.count() << " s, the last status line \""
                  << (last != received.rend() ? last->value("text").toString().toStdString() : "") << "\"\n";
        return;
    }
    const auto printed = Lines(ReadFile(root / ("product" + std::to_string(board)) / "updater.out"));
    const bool printedCompleted = std::find(printed.begin(), printed.end(), Completed) != printed.end();
    const QJsonObject result = received.empty() ? QJsonObject() : received.back();
    const bool completed = controller.Status == 0 && result.value("text").toString().toStdString() == Completed;
    tally.Completed += completed ? 1 : 0;
    if (result.value("kind").toString() != "result" || result.value("code").toInt() != controller.Status
        || (controller.Status == 0) != printedCompleted) {
        ++tally.WrongStatuses;
        std::cerr << name << ": exit status " << controller.Status << " against its output\n";
    }
    bool endTextFollows = false;
    const int lost = LostLines(printed, received, endTextFollows);
    if (lost > 0 || !endTextFollows) {
        tally.LostRecords += std::max(lost, 1);
        std::cerr << name << ": " << lost << " status lines lost"
                  << (endTextFollows ? "" : ", no single end code with its result message") << "\n";
    }
    const bool imageGood = StatusValue(boardStatus, "mode") == "application"
        && StatusValue(boardStatus, "app-sha256") == firmwareSha
        && StatusValue(boardStatus, "app-image").ends_with("+" + [&] {
               char length[32];
               std::snprintf(length, sizeof length, "%jX", firmwareSize);
               return std::string(length);
           }());
    if (completed && !imageGood) {
        ++tally.WrongImages;
        std::cerr << name << ": wrong image: " << boardStatus;
    }
    if (!completed) {
        std::cerr << name << ": did not complete (status " << controller.Status << ")\n";
    }
}

// One round: `count` boards at once; false when something was wrong. `seconds`: its wall time.
void RunRound(const fs::path& root, int count, int round, std::mt19937& random, const std::string& firmwareSha,
              std::uintmax_t firmwareSize, TTally& tally, double& seconds)
{
    std::vector<std::unique_ptr<TBoardChild>> boards;
    std::vector<TController> controllers(static_cast<std::size_t>(count));
    std::uniform_int_distribution<int> pause(0, static_cast<int>(LongestPause.count()));
    for (int i = 0; i < count; ++i) {
        const auto seed = static_cast<std::uint64_t>(round) * 1000 + static_cast<std::uint64_t>(i) + 1;
        boards.push_back(std::make_unique<TBoardChild>(
            std::vector<std::string>{"--seed", std::to_string(seed), "--refuse-rate", "0.05", "--noise-rate", "0.2",
                                     "--delay", std::to_string(seed % 3)}));
        if (boards.back()->Port() == 0) {
            ++tally.Other;
            std::cerr << "board " << i << " did not start\n";
        }
    }
    const auto start = TClock::now();
    for (int i = 0; i < count; ++i) {
        const fs::path product = MakeProduct(root, i, boards[static_cast<std::size_t>(i)]->Port());
        auto& controller = controllers[static_cast<std::size_t>(i)];
        controller.Pid = station::Spawn(
            {UPDATERCTL_PROGRAM, "--index", std::to_string(i), "--product", product.string(), "--json"},
            root / ("ctl" + std::to_string(i)));
        controller.Next = TClock::now() + std::chrono::milliseconds(pause(random));
    }
    for (int running = count; running > 0 && TClock::now() - start < HangBound;) {
        std::this_thread::sleep_for(Tick);  // the pace of the freezes, not a wait for a result
        const auto now = TClock::now();
        for (auto& controller : controllers) {
            int status = 0;
            if (controller.Ended || controller.Pid <= 0) {
                continue;
            }
            if (::waitpid(controller.Pid, &status, WNOHANG) == controller.Pid) {
                controller.Ended = true;
                controller.Status = StatusOf(status);
                --running;
            } else if (now >= controller.Next) {
                ::kill(controller.Pid, controller.Paused ? SIGCONT : SIGSTOP);
                controller.Paused = !controller.Paused;
                controller.Next = now + std::chrono::milliseconds(pause(random));
            }
        }
    }
    seconds = std::chrono::duration<double>(TClock::now() - start).count();
    for (auto& controller : controllers) {
        if (!controller.Ended && controller.Pid > 0) {
            ::kill(controller.Pid, SIGKILL);  // its updater follows it (parent-death signal)
            ::kill(controller.Pid, SIGCONT);
            WaitStatus(controller.Pid);
        }
    }
    for (int i = 0; i < count; ++i) {
        const std::string status = boards[static_cast<std::size_t>(i)]->Stop();
        Judge(i, root, controllers[static_cast<std::size_t>(i)], status, firmwareSha, firmwareSize, tally);
    }
}

double CpuSecondsOfChildren()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Two processes that spin until killed: the station's machine is busy with other work.
std::vector<pid_t> LoadTheCores()
{
    std::vector<pid_t> busy;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;) {
                spin = spin + 1;
            }
        }
        busy.push_back(pid);
    }
    return busy;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int boards = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
    if (boards < 1 || boards > 256 || rounds < 1) {
        std::cerr << "usage: station_soak [boards 1..256] [rounds]\n";
        return 2;
    }
    const fs::path root = fs::temp_directory_path() / ("station-soak-" + std::to_string(::getpid()));
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const fs::path firmware = fs::path(DEMO_IMAGES) / "Firmware.bin";
    const std::string firmwareSha = Sha256Of(firmware);
    if (firmwareSha.empty()) {
        std::cerr << "cannot take the SHA-256 of " << firmware << "\n";
        return 1;
    }
    const auto firmwareSize = fs::file_size(firmware);

    const std::vector<pid_t> busy = LoadTheCores();
    std::mt19937 random(20261213);
    TTally alone;
    double aloneSeconds = 0;
    RunRound(root, 1, 0, random, firmwareSha, firmwareSize, alone, aloneSeconds);
    TTally tally;
    std::vector<double> roundSeconds;
    const double cpuBefore = CpuSecondsOfChildren();
    for (int round = 1; round <= rounds; ++round) {
        double seconds = 0;
        RunRound(root, boards, round, random, firmwareSha, firmwareSize, tally, seconds);
        roundSeconds.push_back(seconds);
        std::printf("round %d: %d boards in %.1f s; so far %d board-runs, %d completed, %d hung, %d lost "
                    "records, %d wrong statuses, %d wrong images\n",
                    round, boards, seconds, tally.BoardRuns, tally.Completed, tally.Hung, tally.LostRecords,
                    tally.WrongStatuses, tally.WrongImages);
        std::fflush(stdout);
    }
    const double cpu = CpuSecondsOfChildren() - cpuBefore;
    for (const pid_t pid : busy) {
        ::kill(pid, SIGKILL);
        WaitStatus(pid);
    }
    std::sort(roundSeconds.begin(), roundSeconds.end());
    const double median = roundSeconds[roundSeconds.size() / 2];
    const bool good = tally.Completed == tally.BoardRuns && tally.WrongImages == 0 && tally.Hung == 0
        && tally.LostRecords == 0 && tally.WrongStatuses == 0 && tally.Other == 0 && alone.Completed == 1
        && alone.BoardRuns == 1;
    std::printf("board-runs               : %d (%d boards x %d rounds), with two busy processes\n", tally.BoardRuns,
                boards, rounds);
    std::printf("completed                : %d\n", tally.Completed);
    std::printf("wrong images             : %d\n", tally.WrongImages);
    std::printf("hung (no end in %3d s)   : %d\n", static_cast<int>(HangBound.count()), tally.Hung);
    std::printf("lost status records      : %d\n", tally.LostRecords);
    std::printf("wrong exit statuses      : %d\n", tally.WrongStatuses);
    std::printf("CPU seconds per board-run: %.3f\n", tally.BoardRuns > 0 ? cpu / tally.BoardRuns : 0.0);
    std::printf("wall time                : one board alone %.1f s; %d at once %.1f s (median round), "
                "ratio %.2f\n",
                aloneSeconds, boards, median, median / aloneSeconds);
    if (!good) {
        std::printf("FAILED: see the messages above; the output is in %s\n", root.c_str());
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
