/*
 * Runs single script instructions through THandlerRig<TGestInstCourante> and checks what comes
 * back: whether the line was claimed and released, success, fatal, the message, the bytes written
 * to the board and the lines logged. Each test first sets up the fake services and the link's
 * scripted answers, then calls rig.Run with a key and an operand. Records going out and coming in
 * are hex frames ending in CR, each holding a count, an address, a type, data and a checksum. The
 * fixture lists one identifier under ID number 12, and the identifier and Og tests depend on that
 * entry.
 */
#include "handlers/GestProgInstCourante.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/handlers/HandlerRig.h"
#include "tests/support/TempFolder.h"

// Records below are worked out by hand: ":" count address type data, then the two's complement
// of the byte sum (:00000014EC is the acceptance, :00000012EE the refusal).

namespace {

// Worked sum: count 00, address 0000, type 14 hex gives a byte sum of 20, and 256 - 20 = 236 = EC
// hex; the refusal's type 12 hex gives EE the same way.
const std::string Ack = ":00000014EC\r";
const std::string Nak = ":00000012EE\r";
const std::string ListedId = "021CB801000000A2";    // 1-Wire CRC-8 of the first 7 bytes: A2
const std::string UnlistedId = "28FF4C6A921603C8";  // CRC C8
// UnlistedId with its last digit changed, so the CRC byte no longer matches and the identifier
// fails its own check, reported as Invalid ID (1).
const std::string BadCrcId = "28FF4C6A921603C9";

class InstCouranteTest : public ::testing::Test {
protected:
    InstCouranteTest() { rig.Services.ListedIDs[ListedId] = 12; }
    THandlerRig<TGestInstCourante> rig;
};

// ---- records sent, and the acknowledgement they wait for --------------------------------

struct TSendCase {
    // Key and Operand are the two halves of the script line passed to rig.Run.
    std::string Key;
    std::string Operand;
    std::string Record;  // what reaches the board, CR included
};

class InstCouranteSendTest : public InstCouranteTest, public ::testing::WithParamInterface<TSendCase> { };

TEST_P(InstCouranteSendTest, SendsItsRecordAndSucceedsOnAcceptance)
{
    const TSendCase& c = GetParam();
    // These two values feed only the Os record and the Ds record without an operand; the other
    // cases ignore them.
    rig.Services.IDNumber = 0x0102;
    rig.Services.DeviceType = 8;
    // The acceptance is tied to the exact expected record.
    rig.Link->Answer = Replies({{c.Record, Ack}});

    const TLineOutcome outcome = rig.Run(c.Key, c.Operand);

    EXPECT_TRUE(outcome.Claimed);
    EXPECT_TRUE(outcome.Released);
    EXPECT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_EQ(rig.Link->Written, c.Record);
}

// In the first case the text AB goes out as ASCII bytes 41 42 after type 23 hex, with checksum 100
// - (02+02+03+23+41+42 = AD) = 53 hex. Bc and Bo2 share address 0102 (258) and differ only in the
// data byte, 00 against 01. The operands of Sb and P are decimal (18 = 12 hex, 4660 = 1234 hex),
// while Ks takes its operand as hex digits.
INSTANTIATE_TEST_SUITE_P(
    Records, InstCouranteSendTest,
    ::testing::Values(TSendCase{"#l", "2|5|AB", ":02020323414253\r"},  // address 2 * 255 + 5 = 0203 hex
                      TSendCase{"#l1", "0|0|", ":00000023DD\r"},
                      TSendCase{"#l", "1|-5|A", ":0100FA2341A1\r"},  // 1 * 255 - 5 = 00FA hex
                      TSendCase{"Bc", "258", ":0101021F00DD\r"}, TSendCase{"Bo2", "258", ":0101021F01DC\r"},
                      TSendCase{"E7", "", ":0000007F81\r"},  // the second letter is not looked at
                      TSendCase{"Ex", "", ":0000007F81\r"}, TSendCase{"Z", "", ":00000020E0\r"},
                      TSendCase{"V", "", ":0000001EE2\r"}, TSendCase{"Gb", "", ":00000027D9\r"},
                      TSendCase{"Sb", "18", ":0100001B12D2\r"}, TSendCase{"Sc", "255", ":0100001CFFE4\r"},
                      TSendCase{"Ks", "1234", ":020000171234A1\r"},
                      TSendCase{"Os", "", ":020000220102D9\r"},  // the ID number, 0102 hex
                      TSendCase{"Us", "", ":0200001A0105DE\r"},  // product version 1.05
                      TSendCase{"Ds", "7", ":020000150007E2\r"},
                      TSendCase{"Ds", "", ":020000150008E1\r"},   // the device type read before, 8
                      TSendCase{"P", "4660", ":0012342199\r"}));  // address 1234 hex

// N is sent without waiting for any reply, so the run ends in one step even though the link has no
// answer set up.
TEST_F(InstCouranteTest, NoAnswerIsAwaitedForN)
{
    const TLineOutcome outcome = rig.Run("N", "");
    EXPECT_TRUE(outcome.Success);
    EXPECT_EQ(outcome.Steps, 1);
    EXPECT_EQ(rig.Link->Written, ":00000010F0\r");
}

// Success, Fatal and Message describe the outcome expected when the link answers every write with
// Reply.
struct TReplyCase {
    std::string Key;
    std::string Operand;
    std::string Reply;
    bool Success;
    bool Fatal;
    std::string Message;
};

class InstCouranteReplyTest : public InstCouranteTest, public ::testing::WithParamInterface<TReplyCase> { };

TEST_P(InstCouranteReplyTest, JudgesTheReply)
{
    const TReplyCase& c = GetParam();
    // The same Reply answers whatever is written, so these cases judge only the reply and not the
    // record that was sent.
    rig.Link->Answer = [&c](const std::string&) { return c.Reply; };

    const TLineOutcome outcome = rig.Run(c.Key, c.Operand);

    ASSERT_TRUE(outcome.Released);
    EXPECT_EQ(outcome.Success, c.Success);
    EXPECT_EQ(outcome.Fatal, c.Fatal);
    EXPECT_EQ(outcome.Message, c.Message);
}

// One refusal reads differently depending on the instruction: Unknown command for V and Dd,
// Invalid response for E, its own text for Ds, and no message for P. The stored checksum is 1234
// hex: Ke succeeds when the operand is equal, Kd when it differs, and Kf turns a difference into
// the fatal Update failed. U compares numerically, so Ue=100 matches version 0100, and Ud succeeds
// only when the operand differs.
INSTANTIATE_TEST_SUITE_P(
    Replies, InstCouranteReplyTest,
    ::testing::Values(
        // Sends that expect an acknowledgement.
        TReplyCase{"V", "", Nak, false, true, "Unknown command."},
        TReplyCase{"Bo", "1", ":0100002601D8\r", false, true, "Invalid response"},
        TReplyCase{"E", "", Nak, false, true, "Invalid response"},
        TReplyCase{"Ds", "7", Nak, false, true, "Error while writing DEV !"},
        TReplyCase{"V", "", ".1\r", true, false, ""},  // the short acceptance line
        TReplyCase{"Z", "", ".0\r", false, true, "Invalid response"},
        // P refused is a false condition without a message.
        TReplyCase{"P", "1", Nak, false, false, ""}, TReplyCase{"P", "1", ".0\r", false, false, ""},
        // Device type read: 7 is in the machine list, 9 is not.
        TReplyCase{"De", "", ":020000150007E2\r", true, false, ""},
        TReplyCase{"Dd", "", ":020000150007E2\r", false, false, ""},
        TReplyCase{"De", "", ":020000150009E0\r", false, true, "Machine not supported by this software"},
        TReplyCase{"Dd", "", Nak, false, true, "Unknown command."},
        TReplyCase{"De", "", Ack, false, true, "Invalid response"},
        // Stored checksum 1234 hex.
        TReplyCase{"Kd", "1234", ":020000171234A1\r", false, false, ""},
        TReplyCase{"Kd", "ABCD", ":020000171234A1\r", true, false, ""},
        TReplyCase{"Ke", "1234", ":020000171234A1\r", true, false, ""},
        TReplyCase{"Kf", "abcd", ":020000171234A1\r", false, true, "Update failed."},
        TReplyCase{"Kg", "", ":020000171234A1\r", true, false, ""},
        TReplyCase{"Kd", "1234", Ack, false, true, "Invalid response"},
        // Product version 0100 hex.
        TReplyCase{"Ud", "0100", ":0200001A0100E3\r", false, false, ""},
        TReplyCase{"Ud", "0101", ":0200001A0100E3\r", true, false, ""},
        TReplyCase{"Ue", "100", ":0200001A0100E3\r", true, false, ""},
        TReplyCase{"Ue", "0101", ":0200001A0100E3\r", false, false, ""},
        TReplyCase{"Ug", "", ":0200001A0100E3\r", true, false, ""},
        TReplyCase{"Ue", "0100", Nak, false, true, "Invalid response"},
        // ID number and revision ask for their own record type.
        TReplyCase{"Og", "", Ack, false, true, "Invalid response"},
        TReplyCase{"R", "", ":020000171234A1\r", false, true, "Invalid response"}));

// A reply that comes in pieces, behind noise, is still taken whole.
TEST_F(InstCouranteTest, ReplyArrivingInPiecesBehindNoise)
{
    // The first reply puts noise bytes before the colon and holds only the start of the record;
    // the test injects the rest afterwards.
    rig.Link->Answer = Replies({{":00000017E9\r", "\x01z:0200"}});
    // Three steps are not enough, so the handler is still waiting when the test starts stepping by
    // hand.
    const TLineOutcome outcome = rig.Run("Ke", "1234", 3);
    EXPECT_FALSE(outcome.Released);
    rig.Link->Inject("001712");
    rig.StepOnce();
    // The record is still incomplete, so the handler keeps waiting.
    EXPECT_TRUE(rig.Busy);
    rig.Link->Inject("34A1\r");
    rig.StepOnce();
    // The record is given two steps after its closing CR before the handler is expected to be
    // idle.
    rig.StepOnce();
    EXPECT_FALSE(rig.Busy);
    EXPECT_TRUE(rig.Success) << rig.ResultMessage;
}

// ---- identifiers --------------------------------------------------------------------------

struct TIdCase {
    // UpdateAllowed and DeviceID are the service values expected afterwards; an empty DeviceID
    // means the identifier was not stored.
    std::string Key;
    std::string Id;
    bool Success;
    bool Fatal;
    std::string Message;
    bool UpdateAllowed;
    std::string DeviceID;  // as stored afterwards
};

class InstCouranteIdTest : public InstCouranteTest, public ::testing::WithParamInterface<TIdCase> { };

TEST_P(InstCouranteIdTest, ChecksAndLooksUpTheIdentifier)
{
    const TIdCase& c = GetParam();
    // Type 16 hex, the eight identifier bytes, the checksum of them all.
    std::vector<std::uint8_t> body{8, 0, 0, 0x16};
    // The sixteen hex digits of Id become eight bytes, appended after count, address and type.
    for (std::size_t i = 0; i < 16; i += 2)
        body.push_back(static_cast<std::uint8_t>(std::stoi(c.Id.substr(i, 2), nullptr, 16)));
    unsigned sum = 0;
    for (auto b : body)
        sum += b;
    char checksum[3];
    // Two's complement of the byte sum modulo 256; the outer % 256 turns a sum that is already a
    // multiple of 256 into 00 instead of 100.
    std::snprintf(checksum, sizeof checksum, "%02X", (256 - sum % 256) % 256);
    const std::string reply = ":08000016" + c.Id + checksum + "\r";
    rig.Link->Answer = Replies({{":00000016EA\r", reply}});
    // UpdateAllowed starts as the opposite of the expected value, so a case passes only if the
    // handler writes it.
    rig.Services.UpdateAllowed = !c.UpdateAllowed;

    const TLineOutcome outcome = rig.Run(c.Key, "");

    ASSERT_TRUE(outcome.Released);
    EXPECT_EQ(outcome.Success, c.Success);
    EXPECT_EQ(outcome.Fatal, c.Fatal);
    EXPECT_EQ(outcome.Message, c.Message);
    // The identifier is logged as the first line in every case, including the ones where it is
    // refused.
    ASSERT_FALSE(rig.Services.Lines.empty());
    EXPECT_EQ(rig.Services.Lines.front(), "Device ID : " + c.Id);
    EXPECT_EQ(rig.Services.DeviceID, c.DeviceID);
    // UpdateAllowed is checked only when the identifier was stored.
    if (!c.DeviceID.empty()) {
        EXPECT_EQ(rig.Services.UpdateAllowed, c.UpdateAllowed);
    }
}

// Id succeeds only for a listed identifier and Ie only for an unlisted one, each failing with
// Invalid ID (2) otherwise, while Ig accepts both. In every stored case UpdateAllowed ends as the
// opposite of being listed. A bad CRC gives Invalid ID (1) even under the unknown Ix, so the
// identifier is checked before the instruction letter.
INSTANTIATE_TEST_SUITE_P(Identifiers, InstCouranteIdTest,
                         ::testing::Values(TIdCase{"Id", ListedId, true, false, "", false, ListedId},
                                           TIdCase{"Id", UnlistedId, false, true, "Invalid ID (2)", true, UnlistedId},
                                           TIdCase{"Ie", ListedId, false, true, "Invalid ID (2)", false, ListedId},
                                           TIdCase{"Ie", UnlistedId, true, false, "", true, UnlistedId},
                                           TIdCase{"Ig", ListedId, true, false, "", false, ListedId},
                                           TIdCase{"Ig", UnlistedId, true, false, "", true, UnlistedId},
                                           TIdCase{"Ig", BadCrcId, false, true, "Invalid ID (1)", false, ""},
                                           TIdCase{"Id", "0000000000000000", false, true, "Invalid ID (1)", false, ""},
                                           TIdCase{"Ix", UnlistedId, false, true, "Invalid instruction (Ix=)", false,
                                                   ""},
                                           TIdCase{"Ix", BadCrcId, false, true, "Invalid ID (1)", false, ""}));

// A reply too short to hold an identifier is refused, whatever an earlier reply left behind.
TEST_F(InstCouranteTest, ShortIdentifierReplyIsInvalid)
{
    // The first run stores ListedId from a full eight-byte reply whose checksum is 69.
    rig.Link->Answer = Replies({{":00000016EA\r", ":08000016021CB801000000A269\r"}});
    ASSERT_TRUE(rig.Run("Ig", "").Success);
    // Only three data bytes this time: count 03, checksum 11.
    rig.Link->Answer = Replies({{":00000016EA\r", ":03000016021CB811\r"}});
    const TLineOutcome outcome = rig.Run("Ig", "");
    EXPECT_EQ(outcome.Message, "Invalid ID (1)");
    // The short identifier is still logged, just before the error message, which is the last line.
    EXPECT_EQ(rig.Services.Lines.at(rig.Services.Lines.size() - 2), "Device ID : 021CB8");
}

// The board sends its device ID then its JTAG IDCODE least significant byte first; the text
// shows the bytes last first in groups of eight digits, a shorter last group left out.
TEST_F(InstCouranteTest, JtagIdIsShownLastByteFirstInGroupsOfEight)
{
    // First case: twelve data bytes, the eight of the device ID followed by 93 D0 62 03; reversed,
    // they split into three groups of eight digits. The thirteen-byte case leaves a lone 02 at the
    // end, which is dropped, and three bytes make no group at all.
    const std::vector<std::pair<std::string, std::string>> cases{
        {":0C000016021CB801000000A293D062039D\r", "JTAG ID : [0362D093][A2000000][01B81C02]"},
        {":0D000016021CB801000000A293D06203FF9D\r", "JTAG ID : [FF0362D0][93A20000][0001B81C]"},
        {":03000016FFFFFFEA\r", "JTAG ID : "}};
    for (const auto& [reply, line] : cases) {
        rig.Services.Lines.clear();
        rig.Link->Answer = Replies({{":00000016EA\r", reply}});
        EXPECT_TRUE(rig.Run("Ij", "").Success);
        EXPECT_EQ(rig.Services.Lines, (std::vector<std::string>{line}));
    }
    // Ij logs the bytes but never stores a device ID.
    EXPECT_EQ(rig.Services.DeviceID, "");
}

TEST_F(InstCouranteTest, IiAllowsTheUpdateWithoutAsking)
{
    // Ii sets UpdateAllowed and succeeds without writing anything to the board.
    EXPECT_TRUE(rig.Run("Ii", "").Success);
    EXPECT_TRUE(rig.Services.UpdateAllowed);
    EXPECT_EQ(rig.Link->Written, "");
}

TEST_F(InstCouranteTest, OgTakesTheNumberFromTheListNotFromTheBoard)
{
    rig.Services.DeviceID = ListedId;
    // The board answers ID number 0005, yet Og stores the 12 listed for DeviceID.
    rig.Link->Answer = Replies({{":00000022DE\r", ":020000220005D7\r"}});
    EXPECT_TRUE(rig.Run("Og", "").Success);
    EXPECT_EQ(rig.Services.IDNumber, 12);
}

// ---- revision folder ----------------------------------------------------------------------

TEST_F(InstCouranteTest, RevisionNeedsItsFolderBesideTheScript)
{
    const TTempFolder temp("updater-rev");
    const auto& folder = temp.Path();
    std::filesystem::create_directories(folder / "Rev1");
    // ScriptFolder ends in a slash and holds only Rev1, so revision 1 finds its folder and
    // revision 2 does not.
    rig.Services.ScriptFolder = folder.string() + "/";

    // A type 26 hex reply carrying data byte 01, which means revision 1.
    rig.Link->Answer = Replies({{":00000026DA\r", ":0100002601D8\r"}});
    EXPECT_TRUE(rig.Run("R", "").Success);
    EXPECT_EQ(rig.Services.Revision, 1u);

    rig.Link->Answer = Replies({{":00000026DA\r", ":0100002602D7\r"}});
    const TLineOutcome outcome = rig.Run("R", "");
    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message,
              "Board revision (2) not supported by this version.\r\n"
              "Please download new version or contact your distributor.");
    // The revision is stored even though it is refused.
    EXPECT_EQ(rig.Services.Revision, 2u);
}

// ---- flags, texts, delays -----------------------------------------------------------------

TEST_F(InstCouranteTest, FlagsAreSetClearedAndTested)
{
    struct TStepCase {
        std::string Key;
        std::string Operand;
        bool Success;
        std::uint16_t Flags;
    };
    // Trace: Fs 0004 sets 0004, and Fz 0004 then fails because that bit is set. Fs1 0001 makes
    // 0005, with the trailing digit ignored, and Fc 0001 clears back to 0004. Ft 0003 fails and Fz
    // 0003 succeeds because neither of those bits is set. Fs x leaves 0004, and Fc FFFF clears
    // everything.
    const std::vector<TStepCase> steps{
        {"Fs", "0004", true, 0x0004},  {"Ft", "0004", true, 0x0004}, {"Fz", "0004", false, 0x0004},
        {"Fs1", "0001", true, 0x0005}, {"Fc", "0001", true, 0x0004}, {"Ft", "0003", false, 0x0004},
        {"Fz", "0003", true, 0x0004},  {"Fs", "x", true, 0x0004},    {"Fc", "FFFF", true, 0x0000}};
    for (const TStepCase& step : steps) {
        const TLineOutcome outcome = rig.Run(step.Key, step.Operand);
        EXPECT_EQ(outcome.Success, step.Success) << step.Key << "=" << step.Operand;
        EXPECT_FALSE(outcome.Fatal);
        EXPECT_EQ(outcome.Message, "");
        EXPECT_EQ(rig.Services.Flags, step.Flags) << step.Key << "=" << step.Operand;
    }
}

TEST_F(InstCouranteTest, CommentAndStatusLinesAreLogged)
{
    // The text after ; or #p is logged as given, a trailing digit on the key is accepted, and
    // nothing goes to the board.
    EXPECT_TRUE(rig.Run(";1", "a comment").Success);
    EXPECT_TRUE(rig.Run("#p3", "a status").Success);
    EXPECT_EQ(rig.Services.Lines, (std::vector<std::string>{"a comment", "a status"}));
    EXPECT_EQ(rig.Link->Written, "");
}

TEST_F(InstCouranteTest, DelayWaitsItsMillisecondsUnderEitherSpellingOfThePoundSign)
{
    // The pound sign as the single byte A3 and as the two-byte sequence C2 A3, each with and
    // without a trailing digit.
    for (const std::string key : {"\xA3",
                                  "\xA3"
                                  "2",
                                  "\xC2\xA3",
                                  "\xC2\xA3"
                                  "1"}) {
        const TLineOutcome outcome = rig.Run(key, "30");
        EXPECT_TRUE(outcome.Success);
        EXPECT_EQ(outcome.Steps, 31) << "the release comes one step after the deadline";
    }
    // A zero delay and a negative delay both take the same two steps.
    EXPECT_EQ(rig.Run("\xA3", "0").Steps, 2);
    // A negative delay is already over.
    const TLineOutcome negative = rig.Run("\xA3", "-5");
    EXPECT_TRUE(negative.Success) << negative.Message;
    EXPECT_EQ(negative.Steps, 2);
}

TEST_F(InstCouranteTest, DpAsksForTheDeviceType)
{
    // Dp and Di both succeed even though no answer is set up on the link.
    EXPECT_TRUE(rig.Run("Dp", "").Success);
    EXPECT_EQ(rig.Services.DeviceType, 8);
    EXPECT_TRUE(rig.Run("Di", "").Success);
}

// ---- modem lines --------------------------------------------------------------------------

TEST_F(InstCouranteTest, OutputLinesAreSetAndInputLinesRead)
{
    // DTR and RTS are set and cleared separately: clearing DTR leaves RTS on.
    EXPECT_TRUE(rig.Run("Hs", "DTR").Success);
    EXPECT_TRUE(rig.Link->Dtr);
    EXPECT_TRUE(rig.Run("Hs", "RTS").Success);
    EXPECT_TRUE(rig.Run("Hc", "DTR").Success);
    EXPECT_FALSE(rig.Link->Dtr);
    EXPECT_TRUE(rig.Link->Rts);

    // Each input line is read twice: Ht succeeds when the line is on, Hz when it is off, and
    // neither is fatal.
    rig.Link->InputLines = {{"DSR", true}, {"CTS", false}, {"DCD", true}, {"RI", false}};
    for (const auto& [line, on] : rig.Link->InputLines) {
        EXPECT_EQ(rig.Run("Ht", line).Success, on) << line;
        EXPECT_EQ(rig.Run("Hz", line).Success, !on) << line;
        EXPECT_FALSE(rig.Fatal);
    }
}

// ---- script errors ------------------------------------------------------------------------

struct TErrorCase {
    std::string Key;
    std::string Operand;
    std::string Message;
};

class InstCouranteErrorTest : public InstCouranteTest, public ::testing::WithParamInterface<TErrorCase> { };

TEST_P(InstCouranteErrorTest, AbortsBeforeSendingAnything)
{
    const TErrorCase& c = GetParam();
    // Any record would be acknowledged, so a case passes only because nothing is written at all.
    rig.Link->Answer = [](const std::string&) { return Ack; };
    const TLineOutcome outcome = rig.Run(c.Key, c.Operand);
    EXPECT_TRUE(outcome.Claimed);
    EXPECT_TRUE(outcome.Released);
    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, c.Message);
    EXPECT_EQ(rig.Link->Written, "");
    // The error message is logged exactly once.
    EXPECT_EQ(std::count(rig.Services.Lines.begin(), rig.Services.Lines.end(), c.Message), 1);
}

// Ranges: Bo takes 0 to 65535 and Sb 0 to 255. For #l, page * 255 + offset must stay within 0 to
// 65535, so 257|1 (65536) and 0|-1 (-1) are refused. Hs and Hc take only output lines and Ht and
// Hz only input lines, matched case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Errors, InstCouranteErrorTest,
    ::testing::Values(
        TErrorCase{"Bc", "abc", "Invalid operand (Bc=abc)"}, TErrorCase{"Bo", "65536", "Invalid operand (Bo=65536)"},
        TErrorCase{"Bo", "-1", "Invalid operand (Bo=-1)"}, TErrorCase{"P", "", "Invalid operand (P=)"},
        TErrorCase{"P", "12abc", "Invalid operand (P=12abc)"}, TErrorCase{"Sb", "256", "Invalid operand (Sb=256)"},
        TErrorCase{"Sc", "x", "Invalid operand (Sc=x)"}, TErrorCase{"Ds", "70000", "Invalid operand (Ds=70000)"},
        TErrorCase{"#l", "257|1|A", "Invalid operand (#l=257|1|A)"},  // 257 * 255 + 1 = 65536
        TErrorCase{"#l", "a|1|A", "Invalid operand (#l=a|1|A)"},
        TErrorCase{"#l", "0|-1|A", "Invalid operand (#l=0|-1|A)"},
        TErrorCase{"\xA3", "soon", "Invalid operand (\xA3=soon)"}, TErrorCase{"Hs", "DSR", "Invalid operand (Hs=DSR)"},
        TErrorCase{"Hc", "dtr", "Invalid operand (Hc=dtr)"}, TErrorCase{"Ht", "RTS", "Invalid operand (Ht=RTS)"},
        TErrorCase{"Hz", "", "Invalid operand (Hz=)"}, TErrorCase{"Dx", "1", "Invalid instruction (Dx=1)"},
        TErrorCase{"D", "", "Invalid instruction (D=)"}, TErrorCase{"Fx", "1", "Invalid instruction (Fx=1)"},
        TErrorCase{"Gx", "", "Invalid instruction (Gx=)"}, TErrorCase{"H1", "DTR", "Invalid instruction (H1=DTR)"}));

TEST_F(InstCouranteTest, KeysOutsideTheTableAreLeftToTheProcessor)
{
    // None of these keys is an instruction the handler takes, including #l with two or four fields
    // and a lone C2 byte, so they are left unclaimed instead of being reported as script errors.
    for (const auto& [key, operand] : std::vector<std::pair<std::string, std::string>>{{"Bx", "1"},
                                                                                       {"#x", ""},
                                                                                       {"#l", "1|2"},
                                                                                       {"#l", "1|2|3|4"},
                                                                                       {"Kx", ""},
                                                                                       {"Ox", ""},
                                                                                       {"Sx", "1"},
                                                                                       {"Ux", ""},
                                                                                       {"Q", "1"},
                                                                                       {"%a", ""},
                                                                                       {"", ""},
                                                                                       {"\xC2", "5"}}) {
        const TLineOutcome outcome = rig.Run(key, operand);
        EXPECT_FALSE(outcome.Claimed) << key;
        EXPECT_FALSE(outcome.Fatal) << key;
    }
    EXPECT_EQ(rig.Link->Written, "");
}

// ---- the serial boot loader's unlock and go --------------------------------------------------

TEST_F(InstCouranteTest, GaUnlocksWithTheLoadersCodeThenStartsInThumbMode)
{
    // Ga's operand is hex, so 400 appears as decimal 1024 in the go command after the fixed unlock
    // code; each command is answered with return code 0.
    rig.Link->Answer = Replies({{"U 23130\r", "0\r\n"}, {"G 1024 T\r", "0\r\n"}});
    const TLineOutcome outcome = rig.Run("Ga", "400");
    EXPECT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_EQ(rig.Link->Written, "U 23130\rG 1024 T\r");
}

TEST_F(InstCouranteTest, GaWritesAHighStartAddressUnsigned)
{
    // 80000000 hex is written as 2147483648, not as a negative number.
    rig.Link->Answer = Replies({{"U 23130\r", "0\r\n"}, {"G 2147483648 T\r", "0\r\n"}});
    EXPECT_TRUE(rig.Run("Ga", "80000000").Success);
}

TEST_F(InstCouranteTest, GaRefusedUnlockIsAnInvalidResponseAndRefusedGoAFalseCondition)
{
    // The unlock is answered with code 16: the run is fatal and the go command is never sent.
    rig.Link->Answer = Replies({{"U 23130\r", "16\r\n"}});
    TLineOutcome outcome = rig.Run("Ga", "0");
    EXPECT_TRUE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "Invalid response");
    EXPECT_EQ(rig.Link->Written, "U 23130\r");

    // The unlock is accepted but go is answered 15: a false condition with no message.
    rig.Link->Answer = Replies({{"U 23130\r", "0\r\n"}, {"G 0 T\r", "15\r\n"}});
    outcome = rig.Run("Ga", "0");
    EXPECT_TRUE(outcome.Released);
    EXPECT_FALSE(outcome.Success);
    EXPECT_FALSE(outcome.Fatal);
    EXPECT_EQ(outcome.Message, "");
}

// A reset in the middle of an instruction leaves the handler ready for the next run.
TEST_F(InstCouranteTest, ResetForgetsAnInstructionThatNeverGotItsReply)
{
    // Five steps without the acceptance that V waits for leave the line unreleased.
    const TLineOutcome outcome = rig.Run("V", "", 5);
    EXPECT_FALSE(outcome.Released);
    // Reset drops the handler's pending wait; Busy belongs to the rig, so the test clears it by
    // hand.
    rig.Handler->Reset();
    rig.Busy = false;
    rig.Link->Answer = Replies({{":00000020E0\r", Ack}});
    EXPECT_TRUE(rig.Run("Z", "").Success);
}

}  // namespace
