// An unattended run against a board that stops answering part-way: with a reply deadline the
// run ends with "No answer from the board.", a status line saying what was waited for, and
// status 1, instead of waiting for ever.

#include "tests/app/ProgramRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using programrun::TBoardProcess;
using programrun::TcpSettings;
using programrun::TProgram;
using programrun::TResult;

const fs::path BuiltDemoProduct = fs::path(UPDATER_BINARY_DIR) / "examples" / "demo-product";
const std::string NoAnswer = "No answer from the board.";

// The line of `file` numbered `number` (from 1), without its end.
std::string FileLine(const fs::path& file, int number)
{
    std::istringstream in(programrun::ReadAll(file));
    std::string line;
    for (int n = 0; n < number; ++n)
        std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The one output line that starts with `prefix` and ends with `suffix`; empty when there is
// none, or more than one.
std::string OnlyLineLike(const std::string& output, const std::string& prefix, const std::string& suffix)
{
    std::istringstream in(output);
    std::string found;
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix) && line.ends_with(suffix)) {
            found = line;
            ++count;
        }
    }
    return count == 1 ? found : std::string();
}

class ReplyTimeoutTest : public ::testing::Test {
protected:
    ReplyTimeoutTest() { programrun::CopyDemoProduct(BuiltDemoProduct, product_.Path(), UPDATER_PROGRAM); }

    TTempFolder product_{"reply-product"};
    TTempFolder work_{"reply-work"};
};

// The board answers the first N lines ended by CR (records, loader commands) and then nothing
// ("--silent-after N"). The application's variable exchanges and the "%"/"." hand-shake carry no
// CR: the lines counted are the records and loader lines of the script below.
TEST_F(ReplyTimeoutTest, SilentBoardEndsTheRunNamingWhatWasWaitedFor)
{
    struct TCase {
        const char* name;
        std::vector<std::string> board;
        std::string before;          // the script's second and third lines
        std::string instruction;     // its fourth
        std::string sentFile;        // empty: no file line is being sent
        int sentLine;                // of sentFile, from 1
        std::string productTimeout;  // ReplyTimeout in Product.ini
        std::vector<std::string> arguments;
    };
    const fs::path p = product_.Path();
    const std::vector<std::string> fromCommandLine{"--reply-timeout=1"};
    // The command line's second wins over a product that would wait ten minutes.
    const std::string patient = "600000";
    // Ii allows the update; De is a plain record that the board still answers.
    const std::string application = "%a=\r\nIi=\r\n";
    const std::vector<TCase> cases{
        {"HEX image",
         {"--silent-after", "3"},
         application,
         "Th=" + (p / "Firmware.hex").string(),
         (p / "Firmware.hex").string(),
         3,
         patient,
         fromCommandLine},
        {"boot extension",
         {"--silent-after", "2"},
         application,
         "Le=" + (p / "BootExt.hex").string(),
         (p / "BootExt.hex").string(),
         2,
         patient,
         fromCommandLine},
        // "Synchronized", the crystal and "A 0" are the loader's first three lines.
        {"serial boot loader file",
         {"--mode", "lpc", "--silent-after", "3"},
         "%p=12000\r\n;1=LPC\r\n",
         "Lm=" + (p / "Lpc/firmware.lpc").string(),
         (p / "Lpc/firmware.lpc").string(),
         1,
         patient,
         fromCommandLine},
        {"JTAG scan file",
         {"--silent-after", "1"},
         application,
         "Tj=" + (p / "Lpc/idcode.jtag").string(),
         (p / "Lpc/idcode.jtag").string(),
         1,
         patient,
         fromCommandLine},
        {"plain record, deadline from the product",
         {"--silent-after", "1"},
         "%a=\r\nDe=\r\n",
         "Ig=",
         "",
         0,
         "1000",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBoardProcess board(BOARDSIM_PROGRAM, c.board);
        ASSERT_NE(board.Port(), 0);
        product_.Write("Updater.ini", TcpSettings(board.Port()));
        std::string productIni = product_.Read("Product.ini");
        productIni += "\r\nReplyTimeout=" + c.productTimeout + "\r\n";
        product_.Write("Product.ini", productIni);
        work_.Write("run.ini", "[MAIN]\r\n" + c.before + c.instruction + "\r\nDe=\r\n");
        std::vector<std::string> arguments{"run.ini", "-s", "-x"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        TProgram program(p / "updater", arguments, work_.Path());
        const TResult result = program.Wait();

        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_EQ(OnlyLineLike(result.out, NoAnswer, ""), NoAnswer) << result.out;
        std::string cause = " s for the board after " + c.instruction + " (" + (work_.Path() / "run.ini").string()
            + " line 4)";
        if (!c.sentFile.empty())
            cause += ", sending line " + std::to_string(c.sentLine) + " of " + c.sentFile + ": "
                + FileLine(c.sentFile, c.sentLine);
        EXPECT_NE(OnlyLineLike(result.out, "Waited ", cause), "") << "expected \"Waited ..." << cause << "\" in\n"
                                                                  << result.out;
        EXPECT_EQ(result.out.find("Program operation completed"), std::string::npos) << result.out;
        product_.Write("Product.ini", programrun::ReadAll(BuiltDemoProduct / "Product.ini"));
    }
}

}  // namespace
