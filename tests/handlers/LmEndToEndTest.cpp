// Lm end to end: lpcfile makes the command file, the updater plays it through the real link
// driver on a serial device, and a boardsim process in LPC mode holds the other end of a socat
// pty pair. lpc21isp, programming the same binary into the same simulated part, is the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/support/HeadlessRunner.h"
#include "tests/support/SerialBoard.h"
#include "tests/support/TempFolder.h"
#include "TestPeer.h"

namespace {

namespace fs = std::filesystem;

// Fills two sectors of 4 KiB. lpc21isp fills the rest of its last copy to flash with whatever
// the loader's RAM held, so the binary is a whole number of its 4 KiB copies: past its end both
// tools leave erased flash.
std::vector<std::uint8_t> SampleBinary()
{
    std::vector<std::uint8_t> bytes(8192);
    std::uint32_t x = 2024;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// The boot loader starts user code when the eight vector words sum to 0: the word at 14 hex
// makes them.
std::vector<std::uint8_t> Bootable(std::vector<std::uint8_t> image)
{
    auto word = [&image](std::size_t at) {
        return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<std::uint32_t>(image[at + 3]) << 24;
    };
    std::uint32_t others = 0;
    for (std::size_t at = 0; at < 32; at += 4)
        if (at != 0x14)
            others += word(at);
    const std::uint32_t patch = 0u - others;
    for (std::size_t i = 0; i < 4; ++i)
        image[0x14 + i] = static_cast<std::uint8_t>(patch >> (8 * i));
    return image;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

class LmEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ProgramAvailable("socat"))
            GTEST_SKIP() << "socat is not installed";
    }

    fs::path WriteBinary(const std::vector<std::uint8_t>& bytes)
    {
        folder.Write("image.bin", std::string(bytes.begin(), bytes.end()));
        return folder.Path() / "image.bin";
    }

    // lpcfile's command file for the binary, for the simulated LPC2148.
    std::string MakeCommandFile(const fs::path& binary)
    {
        const std::string output = (folder.Path() / "image.lpc").string();
        TChild tool({LPCFILE_PROGRAM, binary.string(), output});
        EXPECT_EQ(tool.WaitForExit(std::chrono::seconds(30)), 0) << tool.Output();
        EXPECT_NE(tool.Output().find("made the image bootable"), std::string::npos) << tool.Output();
        return folder.Read("image.lpc");
    }

    struct TRun {
        THeadlessRunner::TRunResult Result;
        std::vector<std::string> Lines;
        TSerialBoard::TStatus Board;
    };

    // Plays the command file after the boot loader hand-shake.
    TRun PlayOnBoard(const std::string& commandFile, const std::vector<std::string>& boardArgs = {})
    {
        const TTempFolder ends("lm-pty");
        std::vector<std::string> args{"--mode", "lpc"};
        args.insert(args.end(), boardArgs.begin(), boardArgs.end());
        TSerialBoard board(ends.Path(), BOARDSIM_PROGRAM, args);
        EXPECT_TRUE(board.Ready()) << board.Output();
        TRun run;
        {
            THeadlessRunner runner(THeadlessRunner::TSerialDevice{board.ToolEnd()});
            runner.WriteFile("firmware.lpc", commandFile);
            run.Result = runner.RunScript(runner.WriteFile("lm.ini", "[MAIN]\n%p=12000\nLm=firmware.lpc\n"),
                                          std::chrono::seconds(120));
            run.Lines = runner.Display();
        }
        run.Board = board.Stop();
        return run;
    }

    TTempFolder folder{"lm-e2e"};
};

TEST_F(LmEndToEnd, ProgramsTheFlashAsLpc21ispDoes)
{
    if (!ProgramAvailable("lpc21isp"))
        GTEST_SKIP() << "lpc21isp is not installed";
    const auto binary = SampleBinary();
    const fs::path file = WriteBinary(binary);

    const TRun ours = PlayOnBoard(MakeCommandFile(file));

    ASSERT_TRUE(ours.Result.Finished) << Joined(ours.Lines);
    EXPECT_TRUE(ours.Result.Success) << Joined(ours.Lines);
    EXPECT_EQ(ours.Board.FlashSha256, Lpc2148FlashSha256(Bootable(binary))) << ours.Board.Line;

    const TTempFolder ends("lpc21isp-pty");
    TSerialBoard board(ends.Path(), BOARDSIM_PROGRAM, {"--mode", "lpc"});
    ASSERT_TRUE(board.Ready()) << board.Output();
    TChild theirs({"lpc21isp", "-bin", file.string(), board.ToolEnd(), "115200", "12000"}, true);
    ASSERT_EQ(theirs.WaitForExit(std::chrono::seconds(120)), 0) << theirs.Output();
    EXPECT_EQ(board.Stop().FlashSha256, ours.Board.FlashSha256);
}

// Checksum lines are counted over the session: the 2nd is refused, and so is the 3rd, which
// closes the same block sent again. Each refusal sends the block once more from its first data
// line; a wrong rewind would leave the block's sum wrong, and the flash with it.
TEST_F(LmEndToEnd, ResentBlocksLandInTheFlash)
{
    const auto binary = SampleBinary();

    const TRun run = PlayOnBoard(MakeCommandFile(WriteBinary(binary)), {"--resend-blocks", "2,3"});

    EXPECT_TRUE(run.Result.Success) << Joined(run.Lines);
    EXPECT_EQ(run.Board.FlashSha256, Lpc2148FlashSha256(Bootable(binary))) << run.Board.Line;
    // Two writes of 4096 bytes, 92 data lines each, a checksum line after every 20: 10 blocks.
    EXPECT_EQ(run.Board.LpcBlocks, 12u) << run.Board.Line;
}

struct TFailureCase {
    const char* Name;
    std::string CommandFile;
    std::string Message;
    std::string StatusLine;  // shown before the message, after the command file's folder
};

TEST_F(LmEndToEnd, LoaderAnswersThatStopTheRun)
{
    const std::vector<TFailureCase> cases{
        // The copy takes 256, 512, 1024 or 4096 bytes: return code 6.
        {"non-zero return code", "U 23130\nP 0 0\nC 0 1073742336 100\n", "Communication error.",
         "firmware.lpc:3: \"C 0 1073742336 100\": the boot loader answered 6"},
        // Erased flash differs from RAM: return code 10, which ends in 0.
        {"return code ending in 0", "M 0 1073741824 4\n", "Communication error.",
         "firmware.lpc:1: \"M 0 1073741824 4\": the boot loader answered 10"},
        // A checksum line where a command is expected: return code 1.
        {"checksum line answered by a code", "K 12345\n", "Unknown command.",
         "firmware.lpc:1: \"K 12345\": the boot loader answered 1"},
        // Once the write is accepted, the loader takes the next lines as its data.
        {"command taken as data", "W 1073742336 8\nP 0 1\n", "Timeout Result",
         "firmware.lpc:2: \"P 0 1\": no answer within 2000 ms"},
        {"checksum line taken as data", "W 1073742336 8\nK 5\n", "Timeout Checksum",
         "firmware.lpc:2: \"K 5\": no answer within 2000 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = PlayOnBoard(c.CommandFile);

        EXPECT_EQ(run.Result.ExitStatus, 1) << Joined(run.Lines);
        EXPECT_FALSE(run.Result.Success);
        ASSERT_GE(run.Lines.size(), 2U);
        EXPECT_EQ(run.Lines[run.Lines.size() - 2], c.Message) << Joined(run.Lines);
        EXPECT_TRUE(run.Lines.back().ends_with("/" + c.StatusLine)) << Joined(run.Lines);
    }
}

}  // namespace
