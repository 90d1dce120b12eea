// The demo product's second script, as the build lays it out (its command file made by lpcfile),
// run end to end against the simulated board starting in its serial boot loader.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/HeadlessRunner.h"

namespace {

namespace fs = std::filesystem;

// Indents each line by two spaces for failure messages. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

// The demo product is copied into the runner's folder, the product is loaded, and lpc.ini is run
// against a simulated board reached through a pseudo-terminal and starting in its serial boot
// loader. The check covers the displayed lines and the flash contents.
TEST(DemoLpcScript, ProgramsTheFirmwareThenReadsTheBootChecksumAndTheJtagId)
{
    const fs::path demo = fs::path(UPDATER_BINARY_DIR) / "examples" / "demo-product";
    boardsim::TBoardConfig board;
    board.Transport = boardsim::TTransportKind::tkPty;
    board.StartMode = boardsim::TStartMode::smLpc;
    THeadlessRunner runner(board);
    // The link named updater and Updater.ini are left out of the copy; everything else in the demo
    // folder goes in.
    for (const auto& entry : fs::directory_iterator(demo))
        if (entry.path().filename() != "updater" && entry.path().filename() != "Updater.ini")
            fs::copy(entry.path(), runner.Folder() / entry.path().filename(), fs::copy_options::recursive);
    TProductFiles& product = runner.Sequencer().Product();
    // The link settings are read before LoadProduct, and their connection type and port are set on
    // the product again after it.
    const TLinkSettings link = product.LinkSettings();
    ASSERT_TRUE(runner.Sequencer().LoadProduct()) << runner.Sequencer().ResultMessage();
    product.SetConType(link.ConType);
    product.SetCOMPort(link.COMPort);

    // Finished false means the 120-second limit ran out. In that case the display is printed and
    // the test stops before the later checks.
    const auto result = runner.RunScript(runner.Folder() / "lpc.ini", std::chrono::seconds(120));

    ASSERT_TRUE(result.Finished) << Joined(runner.Display());
    EXPECT_TRUE(result.Success) << Joined(runner.Display()) << Joined(runner.Board()->Log());
    EXPECT_EQ(runner.Display(),
              (std::vector<std::string>{"Serial boot loader and JTAG script of the demo product",
                                        "Device : Demo board (7)", "Boot Checksum : 1234",
                                        "Firmware programmed, JTAG device identified", "Program operation completed"}));
    const auto flash = runner.Board()->Flash();
    // The firmware's first instruction, and the vector checksum lpcfile wrote.
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 4),
              (std::vector<std::uint8_t>{0x18, 0xF0, 0x9F, 0xE5}));
    // The eight little-endian 32-bit words at offsets 0 to 28 must sum to zero modulo 2^32. The
    // top byte is widened to uint32_t before its shift, because shifting the int-promoted byte by
    // 24 would overflow int for values of 0x80 and above.
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < 32; at += 4)
        sum += flash[at] | flash[at + 1] << 8 | flash[at + 2] << 16 | static_cast<std::uint32_t>(flash[at + 3]) << 24;
    EXPECT_EQ(sum, 0u);
}

}  // namespace
