// updaterctl's plain output, as a terminal and a log file see it: progress in place on a
// terminal, one line per change elsewhere, and the result with what a station's script needs.

#include "tools/updaterctl/Output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using updaterctl::TPrinter;

// The same calls go to a printer for a log file and a printer for a terminal. On the terminal
// every line starts with carriage return and ESC[K, which clears the line, and a status line is
// followed by the progress line drawn again. Elsewhere each change is a line of its own. The
// trailing \r of the status text appears in neither output.
TEST(Printer, ProgressIsOneLineRedrawnInPlaceOnATerminalAndALinePerChangeElsewhere)
{
    struct TCase {
        const char* name;
        bool terminal;
        const char* expected;
    };
    const TCase cases[] = {
        {"log file", false,
         "progress transfer 40%\nprogress components 50%\nDevice not supported !\nrun ended\n"
         "result 1: Device not supported !\ncause: type 99 is not in Dev.lst\n"
         "device ID: 021CB801000000A2\nduration: 1.250 s\n"},
        {"terminal", true,
         "\r\033[Kprogress: transfer 40%, components 0%"
         "\r\033[Kprogress: transfer 40%, components 50%"
         "\r\033[KDevice not supported !\nprogress: transfer 40%, components 50%"
         "\r\033[Krun ended\nprogress: transfer 40%, components 50%"
         "\nresult 1: Device not supported !\ncause: type 99 is not in Dev.lst\n"
         "device ID: 021CB801000000A2\nduration: 1.250 s\n"},
    };
    for (const TCase& c : cases) {
        std::ostringstream out;
        TPrinter printer(out, false, c.terminal);
        printer.Progress(0, 40);
        printer.Progress(1, 50);
        printer.Status("Device not supported !\r");
        printer.RunEnded();
        printer.Result({ccFailed, "Device not supported !", "type 99 is not in Dev.lst", "021CB801000000A2", 1.25});
        EXPECT_EQ(out.str(), c.expected) << c.name;
    }
}

// A duration of 0 prints no duration line, and ccIndexTaken prints as result 4. The JSON line is
// compared only up to its time field, so that field's value is not checked.
TEST(Printer, AResultWithoutARunHasNoDurationAndJsonCarriesEveryField)
{
    std::ostringstream plain;
    TPrinter(plain, false).Result({ccIndexTaken, "index 3 is taken", "", "", 0});
    EXPECT_EQ(plain.str(), "result 4: index 3 is taken\n");

    std::ostringstream json;
    TPrinter(json, true).Result({ccCompleted, "Program operation completed", "", "021CB801000000A2", 2.5});
    const std::string line = json.str();
    EXPECT_TRUE(line.starts_with("{\"kind\":\"result\",\"code\":0,\"text\":\"Program operation completed\","
                                 "\"cause\":\"\",\"deviceId\":\"021CB801000000A2\",\"duration\":2.500,\"time\":"))
        << line;
}

}  // namespace
