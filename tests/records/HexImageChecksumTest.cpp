#include "records/IntelHex.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Hand-worked lines. The window starts at 10000 hex, 16 bytes summed out of a 32-byte image;
// untouched, it sums to 16 * FF = 0FF0.
const std::string kExtLinear0001 = ":020000040001F9";   // E = 10000
const std::string kExtSegment1000 = ":020000021000EC";  // E = 1000 * 16 = 10000
const std::string kData0102At0000 = ":020000000102FB";
const std::string kData10At0000 = ":0100000010EF";
const std::string kData0102At000F = ":02000F000102EC";  // second byte falls past the window
const std::string kDataAAAt0010 = ":01001000AA45";      // in the image, past the window
const std::string kDataAAAt0020 = ":01002000AA35";      // past the image
const std::string kStartSegment = ":0400000300003800C1";
const std::string kStartLinear = ":04000005000000CD2A";
const std::string kEndOfFile = ":00000001FF";

constexpr std::uint32_t kImage = 32;
constexpr std::uint32_t kBase = 0x10000;
constexpr std::uint32_t kWindow = 16;

TEST(HexImageChecksum, HandWorkedImages)
{
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::uint32_t byteCount;
        std::uint16_t expected;
    } cases[] = {
        {"end of file only", {kEndOfFile}, kWindow, 0x0FF0},
        {"two bytes written", {kExtLinear0001, kData0102At0000, kEndOfFile}, kWindow, 0x0DF5},
        {"later record wins", {kExtLinear0001, kData0102At0000, kData10At0000, kEndOfFile}, kWindow, 0x0E04},
        {"segment address", {kExtSegment1000, kData0102At0000, kEndOfFile}, kWindow, 0x0DF5},
        {"no end of file", {kExtLinear0001, kData0102At0000}, kWindow, 0x0DF5},
        {"blank line before end", {kExtLinear0001, "", kEndOfFile}, kWindow, 0},
        {"blank line after end", {kExtLinear0001, kData0102At0000, kEndOfFile, ""}, kWindow, 0x0DF5},
        {"start segment record", {kExtLinear0001, kStartSegment, kData0102At0000, kEndOfFile}, kWindow, 0},
        {"start linear record", {kStartLinear, kEndOfFile}, kWindow, 0},
        {"start record after end", {kEndOfFile, kStartLinear}, kWindow, 0x0FF0},
        {"bad checksum", {kExtLinear0001, ":020000000102FC", kEndOfFile}, kWindow, 0},
        {"padding after checksums", {kExtLinear0001 + "00", kData0102At0000 + " ;x", kEndOfFile}, kWindow, 0x0DF5},
        {"CR line ends", {kExtLinear0001 + "\r", kData0102At0000 + "\r", kEndOfFile + "\r"}, kWindow, 0x0DF5},
        {"byte at window end", {kExtLinear0001, kData0102At000F, kEndOfFile}, kWindow, 0x0EF2},
        {"byte past window", {kExtLinear0001, kDataAAAt0010, kEndOfFile}, kWindow, 0x0FF0},
        {"whole image summed", {kExtLinear0001, kDataAAAt0010, kEndOfFile}, kImage, 0x1F8B},
        {"byte below base", {kData0102At0000, kEndOfFile}, kWindow, 0x0FF0},
        {"byte past image", {kExtLinear0001, kDataAAAt0020, kEndOfFile}, kImage, 0x1FE0},
        {"count larger than image", {kEndOfFile}, kImage + 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexImageChecksum(c.lines, kImage, kBase, c.byteCount), c.expected) << c.name;
}

TEST(HexImageChecksum, UntouchedBootWindow)
{
    // 7500 hex bytes of FF.
    EXPECT_EQ(HexImageChecksum({kEndOfFile}, 0x8000, 0x40000000, 0x7500), 0x8B00);
}

// The line that stops the sum, counted from 1; lines after the end-of-file record are not read.
TEST(HexImageChecksum, FaultNamesTheLine)
{
    EXPECT_FALSE(FindHexImageFault({kEndOfFile, "", ":0400000540000000B7"}));
    const auto fault = FindHexImageFault({":0400000001020304F2", "", kEndOfFile});
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Line, 2u);
    EXPECT_EQ(fault->Cause, "is too short to be a record");
}

// Images written by Debian's binutils and srecord from a random binary; the expected sum is
// taken straight from the binary.
struct ToolCase {
    const char* name;
    const char* tool;        // "objcopy" or "srec_cat"
    std::int64_t binOffset;  // binary start relative to the image base
    std::uint32_t binSize;
    std::uint32_t base;
    std::uint32_t byteCount;
    bool crlf;  // lines keep a CR, as from a file written on Windows
};

void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class HexImageChecksumTool : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override
    {
        const std::string probe = std::string("command -v ") + GetParam().tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            GTEST_SKIP() << GetParam().tool << " is not installed";
    }

    std::vector<std::uint8_t> WriteRandomBinary(const std::filesystem::path& path) const
    {
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<std::uint8_t> bytes(GetParam().binSize);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    std::string ToolCommand(const std::filesystem::path& in, const std::filesystem::path& out,
                            std::uint32_t start) const
    {
        std::ostringstream cmd;
        if (std::string(GetParam().tool) == "objcopy")
            // Moving the section rather than all addresses keeps the start address 0, so no
            // start-address record is written.
            cmd << "objcopy -I binary -O ihex --change-section-address .data+0x" << std::hex << start << " '"
                << in.string() << "' '" << out.string() << "'";
        else
            cmd << "srec_cat '" << in.string() << "' -binary -offset 0x" << std::hex << start << " -o '" << out.string()
                << "' -intel";
        return cmd.str();
    }

    static std::vector<std::string> ReadLines(const std::filesystem::path& path, bool crlf)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(crlf ? line + "\r" : line);
        return lines;
    }

    TTempFolder temp_{"updater-hexsum"};
    const std::filesystem::path dir_ = temp_.Path();
};

constexpr std::uint32_t kBootImage = 0x8000;

TEST_P(HexImageChecksumTool, MatchesTheSumOfTheBinary)
{
    const ToolCase& c = GetParam();
    const std::uint32_t start = static_cast<std::uint32_t>(c.base + c.binOffset);
    const auto bin = dir_ / "in.bin";
    const auto hex = dir_ / "out.hex";
    const std::vector<std::uint8_t> bytes = WriteRandomBinary(bin);
    ASSERT_EQ(std::system(ToolCommand(bin, hex, start).c_str()), 0);
    const std::vector<std::string> lines = ReadLines(hex, c.crlf);
    ASSERT_GT(lines.size(), 2u);
    ASSERT_EQ(lines.front().substr(0, 9), ":02000004");  // extended linear address first

    std::uint32_t expected = 0;
    for (std::int64_t k = 0; k < c.byteCount; ++k) {
        const std::int64_t i = k - c.binOffset;
        expected += (i >= 0 && i < static_cast<std::int64_t>(bytes.size())) ? bytes[static_cast<std::size_t>(i)] : 0xFF;
    }
    EXPECT_EQ(HexImageChecksum(lines, kBootImage, c.base, c.byteCount), static_cast<std::uint16_t>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HexImageChecksumTool,
    ::testing::Values(ToolCase{"objcopy_inside_window", "objcopy", 0x40, 30300, 0x40000000, 0x7500, false},
                      ToolCase{"srec_cat_inside_window", "srec_cat", 0x40, 30300, 0x40000000, 0x7500, false},
                      ToolCase{"srec_cat_crlf", "srec_cat", 0x40, 30300, 0x40000000, 0x7500, true},
                      // Bytes below the base and beyond the image are ignored.
                      ToolCase{"objcopy_larger_than_image", "objcopy", -0x80, 40000, 0x40000000, 0x8000, false},
                      ToolCase{"srec_cat_larger_than_image", "srec_cat", -0x80, 40000, 0x40000000, 0x8000, false},
                      // The image crosses a 64 KiB boundary: a second extended linear address record.
                      ToolCase{"objcopy_across_64k", "objcopy", 0, 0x8000, 0x4000C000, 0x8000, false},
                      ToolCase{"srec_cat_across_64k", "srec_cat", 0, 0x8000, 0x4000C000, 0x8000, false}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
