// A real host tool, lpc21isp, programs the simulated LPC boot loader through a socat pty pair.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestPeer.h"
#include "tests/support/TempFolder.h"

using namespace boardsim;

namespace {

// Builds deterministic pseudo-random bytes with a linear congruential step seeded with 12345, so
// the same size always gives the same image and the flash can be compared with it byte for byte;
// bits 16 to 23 of the state are used because the low bits of such a generator repeat with short
// periods.
std::vector<std::uint8_t> SampleBinary(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// Reads a little-endian 32-bit word; offset + 3 must be inside the vector. The top byte is widened
// to 32 unsigned bits before its shift so that a byte of 80 hex or more is not shifted into the
// sign bit of an int.
std::uint32_t WordLE(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

TEST(Lpc21isp, ProgramsABinaryIntoTheSimulatedFlash)
{
    if (!ProgramAvailable("lpc21isp") || !ProgramAvailable("socat"))
        GTEST_SKIP() << "lpc21isp or socat is not installed";

    const TTempFolder temp("boardsim-lpc");
    const std::filesystem::path& dir = temp.Path();
    // The two link names socat creates: the board opens boardEnd and lpc21isp opens toolEnd.
    const std::string boardEnd = (dir / "a").string(), toolEnd = (dir / "b").string();

    // socat logs only with -d -d, and it logs on stderr, so stderr is merged into the output; the
    // "starting data transfer loop" line means both links exist before the board opens its end.
    TChild socat({"socat", "-d", "-d", "pty,raw,echo=0,link=" + boardEnd, "pty,raw,echo=0,link=" + toolEnd}, true);
    ASSERT_TRUE(socat.WaitForLine("starting data transfer loop")) << socat.Output();

    TBoardConfig config;
    config.Transport = TTransportKind::tkSerial;
    config.SerialPath = boardEnd;
    config.StartMode = TStartMode::smLpc;
    auto board = StartBoard(config);

    // Spans two flash sectors and ends inside the second.
    const auto binary = SampleBinary(5000);
    const std::string file = (dir / "image.bin").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));

    TChild tool({"lpc21isp", "-bin", file, toolEnd, "115200", "12000"}, true);
    ASSERT_EQ(tool.WaitForExit(std::chrono::seconds(60)), 0) << tool.Output();
    // The tool prints the part it identified, which shows that the loader's identification reply
    // was understood.
    EXPECT_NE(tool.Output().find("LPC2148"), std::string::npos) << tool.Output();

    const auto flash = board->Flash();
    // lpc21isp makes the first 8 words sum to 0 by patching word 5 (offset 14 hex).
    std::uint32_t sum = 0;
    // The sum wraps modulo 2 to the 32nd, so a total of 0 means the eight words cancel out.
    for (std::size_t word = 0; word < 8; ++word)
        sum += WordLE(flash, 4 * word);
    EXPECT_EQ(sum, 0u);
    std::uint32_t others = 0;
    for (std::size_t word = 0; word < 8; ++word)
        if (word != 5)
            others += WordLE(binary, 4 * word);
    // The patched word must equal 0 minus the other seven words of the binary, which makes the
    // eight-word sum come to 0.
    EXPECT_EQ(WordLE(flash, 0x14), 0u - others);
    auto expected = binary;
    // Copies the patched word into the expected image so that the comparison below checks only the
    // bytes that lpc21isp must leave alone.
    std::copy_n(flash.begin() + 0x14, 4, expected.begin() + 0x14);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin())) << "the rest of the binary is unchanged";
    // 2000 hex is 8192, the end of two 4096-byte sectors; the 5000-byte image ends at 1388 hex, so
    // everything from there on must still read as erased FF.
    EXPECT_TRUE(std::all_of(flash.begin() + 0x2000, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));

    // Stops the board here, while socat and the temporary folder are still in place.
    board.reset();
}
