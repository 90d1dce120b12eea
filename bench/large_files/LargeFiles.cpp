// The cost of large files, each figure beside a baseline measured in the same run:
//  1. peak memory of holding a 2,000,000-line Intel HEX image (58 MB): as a list of strings
//     (how the HEX handlers held it before) against the line table and the image check, each
//     in a child process; then the updater program itself loading and checking it for Th
//     (the board refuses the start record, so nothing is sent), against the program with a
//     script that loads nothing;
//  2. time per line of Tj beside Th's over one TCP board, with records of the same length.
//
//   large_files [image lines for 1, 0 to skip] [lines for 2]
//   defaults:    2000000                        3000

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Spawn.h"
#include "platform/TextLines.h"
#include "records/HexImageCheck.h"
#include "records/IntelHex.h"
#include "records/LineTable.h"
#include "tests/support/DemoRunner.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// `count` lines: data records of 8 bytes (an extended linear address record every 64 KiB),
// then the end-of-file record; 29 bytes a line with CR LF.
void WriteImage(const fs::path& file, long count)
{
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i + 1 < count; ++i) {
        const auto address = static_cast<std::uint32_t>(i) * 8;
        if (address % 0x10000 == 0 && address != 0) {
            char upper[5];
            std::snprintf(upper, sizeof upper, "%04X", address >> 16);
            out << BuildRecord(0x04, 0, upper) << "\r\n";
            ++i;
        }
        char data[17];
        std::snprintf(data, sizeof data, "%08X%08X", address, ~address);
        out << BuildRecord(0x00, static_cast<std::uint16_t>(address), data) << "\r\n";
    }
    out << BuildRecord(0x01, 0, "") << "\r\n";
}

// Peak resident memory of a child that runs `work`, in KiB.
long ChildPeakKiB(const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a child failed to load the image");
    return usage.ru_maxrss;
}

using bench::ReadLine;
using bench::Spawn;

// Peak memory of `updater -s -x` running the script against a board that refuses the start
// record, in KiB.
long UpdaterPeakKiB(const fs::path& folder, const std::string& script)
{
    const fs::path built = fs::path(UPDATER_BINARY_DIR);
    std::ofstream(folder / "script.ini", std::ios::binary) << "[MAIN]\r\n%o=\r\nIi=\r\n" << script;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const pid_t board = Spawn(
        {(built / "tools" / "boardsim" / "boardsim").string(), "--pty", "--mode", "records", "--refuse-type", "1D"},
        pipeFds[1], {});
    ::close(pipeFds[1]);
    const std::string first = ReadLine(pipeFds[0]);
    if (first.rfind("PTY ", 0) != 0)
        throw std::runtime_error("boardsim said: " + first);
    std::ofstream(folder / "Updater.ini", std::ios::binary)
        << "[Config]\r\nConType=1\r\nCOMPort=" << first.substr(4) << "\r\n";
    const int quiet = ::open("/dev/null", O_WRONLY);
    const pid_t updater = Spawn({(folder / "updater").string(), "-s", "-x"}, quiet, folder);
    int status = 0;
    rusage usage{};
    ::wait4(updater, &status, 0, &usage);
    ::close(quiet);
    ::kill(board, SIGTERM);
    ::waitpid(board, nullptr, 0);
    ::close(pipeFds[0]);
    return usage.ru_maxrss;
}

void MemoryFigures(long lines)
{
    const fs::path built = fs::path(UPDATER_BINARY_DIR);
    const fs::path folder = fs::temp_directory_path() / ("large-files-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"Product.ini", "Dev.lst", "Rev.lst", "ID.lst"})
        fs::copy_file(built / "examples" / "demo-product" / name, folder / name);
    fs::create_symlink(built / "app" / "updater", folder / "updater");
    const fs::path image = folder / "Big.hex";
    WriteImage(image, lines);
    const double fileKiB = static_cast<double>(fs::file_size(image)) / 1024;

    const long idle = ChildPeakKiB([] { return true; });
    const long strings = ChildPeakKiB([&] {
        std::vector<std::string> held;
        return LoadTextLines(image, held) && !held.empty();
    });
    const long table = ChildPeakKiB([&] {
        TLineTable held;
        return LoadLineTable(image, held) && !CheckHexImage(held);
    });
    const long updaterIdle = UpdaterPeakKiB(folder, "");
    const long updaterTh = UpdaterPeakKiB(folder, "Th=Big.hex\r\n");
    fs::remove_all(folder);

    std::printf("1. a %ld-line image of %.1f MB, peak resident memory above a process that holds nothing\n", lines,
                fileKiB / 1024);
    std::printf("   list of strings           %8.1f MB   %.2f x the file\n", (strings - idle) / 1024.0,
                (strings - idle) / fileKiB);
    std::printf("   line table and check      %8.1f MB   %.2f x the file\n", (table - idle) / 1024.0,
                (table - idle) / fileKiB);
    std::printf("   updater -s -x, Th loading and checking it: peak %.1f MB, %.1f MB above the same program\n"
                "   loading nothing (%.1f MB): %.2f x the file (goal below 2)\n",
                updaterTh / 1024.0, (updaterTh - updaterIdle) / 1024.0, updaterIdle / 1024.0, updaterTh / fileKiB);
}

// ---- 2: Tj beside Th -------------------------------------------------------------------------

std::string Repeated(const std::string& line, long count)
{
    std::string text;
    for (long i = 0; i < count; ++i)
        text += line + "\r\n";
    return text;
}

double RunSeconds(TDemoRunner& runner, const std::string& lines)
{
    const auto start = TClock::now();
    const auto result = runner.Run("%o=\nIi=\n" + lines, std::chrono::minutes(10));
    const double seconds = SecondsSince(start);
    if (!result.Success)
        throw std::runtime_error("run failed: " + result.ResultMessage);
    return seconds;
}

// Seconds a line: the run of `count` lines less the run of one, over count - 1.
double SecondsPerLine(TDemoRunner& runner, const std::function<std::string(long)>& write, long count)
{
    const double one = RunSeconds(runner, write(1));
    const double all = RunSeconds(runner, write(count));
    return (all - one) / static_cast<double>(count - 1);
}

void TransferFigures(long count)
{
    boardsim::TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smRecords;
    TDemoRunner runner(board, boardsim::TTransportKind::tkTcp);
    // An empty data record and a scan record the board accepts: 11 characters each.
    const std::string data = BuildRecord(0x00, 0, "");
    const std::string scan = BuildRecord(0x40, 0, "");
    const double th = SecondsPerLine(
        runner,
        [&](long n) {
            runner->WriteFile("image.hex", Repeated(data, n - 1) + BuildRecord(0x01, 0, "") + "\r\n");
            return std::string("Th=image.hex\n");
        },
        count);
    const double tj = SecondsPerLine(
        runner,
        [&](long n) {
            runner->WriteFile("scan.jtag", Repeated(scan, n));
            runner->WriteFile("scan.tdo", Repeated("", n));
            runner->WriteFile("scan.mask", Repeated("", n));
            return std::string("Tj=scan.jtag\n");
        },
        count);
    std::printf("2. TCP board, %ld records of 11 characters\n", count);
    std::printf("   Th  %8.1f us a line  %8.0f lines/s\n", th * 1e6, 1 / th);
    std::printf("   Tj  %8.1f us a line  %8.0f lines/s   %.2f x Th's time (goal below 2)\n", tj * 1e6, 1 / tj, tj / th);
}

}  // namespace

int main(int argc, char** argv)
{
    const long imageLines = argc > 1 ? std::atol(argv[1]) : 2000000;
    const long transferLines = argc > 2 ? std::atol(argv[2]) : 3000;
    try {
        if (imageLines > 0)
            MemoryFigures(imageLines);
        if (transferLines > 1)
            TransferFigures(transferLines);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "large_files: %s\n", error.what());
        return 1;
    }
    return 0;
}
