// Th, the Intel HEX transfer, timed against the simulated board. Three figures, each against a
// baseline measured in the same run:
//  1. lines a second over TCP loopback, beside a raw socket ping-pong of the same lines and
//     acknowledgements with a board of the same kind;
//  2. lines a second over the board's pseudo-terminal paced at 115200 baud, against the wire's
//     limit for those lines (bytes out plus the acknowledgement back, 10 bits a byte);
//  3. the updater program itself programming a 256 KiB image at 115200 baud: the time, and the
//     program's peak resident memory.
//
//   program_hex [lines for 1] [lines for 2] [KiB for 3, 0 to skip]
//   defaults:    3000          600           256

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Spawn.h"
#include "tests/support/DemoRunner.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The board's acknowledgement of one line, carriage return included; only its length, 12 bytes, is
// used here, added to every line by WireBytes.
const std::string Accepted = ":00000014EC\r";
// Bits a second on the pseudo-terminal; at 10 bits a byte the wire carries 11520 bytes a second.
constexpr double Baud = 115200;

double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Intel HEX lines of 16 data bytes each, as objcopy writes them, for `count` lines from
// address 0 (an extended linear address record every 64 KiB).
std::vector<std::string> ImageLines(int count)
{
    std::vector<std::string> lines;
    // Formats a record as colon, byte count, 16-bit address, type, data, then the two's-complement
    // of the sum of those bytes; the end record (type 1, no data, address 0) sums to 1 and comes
    // out as :00000001FF.
    const auto record = [&lines](unsigned type, unsigned address, const std::vector<unsigned>& data) {
        // The longest record made here is 1 + 8 + 32 data digits + 2 checksum digits = 43
        // characters, well inside 80 with its NUL.
        char text[80];
        int at = std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address & 0xFFFF,
                               type);
        // Only the low 16 bits of the address enter the record and its sum; the higher bits reach
        // the reader through type 4 records.
        unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
        for (const unsigned byte : data) {
            at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02X", byte);
            sum += byte;
        }
        std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        lines.emplace_back(text);
    };
    for (int i = 0; i < count; ++i) {
        const unsigned address = static_cast<unsigned>(i) * 16;
        if (address % 0x10000 == 0 && address != 0)
            record(0x04, 0, {address >> 24, address >> 16 & 0xFF});
        std::vector<unsigned> data;
        for (unsigned b = 0; b < 16; ++b)
            data.push_back((address + b * 7) & 0xFF);
        record(0x00, address, data);
    }
    // Every image ends with the end record, so ImageLines(0) is that one line and ImageLines(n) is
    // n data lines, one type 4 line per boundary crossed, and this one.
    record(0x01, 0, {});
    return lines;
}

std::string FileText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Bytes on the wire for the lines: each line with its CR out, the acknowledgement back.
double WireBytes(const std::vector<std::string>& lines)
{
    double bytes = 0;
    for (const auto& line : lines)
        bytes += static_cast<double>(line.size() + 1 + Accepted.size());
    return bytes;
}

boardsim::TBoardConfig RecordsBoard()
{
    boardsim::TBoardConfig board;
    board.StartMode = boardsim::TStartMode::smRecords;
    return board;
}

// Seconds for Th of the file through the updater's sequencer and link, start-up of the
// instruction included.
double TimeTh(TDemoRunner& runner, const std::vector<std::string>& lines)
{
    // The file is rewritten on each call, so one runner serves both the one-line run and the full
    // run.
    runner->WriteFile("image.hex", FileText(lines));
    const auto start = TClock::now();
    // Ten minutes is Run's time bound; any unsuccessful result becomes an exception carrying the
    // runner's message.
    const auto result = runner.Run("%o=\nIi=\nTh=image.hex\n", std::chrono::minutes(10));
    const double seconds = SecondsSince(start);
    if (!result.Success)
        throw std::runtime_error("Th failed: " + result.ResultMessage);
    return seconds;
}

// Lines a second of Th alone: the run of a one-line file is taken off, with its start-up.
double ThLinesPerSecond(const boardsim::TBoardConfig& board, boardsim::TTransportKind transport, int count,
                        TSequenceur::TPacing pacing = TSequenceur::pmEventWait)
{
    TDemoRunner runner(board, transport);
    runner->Sequencer().SetPacing(pacing);
    const auto lines = ImageLines(count);
    // The same runner and board as the full run, so start-up costs match; this file holds only the
    // end record.
    const double one = TimeTh(runner, ImageLines(0));
    const double all = TimeTh(runner, lines);
    // Both files carry the end record, so size minus one counts the extra lines: 3000 lines taking
    // 3.2 s against 0.2 s give 3000 / 3.0 = 1000 lines a second.
    return static_cast<double>(lines.size() - 1) / (all - one);
}

// The same exchange without the updater: send a line, read up to its acceptance, next line.
class TRawPeer {
public:
    // Owns fd and closes it on destruction; copying is deleted so it is closed once.
    explicit TRawPeer(int fd) : fd_(fd) { }
    ~TRawPeer() { ::close(fd_); }
    TRawPeer(const TRawPeer&) = delete;
    TRawPeer& operator=(const TRawPeer&) = delete;

    void Exchange(const std::string& line)
    {
        const std::string bytes = line + "\r";
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("raw peer: write failed");
        std::string reply;
        // Reads until the reply holds a CR; its content is not checked, and a closed link or read
        // error (n <= 0) ends the run with an exception.
        while (reply.find('\r') == std::string::npos) {
            char buffer[64];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                throw std::runtime_error("raw peer: read failed");
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }

    double LinesPerSecond(const std::vector<std::string>& lines)
    {
        // One exchange before the clock starts, so the first round trip on a fresh link is outside
        // the timed loop.
        Exchange(":0000001DE3");
        const auto start = TClock::now();
        for (const auto& line : lines)
            Exchange(line);
        return static_cast<double>(lines.size()) / SecondsSince(start);
    }

private:
    int fd_;
};

int ConnectTcp(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // TCP_NODELAY sends each short line at once rather than holding it back for Nagle's
    // coalescing, which would delay every round trip.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("raw peer: cannot connect");
    return fd;
}

int OpenRawTerminal(const std::string& path)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error("raw peer: cannot open " + path);
    // Raw mode turns off echo, line buffering and CR-to-newline translation, so each CR passes
    // through unchanged.
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

double RawLinesPerSecond(boardsim::TBoardConfig board, const std::vector<std::string>& lines)
{
    // Peer is declared after the board, so its descriptor is closed before the board is destroyed.
    boardsim::TBoardSim sim(board);
    std::string error;
    if (!sim.Start(error))
        throw std::runtime_error("board: " + error);
    TRawPeer peer(board.Transport == boardsim::TTransportKind::tkPty ? OpenRawTerminal(sim.DevicePath())
                                                                     : ConnectTcp(sim.Port()));
    return peer.LinesPerSecond(lines);
}

void TcpFigures(int count)
{
    const auto lines = ImageLines(count);
    // Each measurement builds its own board, so the three share no connection state.
    const double raw = RawLinesPerSecond(RecordsBoard(), lines);
    const double th = ThLinesPerSecond(RecordsBoard(), boardsim::TTransportKind::tkTcp, count);
    const double yielding = ThLinesPerSecond(RecordsBoard(), boardsim::TTransportKind::tkTcp, count,
                                             TSequenceur::pmYield);
    std::printf("1. TCP loopback, %zu lines of %zu characters\n", lines.size(), lines.front().size());
    std::printf("   raw ping-pong     %9.0f lines/s\n", raw);
    std::printf("   Th                %9.0f lines/s   %.3f of raw (goal 0.80)\n", th, th / raw);
    std::printf("   Th, sequencer only yielding between passes (a core kept busy)\n");
    std::printf("                     %9.0f lines/s   %.3f of raw\n", yielding, yielding / raw);
}

void PtyFigures(int count)
{
    auto board = RecordsBoard();
    board.Transport = boardsim::TTransportKind::tkPty;
    board.Baud = static_cast<std::uint32_t>(Baud);
    const auto lines = ImageLines(count);
    // With the 600 default lines: 601 lines of 33624 bytes take 2.92 s at 115200 baud, about 205.9
    // lines a second.
    const double wire = static_cast<double>(lines.size()) / (WireBytes(lines) * 10 / Baud);
    const double raw = RawLinesPerSecond(board, lines);
    const double th = ThLinesPerSecond(board, boardsim::TTransportKind::tkPty, count);
    std::printf("2. pseudo-terminal paced at %.0f baud, %zu lines\n", Baud, lines.size());
    std::printf("   wire limit        %9.1f lines/s\n", wire);
    std::printf("   raw ping-pong     %9.1f lines/s   %.3f of the wire\n", raw, raw / wire);
    std::printf("   Th                %9.1f lines/s   %.3f of the wire (goal 0.95)\n", th, th / wire);
}

// ---- 3: the updater program -----------------------------------------------------------------

using bench::ReadLine;
using bench::Spawn;

void ProgramFigures(int kib)
{
    const fs::path built = fs::path(UPDATER_BINARY_DIR);
    // A folder named by the process id, emptied first of anything left under that name.
    const fs::path folder = fs::temp_directory_path() / ("program-hex-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"Product.ini", "Dev.lst", "Rev.lst", "ID.lst"})
        fs::copy_file(built / "examples" / "demo-product" / name, folder / name);
    fs::create_symlink(built / "app" / "updater", folder / "updater");
    // 256 KiB gives 16384 data lines, plus type 4 records at 0x10000, 0x20000 and 0x30000 and the
    // end record: 16388 lines.
    const auto lines = ImageLines(kib * 1024 / 16);
    std::ofstream(folder / "Big.hex", std::ios::binary) << FileText(lines);
    std::ofstream(folder / "script.ini", std::ios::binary) << "[MAIN]\r\n%o=\r\nIi=\r\nTh=Big.hex\r\n";

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    const pid_t board = Spawn(
        {(built / "tools" / "boardsim" / "boardsim").string(), "--pty", "--baud", "115200", "--mode", "records"},
        pipeFds[1], {});
    ::close(pipeFds[1]);
    // The parent keeps only the read end; the first line must start with "PTY ", and the rest is
    // the device path written as the updater's COMPort.
    const std::string first = ReadLine(pipeFds[0]);
    if (first.rfind("PTY ", 0) != 0)
        throw std::runtime_error("boardsim said: " + first);
    std::ofstream(folder / "Updater.ini", std::ios::binary)
        << "[Config]\r\nConType=1\r\nCOMPort=" << first.substr(4) << "\r\n";

    const int quiet = ::open("/dev/null", O_WRONLY);
    // The clock starts before the spawn, so the time includes the updater's start-up and exit.
    const auto start = TClock::now();
    const pid_t updater = Spawn({(folder / "updater").string(), "-s", "-x"}, quiet, folder);
    int status = 0;
    // wait4 reports usage for this child alone; on Linux ru_maxrss is its peak resident set in
    // KiB.
    rusage usage{};
    ::wait4(updater, &status, 0, &usage);
    const double seconds = SecondsSince(start);
    ::close(quiet);
    ::kill(board, SIGTERM);
    // After SIGTERM the board's next line is its status, read before the board is reaped.
    const std::string boardStatus = ReadLine(pipeFds[0]);
    ::waitpid(board, nullptr, 0);
    ::close(pipeFds[0]);
    fs::remove_all(folder);

    // Wire time for the whole image; wire / seconds is the fraction of the wire's rate the updater
    // reached.
    const double wire = WireBytes(lines) * 10 / Baud;
    std::printf("3. the updater program, %d KiB image (%zu lines) at %.0f baud over a pseudo-terminal\n", kib,
                lines.size(), Baud);
    // An updater ended by a signal shows exit status -1.
    std::printf("   exit status %d, %.1f s (wire limit %.1f s, %.3f of the wire), peak memory %ld KiB\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds, wire, wire / seconds, usage.ru_maxrss);
    std::printf("   board: %s\n", boardStatus.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const int tcpLines = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int ptyLines = argc > 2 ? std::atoi(argv[2]) : 600;
    const int kib = argc > 3 ? std::atoi(argv[3]) : 256;
    try {
        TcpFigures(tcpLines);
        PtyFigures(ptyLines);
        // 0 KiB skips figure 3; figures 1 and 2 run whatever the third argument.
        if (kib > 0)
            ProgramFigures(kib);
    } catch (const std::exception& error) {
        // Any failure ends the program with status 1, and figures not yet printed are skipped.
        std::fprintf(stderr, "program_hex: %s\n", error.what());
        return 1;
    }
    return 0;
}
