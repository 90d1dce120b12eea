// Programming one binary into the simulated LPC2148 through its serial boot loader, paced at
// 115200 baud in both directions on a socat pty pair: the updater's Lm playing lpcfile's command
// file (after the %p hand-shake), against lpc21isp programming the same binary, in the same run.
// Both times cover the whole session, hand-shake included; both flashes are checked.
//
//   lpc_program [KiB]   (default 16)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "TestPeer.h"
#include "tests/support/HeadlessRunner.h"
#include "tests/support/SerialBoard.h"
#include "tests/support/TempFolder.h"
#include "tools/lpcfile/CommandFile.h"

namespace {

using TClock = std::chrono::steady_clock;
// Boardsim arguments shared by both sessions, so the updater and lpc21isp each face an LPC board
// paced at the same baud rate.
const std::vector<std::string> PacedLpc{"--mode", "lpc", "--baud", "115200"};

// Pseudo-random bytes from a fixed starting state, so every run programs the same content; each
// byte takes bits 16 to 23 of the running state.
std::vector<std::uint8_t> Binary(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 7;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// Works on its own copy of the image, which MakeBootable receives before the command file is made
// from it; any failure prints the error and ends the benchmark with status 1.
std::string CommandFile(lpcfile::TFlashImage image)
{
    std::uint32_t word = 0;
    std::vector<std::string> lines;
    std::string error;
    if (!lpcfile::MakeBootable(image, word)
        || !lpcfile::MakeCommandFile(image, *lpcfile::BuiltInPart("lpc2148"), lines, error)) {
        std::fprintf(stderr, "lpc_program: %s\n", error.c_str());
        std::exit(1);
    }
    // Lines are joined with CR LF, the same ending the other benchmark scripts use.
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Times the updater's script of %p hand-shake then Lm over the board's pty, and hands the board's
// flash hash back through `flash`.
double Ours(const std::filesystem::path& folder, const std::string& commandFile, std::string& flash)
{
    TSerialBoard board(folder, BOARDSIM_PROGRAM, PacedLpc);
    if (!board.Ready()) {
        std::fprintf(stderr, "lpc_program: the board did not start\n%s", board.Output().c_str());
        std::exit(1);
    }
    double seconds = 0;
    {
        THeadlessRunner runner(THeadlessRunner::TSerialDevice{board.ToolEnd()});
        runner.WriteFile("image.lpc", commandFile);
        const auto script = runner.WriteFile("lm.ini", "[MAIN]\n%p=12000\nLm=image.lpc\n");
        // The clock starts after both files are written, so the figure covers only the script run,
        // hand-shake included.
        const auto start = TClock::now();
        const auto result = runner.RunScript(script, std::chrono::minutes(10));
        seconds = std::chrono::duration<double>(TClock::now() - start).count();
        if (!result.Success) {
            std::fprintf(stderr, "lpc_program: Lm failed: %s\n", result.ResultMessage.c_str());
            std::exit(1);
        }
    }
    flash = board.Stop().FlashSha256;
    return seconds;
}

// The clock starts before lpc21isp is spawned, so its start-up time counts against it; a non-zero
// exit status ends the benchmark.
double Theirs(const std::filesystem::path& folder, const std::string& binary, std::string& flash)
{
    TSerialBoard board(folder, BOARDSIM_PROGRAM, PacedLpc);
    const auto start = TClock::now();
    TChild tool({"lpc21isp", "-bin", binary, board.ToolEnd(), "115200", "12000"}, true);
    const int status = tool.WaitForExit(std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "lpc_program: lpc21isp failed:\n%s", tool.Output().c_str());
        std::exit(1);
    }
    flash = board.Stop().FlashSha256;
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    // Default 16 KiB; text that is not a number parses as 0 and is refused just below with status
    // 2.
    const std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    // For example 20 passes, while 18 (not a multiple of 4) or 500 (above 496) is refused.
    if (kib == 0 || kib % 4 != 0 || kib > 496) {
        std::fprintf(stderr, "usage: lpc_program [KiB, a multiple of 4 up to 496]\n");
        return 2;
    }
    if (!ProgramAvailable("lpc21isp") || !ProgramAvailable("socat")) {
        std::fprintf(stderr, "lpc_program: lpc21isp and socat are needed\n");
        return 1;
    }
    // Both sessions share one temporary folder; the binary written here is what lpc21isp reads,
    // and `image` holds the same bytes for the command file.
    const TTempFolder folder("lpc-program-bench");
    lpcfile::TFlashImage image{0, Binary(kib * 1024)};
    const std::string binary = (folder.Path() / "image.bin").string();
    std::ofstream(binary, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes.data()), static_cast<std::streamsize>(image.Bytes.size()));

    std::string ourFlash, theirFlash;
    const double ours = Ours(folder.Path(), CommandFile(image), ourFlash);
    const double theirs = Theirs(folder.Path(), binary, theirFlash);

    std::printf("binary: %zu KiB, 115200 baud both ways, socat pty pair, boardsim --mode lpc\n", kib);
    std::printf("updater Lm (%%p + Lm): %.2f s\n", ours);
    std::printf("lpc21isp:             %.2f s\n", theirs);
    std::printf("ours / theirs:        %.2f (goal <= 0.90)\n", ours / theirs);
    std::printf("same flash:           %s\n", ourFlash == theirFlash && !ourFlash.empty() ? "yes" : "NO");
    // The exit status depends only on the two flashes matching; the timing goal printed above does
    // not affect it.
    return ourFlash == theirFlash ? 0 : 1;
}
