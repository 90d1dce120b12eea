// Th and Le/Lu step by step against a scripted board: exact refusal counts, stray replies, file
// and memory-map faults. No threads; the answer to every write arrives before the next step.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "handlers/GestProgBootExt.h"
#include "handlers/GestProgHEX.h"
#include "sequencer/MemoryMap.h"
#include "tests/handlers/HandlerRig.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string Accept = ":00000014EC\r";
const std::string Refuse = ":00000012EE\r";
const std::string TooMany = "Too many transmission errors. Please check your cable.";

// Hand-worked Intel HEX: the extended linear address 4000 hex, then 01 02 03 04 at its start.
const std::string Extended = ":020000044000BA";
const std::string Data = ":0400000001020304F2";
const std::string EndOfFile = ":00000001FF";
// Over the 7500 hex bytes from 40000000 hex: 1+2+3+4 + 7500 hex - 4 bytes of FF = 870E hex.
const std::string BoardSum870E = ":02000019870E50\r";

// A board that takes the start records and the checksum request, and refuses each line (and
// each checksum request) `refusals` times in a row before taking it.
struct TRefusingBoard {
    explicit TRefusingBoard(int refusals = 0, std::string sum = BoardSum870E) : Refusals(refusals), Sum(std::move(sum))
    {
    }

    int Refusals;
    std::string Sum;
    std::map<std::string, int> refused;

    std::string operator()(const std::string& written)
    {
        if (written == ":0000001DE3\r" || written == ":00000018E8\r")
            return Accept;
        if (refused[written]++ < Refusals)
            return Refuse;
        refused[written] = 0;
        return written == ":00000019E7\r" ? Sum : Accept;
    }
};

std::string Numbered(int n)
{
    char line[32];
    std::snprintf(line, sizeof line, ":00%04X00%02X", n, (0x100 - ((n >> 8) + (n & 0xFF)) % 0x100) % 0x100);
    return line;
}

// `count` lines: empty data records, then the end-of-file record.
std::string Lines(int count)
{
    std::string text;
    for (int i = 0; i + 1 < count; ++i)
        text += Numbered(i) + "\r\n";
    return text + ":00000001FF\r\n";
}

long CountOf(const std::vector<std::string>& writes, const std::string& what)
{
    return std::count(writes.begin(), writes.end(), what);
}

template <typename THandler>
class TTransferRig : public THandlerRig<THandler> {
public:
    TTransferRig()
    {
        this->Services.ScriptFolder = folder.Path().string();
        this->Services.UpdateAllowed = true;
        this->Handler->SetMemoryMap(DefaultMemoryMap());
    }
    TTempFolder folder{"line-transfer"};
};

// ---- Th --------------------------------------------------------------------------------

struct TRefusalCase {
    const char* Name;
    int Lines;
    int RefusalsEach;
    bool Success;
    std::size_t Writes;  // the start record and every sending of a line
};

// 300 refusals over the file are still resent; the 301st ends the transfer, on one line or
// spread two to a line.
TEST(HexTransfer, RefusalLimitOverTheWholeFile)
{
    const std::vector<TRefusalCase> cases{
        {"one line, 300", 1, 300, true, 1 + 301},
        {"one line, 301", 1, 301, false, 1 + 301},
        {"150 lines, 2 each", 150, 2, true, 1 + 150 * 3},
        // 150 lines taken at their third sending, the last one refused once: the 301st.
        {"151 lines, 2 each", 151, 2, false, 1 + 150 * 3 + 1},
    };
    for (const auto& c : cases) {
        TTransferRig<TGestProgHEX> rig;
        rig.folder.Write("image.hex", Lines(c.Lines));
        rig.Link->Answer = TRefusingBoard(c.RefusalsEach);
        const auto outcome = rig.Run("Th", "image.hex", 100000);

        EXPECT_EQ(outcome.Success, c.Success) << c.Name;
        EXPECT_EQ(outcome.Fatal, !c.Success) << c.Name;
        EXPECT_EQ(outcome.Message, c.Success ? "" : TooMany) << c.Name;
        const auto& writes = rig.Link->Writes;
        EXPECT_EQ(writes.size(), c.Writes) << c.Name;
        EXPECT_EQ(writes.front(), ":0000001DE3\r") << c.Name;
        const std::string first = c.Lines == 1 ? EndOfFile : Numbered(0);
        EXPECT_EQ(CountOf(writes, first + "\r"), std::min(c.RefusalsEach + 1, 301)) << c.Name;
    }
}

// Records that answer nothing about the line (progress, a checksum, a device type) are passed
// over; the acceptance behind them moves the transfer on. Line ends of every kind are cut, and
// a last line without one is sent too.
TEST(HexTransfer, SendsEachLineOnceAcceptedPastStrayReplies)
{
    TTransferRig<TGestProgHEX> rig;
    rig.folder.Write("image.hex", Numbered(0) + "\r\n" + Numbered(1) + "\n" + Numbered(2) + "\r" + EndOfFile);
    rig.Link->Answer = [](const std::string& written) {
        if (written == ":0000001DE3\r")
            return Accept;
        return ":02000024006476\r:020000250032A7\r:020000198B005A\r:020000150007E2\r" + Accept;
    };
    const auto outcome = rig.Run("Th", "image.hex");

    EXPECT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_EQ(rig.Link->Written,
              ":0000001DE3\r" + Numbered(0) + "\r" + Numbered(1) + "\r" + Numbered(2) + "\r" + EndOfFile + "\r");
    EXPECT_EQ(rig.Services.ProgressMaxima.front(), 3u);
    EXPECT_EQ(rig.Services.ProgressPositions, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

struct TOutcomeCase {
    const char* Name;
    std::string File;  // image.hex; none when empty, an empty file when "-"
    bool UpdateAllowed;
    std::string StartAnswer;
    std::string LineAnswer;
    std::string Message;  // %s: the script folder
    bool Fatal;
    std::string Written;
};

TEST(HexTransfer, RefusalsAndFaultsEndTheInstruction)
{
    const std::string Start = ":0000001DE3\r";
    const std::vector<TOutcomeCase> cases{
        {"update not allowed", EndOfFile, false, Accept, Accept, "Update not allowed !!!", false, ""},
        {"missing file", "", true, Accept, Accept, "Unable to load %s/image.hex !", true, ""},
        {"empty file", "-", true, Accept, Accept, "File %s/image.hex is empty !", false, Start},
        {"start refused", EndOfFile, true, Refuse, Accept, "Unknown command.", true, Start},
        {"start answered otherwise", EndOfFile, true, ":020000150007E2\r", Accept, "Invalid response", true, Start},
        {"line error reply", EndOfFile, true, Accept, ":00000013ED\r", "Unknown command.", true,
         Start + EndOfFile + "\r"},
    };
    for (const auto& c : cases) {
        TTransferRig<TGestProgHEX> rig;
        if (!c.File.empty())
            rig.folder.Write("image.hex", c.File == "-" ? "" : c.File);
        rig.Services.UpdateAllowed = c.UpdateAllowed;
        rig.Link->Answer = [&c, &Start](const std::string& written) {
            return written == Start ? c.StartAnswer : c.LineAnswer;
        };
        const auto outcome = rig.Run("Th", "image.hex");

        std::string message = c.Message;
        if (const auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, rig.folder.Path().string());
        EXPECT_TRUE(outcome.Released) << c.Name;
        EXPECT_FALSE(outcome.Success) << c.Name;
        EXPECT_EQ(outcome.Message, message) << c.Name;
        EXPECT_EQ(outcome.Fatal, c.Fatal) << c.Name;
        EXPECT_EQ(rig.Link->Written, c.Written) << c.Name;
    }
}

// A folder where the file should be cannot be loaded either.
TEST(HexTransfer, AFolderIsNotAFileToLoad)
{
    TTransferRig<TGestProgHEX> rig;
    std::filesystem::create_directory(rig.folder.Path() / "image.hex");
    const auto outcome = rig.Run("Th", "image.hex");
    EXPECT_EQ(outcome.Message, "Unable to load " + (rig.folder.Path() / "image.hex").string() + " !");
    EXPECT_TRUE(outcome.Fatal);
    EXPECT_TRUE(rig.Link->Written.empty());
}

// ---- Le and Lu -------------------------------------------------------------------------

TEST(BootExtension, ChecksumComparedOverTheWindow)
{
    struct TCase {
        const char* Name;
        std::string Sum;
        bool Success;
    };
    for (const TCase& c : {TCase{"equal", BoardSum870E, true}, TCase{"different", ":02000019870F4F\r", false},
                           TCase{"reply without data counts as 0", ":00000019E7\r", false}}) {
        TTransferRig<TGestProgBootExt> rig;
        rig.folder.Write("boot.hex", Extended + "\r\n" + Data + "\r\n" + EndOfFile + "\r\n");
        rig.Link->Answer = TRefusingBoard(0, c.Sum);
        const auto outcome = rig.Run("Le", "boot.hex");

        EXPECT_EQ(outcome.Success, c.Success) << c.Name;
        EXPECT_FALSE(outcome.Fatal) << c.Name;
        EXPECT_EQ(outcome.Message, c.Success ? "" : "Checksum error") << c.Name;
        EXPECT_EQ(rig.Link->Written, ":00000018E8\r" + Extended + "\r" + Data + "\r" + EndOfFile + "\r:00000019E7\r")
            << c.Name;
        // The maximum is the line count, so the last position stays one below it.
        EXPECT_EQ(rig.Services.ProgressMaxima, (std::vector<std::uint32_t>{3, 3})) << c.Name;
        EXPECT_EQ(rig.Services.ProgressPositions.back(), 2u) << c.Name;
    }
}

// The lines and the checksum request draw on one count: with 100 refusals for each, two lines
// leave room for the request's 100, three lines do not, and the request's refusal then fails
// the instruction without stopping the run.
TEST(BootExtension, RefusalsSharedBetweenLinesAndChecksumRequest)
{
    for (const int lines : {2, 3}) {
        TTransferRig<TGestProgBootExt> rig;
        // Two lines write nothing in the window: its sum is 7500 hex bytes of FF, 8B00.
        const std::string file = Extended + "\r\n" + (lines == 3 ? Data + "\r\n" : "") + EndOfFile + "\r\n";
        rig.folder.Write("boot.hex", file);
        rig.Link->Answer = TRefusingBoard(100, ":020000198B005A\r");
        const auto outcome = rig.Run("Le", "boot.hex", 100000);

        const bool fits = lines == 2;
        EXPECT_EQ(outcome.Success, fits) << lines;
        EXPECT_FALSE(outcome.Fatal) << lines;
        EXPECT_EQ(outcome.Message, fits ? "" : TooMany) << lines;
        EXPECT_EQ(CountOf(rig.Link->Writes, ":00000019E7\r"), fits ? 101 : 1) << lines;
    }
}

// A boot extension the sum cannot be taken over is not sent: a status line names the line and
// the cause, and the run stops.
TEST(BootExtension, FileThatCannotBeSummedIsNotSent)
{
    struct TCase {
        const char* Name;
        std::string Line;
        std::string Cause;
    };
    const std::vector<TCase> cases{
        {"start linear address", ":0400000540000000B7",
         "record type 05 (start linear address) cannot be part of a boot extension image: its sum would not be "
         "computed"},
        {"start segment address", ":0400000300000000F9",
         "record type 03 (start segment address) cannot be part of a boot extension image: its sum would not be "
         "computed"},
        {"bad checksum", ":0400000001020304F3", "checksum is F3, the bytes sum to 0E"},
        {"short line", ":0000", "too short for a record"},
    };
    for (const auto& c : cases) {
        TTransferRig<TGestProgBootExt> rig;
        rig.folder.Write("boot.hex", Extended + "\r\n" + c.Line + "\r\n" + EndOfFile + "\r\n");
        const auto outcome = rig.Run("Le", "boot.hex");

        EXPECT_FALSE(outcome.Success) << c.Name;
        EXPECT_TRUE(outcome.Fatal) << c.Name;
        EXPECT_EQ(outcome.Message, "Invalid image file") << c.Name;
        EXPECT_TRUE(rig.Link->Writes.empty()) << c.Name;
        EXPECT_EQ(rig.Services.Lines,
                  (std::vector<std::string>{"Invalid image file",
                                            (rig.folder.Path() / "boot.hex").string() + ":2: " + c.Cause}))
            << c.Name;
    }
}

// A memory map without a window the sum can be taken over sends nothing and stops the run.
TEST(BootExtension, MemoryMapWithoutAWindowSendsNothing)
{
    struct TCase {
        std::uint32_t Start;
        std::uint32_t End;
        std::string Message;
    };
    const std::vector<TCase> cases{
        {0x40000000, 0x3FFFFFFF,
         "No boot extension checksum window: MAP_FUNC_BOOTEXT2MINI_END (0x3FFFFFFF) lies "
         "below MAP_RAM_ITVECTORS_START (0x40000000)"},
        {0x40000000, 0x40008000,
         "No boot extension checksum window: from MAP_RAM_ITVECTORS_START (0x40000000) to "
         "MAP_FUNC_BOOTEXT2MINI_END (0x40008000) it is longer than the 32768-byte image"},
    };
    for (const auto& c : cases) {
        TTransferRig<TGestProgBootExt> rig;
        rig.folder.Write("boot.hex", EndOfFile);
        auto map = DefaultMemoryMap();
        map[13] = c.Start;
        map[8] = c.End;
        rig.Handler->SetMemoryMap(map);
        rig.Link->Answer = TRefusingBoard();
        const auto outcome = rig.Run("Le", "boot.hex");

        EXPECT_EQ(outcome.Message, c.Message);
        EXPECT_TRUE(outcome.Fatal);
        EXPECT_TRUE(rig.Link->Written.empty());
    }
    // The widest window there is: the whole image.
    TTransferRig<TGestProgBootExt> rig;
    rig.folder.Write("boot.hex", EndOfFile);
    auto map = DefaultMemoryMap();
    map[8] = map[13] + 0x7FFF;
    rig.Handler->SetMemoryMap(map);
    // 8000 hex bytes of FF: 7F8000 hex, 8000 modulo 10000 hex
    rig.Link->Answer = TRefusingBoard(0, ":02000019800065\r");
    EXPECT_TRUE(rig.Run("Le", "boot.hex").Success);
}

TEST(BootExtension, LuSendsOneRecordAndWantsItsAcceptance)
{
    struct TCase {
        std::string Answer;
        bool Success;
        std::string Message;
    };
    for (const TCase& c : {TCase{Accept, true, ""}, TCase{".1\r", true, ""}, TCase{Refuse, false, "Unknown command."},
                           TCase{":00000019E7\r", false, "Invalid response"}}) {
        TTransferRig<TGestProgBootExt> rig;
        rig.Link->Answer = [&c](const std::string&) { return c.Answer; };
        const auto outcome = rig.Run("Lu", "");
        EXPECT_EQ(outcome.Success, c.Success) << c.Answer;
        EXPECT_EQ(outcome.Fatal, !c.Success) << c.Answer;
        EXPECT_EQ(outcome.Message, c.Message) << c.Answer;
        EXPECT_EQ(rig.Link->Written, ":00000028D8\r");
    }
}

// Other keys pass on down the chain.
TEST(BootExtension, TakesOnlyLeAndLu)
{
    TTransferRig<TGestProgBootExt> rig;
    for (const char* key : {"L", "Lm", "Th", "Tj"})
        EXPECT_FALSE(rig.Run(key, "x").Claimed) << key;
    TTransferRig<TGestProgHEX> hex;
    for (const char* key : {"T", "Tj", "Le", "th"})
        EXPECT_FALSE(hex.Run(key, "x").Claimed) << key;
}

}  // namespace
