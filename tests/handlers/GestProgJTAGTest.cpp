/*
 * Checks how the Tj instruction of TGestProgJTAG handles board answers outside the normal scan
 * exchange, and that it refuses to run without update permission. Each case writes a one-record
 * scan script, its expected capture and an empty mask into a temporary folder, then answers the
 * start record and the scan record as the case says. It also checks that ScriptFolder comes back
 * unchanged.
 */
#include "handlers/GestProgJTAG.h"

#include <gtest/gtest.h>

#include "tests/handlers/HandlerRig.h"
#include "tests/support/TempFolder.h"

// The board's answers that the simulated board never gives: a start that is refused or
// answered by another type, and a capture of a type without bit 10 hex.

namespace {

const std::string Start = ":0000001DE3\r";
// Checksum: 05 + 52 + 20 = 77 hex, and 100 - 77 = 89. The constant has no CR; the expected write
// adds one.
const std::string Scan = ":05000052200000000089";  // 32-bit data scan, capture awaited

struct TAnswerCase {
    const char* Name;
    std::string StartAnswer;
    std::string ScanAnswer;
    bool Success;
    bool Fatal;
    std::string Message;
};

TEST(JtagHandler, AnswersOutsideTheScanProtocol)
{
    const std::vector<TAnswerCase> cases{
        {"start refused", ":00000012EE\r", "", false, true, "Unknown command."},
        {"start answered by another type", ":00000017E9\r", "", false, true, "Invalid response"},
        {"capture of a type without bit 10 hex", ".1\r", ":040000209999999978\r", false, false, "TDO"},
        {"acceptance in place of a capture, mask empty", ".1\r", ".1\r", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder folder("jtag");
        folder.Write("x.jtag", Scan + "\r\n");
        folder.Write("x.tdo", "12345678\r\n");
        folder.Write("x.mask", "\r\n");
        THandlerRig<TGestProgJTAG> rig;
        rig.Services.ScriptFolder = folder.Path().string();
        // Without this permission the run stops before the start record is sent, as the next test
        // shows.
        rig.Services.UpdateAllowed = true;
        rig.Link->Answer = Replies({{Start, c.StartAnswer}, {Scan + "\r", c.ScanAnswer}});

        const TLineOutcome outcome = rig.Run("Tj", "x.jtag");

        EXPECT_TRUE(outcome.Released);
        EXPECT_EQ(outcome.Success, c.Success);
        EXPECT_EQ(outcome.Fatal, c.Fatal);
        EXPECT_EQ(outcome.Message, c.Message);
        EXPECT_EQ(rig.Services.ScriptFolder, folder.Path().string());
    }
}

TEST(JtagHandler, RefusedWhenUpdateIsNotAllowed)
{
    THandlerRig<TGestProgJTAG> rig;

    const TLineOutcome outcome = rig.Run("Tj", "x.jtag");

    EXPECT_FALSE(outcome.Success);
    EXPECT_FALSE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "Update not allowed !!!");
    // The refusal comes before anything is written to the link.
    EXPECT_TRUE(rig.Link->Writes.empty());
}

}  // namespace
