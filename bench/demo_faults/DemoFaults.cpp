// The demo product's main script, run again and again against boards that refuse lines, put
// noise before their replies and answer late, each run with its own seed, over TCP, UDP and the
// board's pseudo-terminal in turn. Every run must complete and leave the board holding exactly
// the binaries the demo's images were made from, back in its application.
//
//   demo_faults [runs] [first]   (default 50 runs from run 1; exit status 1 when any run fails)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/DemoRunner.h"

namespace {

using boardsim::TTransportKind;

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* Name(TTransportKind transport)
{
    switch (transport) {
    case TTransportKind::tkTcp: return "tcp";
    case TTransportKind::tkUdp: return "udp";
    default: return "pty";
    }
}

// Why the run is not good; empty when it is.
std::string RunOnce(int run, const std::vector<std::uint8_t>& firmware, const std::vector<std::uint8_t>& bootExt)
{
    boardsim::TBoardConfig board;
    board.Seed = static_cast<std::uint64_t>(run) + 1;
    board.RefuseRate = 0.05;
    board.NoiseRate = 0.2;
    board.ReplyDelayMs = static_cast<std::uint32_t>(run % 3);
    const TTransportKind transports[] = {TTransportKind::tkTcp, TTransportKind::tkUdp, TTransportKind::tkPty};
    const TTransportKind transport = transports[run % 3];
    TDemoRunner runner(board, transport);
    const auto start = std::chrono::steady_clock::now();
    const auto result = runner->RunScript(runner->Folder() / "script.ini", std::chrono::minutes(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto status = runner->Board()->Status();
    std::printf("run %2d %s seed %2d delay %u ms: %5.1f s, %u records, %u refused\n", run + 1, Name(transport), run + 1,
                board.ReplyDelayMs, seconds, status.Records, status.Refused);
    if (!result.Finished) {
        std::string why = "the run did not end; the status lines and the board's last log lines:\n";
        for (const auto& line : runner.Lines())
            why += "    " + line + "\n";
        const auto log = runner->Board()->Log();
        for (std::size_t i = log.size() > 30 ? log.size() - 30 : 0; i < log.size(); ++i)
            why += "    board: " + log[i] + "\n";
        return why;
    }
    if (!result.Success)
        return "the run failed: " + result.ResultMessage;
    if (runner->Board()->ApplicationImage(0, static_cast<std::uint32_t>(firmware.size())) != firmware
        || status.AppLength != firmware.size())
        return "the application flash differs from Firmware.bin";
    if (runner->Board()->Image(0x40000000, static_cast<std::uint32_t>(bootExt.size())) != bootExt)
        return "the boot extension RAM differs from BootExt.bin";
    if (runner->Board()->Mode() != boardsim::TBoardMode::bmApplication)
        return "the board did not go back to its application";
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    const int first = argc > 2 ? std::atoi(argv[2]) - 1 : 0;
    const auto firmware = ReadBytes(DemoImageBinaries() / "Firmware.bin");
    const auto bootExt = ReadBytes(DemoImageBinaries() / "BootExt.bin");
    if (firmware.empty() || bootExt.empty()) {
        std::fprintf(stderr, "demo_faults: build the demo product first (target demo_product)\n");
        return 1;
    }
    int failed = 0;
    for (int run = first; run < first + runs; ++run) {
        const std::string fault = RunOnce(run, firmware, bootExt);
        if (!fault.empty()) {
            std::printf("  FAILED: %s\n", fault.c_str());
            ++failed;
        }
    }
    std::printf("%d runs, %d exact, %d failed\n", runs, runs - failed, failed);
    return failed == 0 ? 0 : 1;
}
