// Many updaters at once, each driven by its own updaterctl and talking to its own simulated
// board over TCP on the loopback address: the wall time of N runs at once against one run
// alone, and a check that every controller saw its own board and no other.
//
//   remote_fleet [instances (default 16)] [rounds (default 3)]

#include "bench/station/Children.h"
#include "instructions/ID.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using station::ReadFile;
using station::Spawn;
using station::TBoardChild;
using station::WaitStatus;
using TClock = std::chrono::steady_clock;

// A valid identifier of its own for each board: the last byte is the CRC of the others.
std::string DeviceId(int instance)
{
    // Bytes 5 and 6 hold the instance, high byte first: instance 300 gives 01 2C.
    std::uint8_t bytes[8] = {
        0x02, 0x1C, 0xB8, 0x01, 0x00, static_cast<std::uint8_t>(instance >> 8), static_cast<std::uint8_t>(instance), 0};
    // The eighth byte is OneWireCrc8 over the first seven.
    bytes[7] = OneWireCrc8(bytes, 7);
    // Sixteen hex digits and a NUL; each snprintf of size 3 writes two digits and a NUL that the
    // next call overwrites.
    char text[17];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    }
    return text;
}

// The demo product, knowing every board's identifier, pointed at board `port`.
fs::path MakeProduct(const fs::path& root, int instance, int port, const fs::path& idList)
{
    const fs::path folder = root / ("product" + std::to_string(instance));
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(DEMO_PRODUCT)) {
        const auto name = entry.path().filename();
        // Every entry is copied except the three replaced below: the updater link, the
        // configuration and the identifier list.
        if (name != "updater" && name != "Updater.ini" && name != "ID.lst") {
            fs::copy(entry.path(), folder / name, fs::copy_options::recursive);
        }
    }
    fs::create_symlink(UPDATER_PROGRAM, folder / "updater");
    // Every product gets the same encoded list, which holds every board's identifier.
    fs::copy_file(idList, folder / "ID.lst");
    // Points this product at its own board's port on the loopback address.
    std::ofstream(folder / "Updater.ini", std::ios::binary)
        << "[Config]\r\nCOMPort=COM1\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=" << port
        << "\r\nLocalPort=10500\r\n";
    return folder;
}

// Runs instances [0, count) at once; false when one failed or saw another's board.
bool RunAtOnce(const fs::path& root, int count, double& seconds)
{
    std::vector<std::unique_ptr<TBoardChild>> boards;
    std::vector<fs::path> products;
    for (int i = 0; i < count; ++i) {
        // All boards start, each with its own identifier, before the clock does, so their start-up
        // is not timed.
        boards.push_back(std::make_unique<TBoardChild>(std::vector<std::string>{"--device-id", DeviceId(i)}));
        if (boards.back()->Port() == 0) {
            std::cerr << "board " << i << " did not start\n";
            // Boards already started are stopped by the TBoardChild destructors when boards goes
            // out of scope.
            return false;
        }
        // Clears the previous round's folder; create_symlink in MakeProduct fails on an existing
        // link.
        fs::remove_all(root / ("product" + std::to_string(i)));
        products.push_back(MakeProduct(root, i, boards.back()->Port(), root / "ID.lst"));
    }
    const auto start = TClock::now();
    std::vector<pid_t> controllers;
    for (int i = 0; i < count; ++i) {
        // Each controller's standard output goes to out<i>, which the check below reads.
        controllers.push_back(Spawn({UPDATERCTL_PROGRAM, "--index", std::to_string(i), "--product",
                                     products[i].string(), "--json", "--timeout", "120"},
                                    root / ("out" + std::to_string(i))));
    }
    bool good = true;
    for (int i = 0; i < count; ++i) {
        // A nonzero status marks failure, but the remaining controllers are still waited for, so
        // all are reaped.
        const int status = WaitStatus(controllers[i]);
        if (status != 0) {
            std::cerr << "instance " << i << " ended with " << status << "\n";
            good = false;
        }
    }
    seconds = std::chrono::duration<double>(TClock::now() - start).count();
    for (int i = 0; i < count; ++i) {
        const std::string out = ReadFile(root / ("out" + std::to_string(i)));
        // Identifiers up to max(count, 16), all of them in ID.lst, are checked, so even a single
        // instance is checked against boards not running; instance i must show DeviceId(i) and no
        // other.
        for (int other = 0; other < std::max(count, 16); ++other) {
            const bool seen = out.find("Device ID : " + DeviceId(other)) != std::string::npos;
            if (seen != (other == i)) {
                std::cerr << "instance " << i << (seen ? " saw board " : " missed its board ") << other << "\n";
                good = false;
            }
        }
    }
    return good;
}

// Sorts a copy; with an even count the upper middle value is taken, and rounds >= 1 keeps the
// vector from being empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    const int instances = argc > 1 ? std::atoi(argv[1]) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (instances < 1 || instances > 256 || rounds < 1) {
        std::cerr << "usage: remote_fleet [instances 1..256] [rounds]\n";
        return 2;
    }
    const fs::path root = fs::temp_directory_path() / ("remote-fleet-" + std::to_string(::getpid()));
    fs::create_directories(root / "runtime");
    // owner_all gives the runtime folder mode 0700; this environment reaches every child, since
    // Spawn passes environ.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    std::ostringstream ids;
    // At least sixteen identifiers, the same range each output is checked against.
    for (int i = 0; i < std::max(instances, 16); ++i) {
        ids << DeviceId(i) << ",1,1\n";
    }
    ids << "1\n";
    std::ofstream(root / "ID.lst.txt", std::ios::binary) << ids.str();
    // listcrypt encodes the plain list into ID.lst; a failure ends the benchmark before any board
    // starts.
    if (WaitStatus(Spawn({LISTCRYPT_PROGRAM, "encode", (root / "ID.lst.txt").string(), (root / "ID.lst").string()},
                         root / "listcrypt.out"))
        != 0) {
        std::cerr << "listcrypt failed\n";
        return 1;
    }

    bool good = true;
    std::vector<double> alone;
    std::vector<double> together;
    for (int round = 0; round < rounds && good; ++round) {
        double seconds = 0;
        // RunAtOnce comes first in each conjunction, so it runs even when good is already false.
        good = RunAtOnce(root, 1, seconds) && good;
        alone.push_back(seconds);
        good = RunAtOnce(root, instances, seconds) && good;
        together.push_back(seconds);
    }
    if (!good) {
        // The folder is kept on failure so the controllers' output can be read.
        std::cout << "FAILED: see the messages above; the controllers' output is in " << root << "\n";
        return 1;
    }
    fs::remove_all(root);
    const double one = Median(alone);
    const double all = Median(together);
    std::printf("one instance alone      : %.2f s (median of %d)\n", one, rounds);
    std::printf("%2d instances at once    : %.2f s (median of %d), all completed, each saw only its board\n", instances,
                all, rounds);
    // The second figure is throughput: 16 instances taking 12 s against 3 s alone give 16 × 3 / 12
    // = 4.
    std::printf("ratio (at once / alone) : %.2f; %.2f x the work of one run per unit of time\n", all / one,
                instances * one / all);
    return 0;
}
