// lpcfile as its users run it. Whole images are checked end to end against the simulated
// boot loader and lpc21isp (tests/handlers); here: the image it reads, the vector checksum,
// and the images it refuses.

#include <gtest/gtest.h>

#include <sstream>

#include "TestPeer.h"
#include "tests/support/TempFolder.h"
#include "tools/boardsim/UuCodec.h"

namespace {

// Status comes from WaitForExit (-1 if the tool did not finish within the guard time), Output
// holds the merged stdout and stderr, and Lines is out.lpc as it stands after the run, with each
// line cut at its first CR.
struct TOutcome {
    int Status = -1;
    std::string Output;
    std::vector<std::string> Lines;
};

class LpcFile : public ::testing::Test {
protected:
    // The program path is put in front as argv[0], and out.lpc is read whatever the exit status,
    // so a refused run may show lines written by an earlier run in the same test.
    TOutcome Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), LPCFILE_PROGRAM);
        TChild tool(args, true);
        TOutcome outcome;
        outcome.Status = tool.WaitForExit(std::chrono::seconds(30));
        outcome.Output = tool.Output();
        std::istringstream in(folder.Read("out.lpc"));
        for (std::string line; std::getline(in, line);)
            outcome.Lines.push_back(line.substr(0, line.find('\r')));
        return outcome;
    }

    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }

    // The bytes carried by the data lines of the first write to RAM, between its checksum lines.
    static std::vector<std::uint8_t> FirstBlock(const std::vector<std::string>& lines)
    {
        std::vector<std::uint8_t> bytes;
        std::size_t i = 0;
        while (i < lines.size() && !lines[i].starts_with("W "))
            ++i;
        for (++i; i < lines.size() && (lines[i].find(' ') == std::string::npos || lines[i].starts_with("K ")); ++i) {
            if (lines[i].starts_with("K "))
                continue;
            std::vector<std::uint8_t> decoded;
            EXPECT_TRUE(boardsim::UuDecodeLine(lines[i], decoded)) << lines[i];
            bytes.insert(bytes.end(), decoded.begin(), decoded.end());
        }
        return bytes;
    }

    TTempFolder folder{"lpcfile"};
};

// 32 bytes: eight vector words 1..8, least significant byte first.
std::string VectorTable()
{
    std::string bytes;
    for (char word = 1; word <= 8; ++word)
        bytes += std::string{word, 0, 0, 0};
    return bytes;
}

TEST_F(LpcFile, MakesTheVectorTableBootableUnlessToldNot)
{
    folder.Write("app.bin", VectorTable());

    const TOutcome bootable = Run({Path("app.bin"), Path("out.lpc")});
    ASSERT_EQ(bootable.Status, 0) << bootable.Output;
    // 1 + 2 + 3 + 4 + 5 + 7 + 8 = 30: the word at 14 hex becomes -30.
    EXPECT_NE(bootable.Output.find("made the image bootable: the word at 0x14 is 0xFFFFFFE2"), std::string::npos)
        << bootable.Output;
    const auto patched = FirstBlock(bootable.Lines);
    // The 32-byte image is padded to a full 4096-byte block.
    ASSERT_EQ(patched.size(), 4096u);
    EXPECT_EQ(std::vector<std::uint8_t>(patched.begin() + 0x14, patched.begin() + 0x18),
              (std::vector<std::uint8_t>{0xE2, 0xFF, 0xFF, 0xFF}));

    // With --no-checksum the vector table goes out exactly as given and the padding stays FF.
    const TOutcome plain = Run({"--no-checksum", Path("app.bin"), Path("out.lpc")});
    ASSERT_EQ(plain.Status, 0) << plain.Output;
    const auto kept = FirstBlock(plain.Lines);
    ASSERT_EQ(kept.size(), 4096u);
    EXPECT_EQ(std::string(kept.begin(), kept.begin() + 32), VectorTable());
    EXPECT_TRUE(std::all_of(kept.begin() + 32, kept.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// The same bytes at the same flash address make the same command file from either input.
TEST_F(LpcFile, IntelHexGivesTheSameFileAsTheBinary)
{
    // The binary is placed at 1000 hex with --address, so both inputs describe 4 bytes at the same
    // flash address.
    folder.Write("app.bin", "\x01\x02\x03\x04");
    // Extended linear address 0, then 4 bytes at 1000 hex.
    folder.Write("app.hex", ":020000040000FA\r\n:0410000001020304E2\r\n:00000001FF\r\n");

    const TOutcome fromBinary = Run({"--address", "0x1000", Path("app.bin"), Path("out.lpc")});
    ASSERT_EQ(fromBinary.Status, 0) << fromBinary.Output;
    const TOutcome fromHex = Run({Path("app.hex"), Path("out.lpc")});
    ASSERT_EQ(fromHex.Status, 0) << fromHex.Output;

    EXPECT_EQ(fromHex.Lines, fromBinary.Lines);
    // An image that does not start at 0 is reported but still accepted, with status 0.
    EXPECT_NE(fromHex.Output.find("does not start at address 0"), std::string::npos) << fromHex.Output;
    // 1000 hex lies in sector 1 of 4096-byte sectors, so the file unlocks, prepares and erases
    // sector 1, writes one block to RAM at 40000200 hex and copies it to flash at 4096.
    EXPECT_EQ(std::vector<std::string>(fromHex.Lines.begin(), fromHex.Lines.begin() + 4),
              (std::vector<std::string>{"U 23130", "P 1 1", "E 1 1", "W 1073742336 4096"}));
    EXPECT_EQ(fromHex.Lines.back(), "C 4096 1073742336 4096");
}

struct TRefusal {
    const char* Name;
    std::vector<std::string> Options;
    std::string Input;  // written to in.bin
    int Status;
    std::string Message;
};

TEST_F(LpcFile, RefusesWhatCannotBeProgrammed)
{
    // 8192 bytes, the size of two 4096-byte sectors.
    const std::string eightK(8192, '\x5A');
    // Images that cannot be programmed exit with 1 and bad options with 2. In the checksum case,
    // the record's bytes 04 00 00 00 01 02 03 04 sum to 0E, whose two's complement F2 is the
    // correct checksum, so F3 is refused.
    const std::vector<TRefusal> cases{
        {"reaches into the boot loader", {"--address", "0x7C000"}, eightK, 1, "overlaps the boot loader's sector"},
        {"beyond the flash", {"--address", "0x7F000"}, eightK, 1, "does not fit"},
        {"larger than a part given by its sectors", {"--sectors", "2x4K"}, eightK + "x", 1, "does not fit"},
        {"empty binary", {}, "", 1, "is empty"},
        {"unknown part", {"--part", "lpc9999"}, eightK, 2, "unknown part 'lpc9999'"},
        {"copy size the loader does not take", {"--block", "2048"}, eightK, 2, "block size"},
        {"not Intel HEX", {"--hex"}, "hello\r\n", 1, "in.bin:1: not a record"},
        {"Intel HEX cut before its end", {"--hex"}, ":0400000001020304F2\r\n", 1, "in.bin:1: no end-of-file record"},
        {"Intel HEX with a bad checksum",
         {"--hex"},
         ":0400000001020304F3\r\n:00000001FF\r\n",
         1,
         "in.bin:1: checksum is F3, the bytes sum to 0E"},
        {"binary address on Intel HEX",
         {"--hex", "--address", "0"},
         ":00000001FF\r\n",
         1,
         "--address is for a raw binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        folder.Write("in.bin", c.Input);
        std::vector<std::string> args = c.Options;
        args.push_back(Path("in.bin"));
        args.push_back(Path("out.lpc"));

        const TOutcome outcome = Run(args);

        EXPECT_EQ(outcome.Status, c.Status) << outcome.Output;
        EXPECT_NE(outcome.Output.find(c.Message), std::string::npos) << outcome.Output;
    }
}

TEST_F(LpcFile, HelpNamesTheOptions)
{
    const TOutcome outcome = Run({"--help"});

    EXPECT_EQ(outcome.Status, 0);
    // Every option a user can give must appear in the help text.
    for (const char* option : {"--part", "--sectors", "--boot", "--ram", "--block", "--address", "--no-checksum"})
        EXPECT_NE(outcome.Output.find(option), std::string::npos) << option;
}

}  // namespace
