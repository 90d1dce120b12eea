/*
 * Handles the core instructions. The idle step dispatches on the key's first character, claims the
 * line with the state that will wait for its answer, and usually sends one record. Each later step
 * serves one waiting state until the line succeeds, fails, aborts or ends with a condition. Board
 * facts such as the device type, identifier, flags and update permission are kept in
 * Services().Data, where the transfer handlers read the update permission. Refusal repeats the
 * idle step's operand checks without a link or a claim. The G instructions talk to the serial boot
 * loader in text lines rather than hex records.
 */
#include "handlers/GestProgInstCourante.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "instructions/ID.h"
#include "instructions/InstructionOperands.h"
#include "link/ComBuffer.h"
#include "platform/ProductPath.h"
#include "records/IntelHex.h"
#include "records/RecordTypes.h"
#include "records/UtilsConvert.h"

namespace {

// Ranges for operands that fill a 16-bit address field and an 8-bit data field.
constexpr std::uint32_t WordMax = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint32_t ByteMax = std::numeric_limits<std::uint8_t>::max();
// A record's count field has two digits.
constexpr std::size_t MaxRecordDataBytes = 255;
// #l addresses a display: line * 255 + column.
constexpr std::uint32_t DisplayLineWidth = 255;

// The serial boot loader's Unlock command with its unlock code, and its Go command (address in
// decimal, Thumb mode); both answer the return code 0 on success.
const std::string UnlockCommand = "U 23130";
const std::string SuccessLine = "0\r\n";
// LoaderLineArrived waits until this line end has arrived.
const std::string LineEnd = "\r\n";

// Scripts saved on Windows carry the pound sign as byte A3; saved as UTF-8, as C2 A3.
bool IsDelayKey(const std::string& key)
{
    return key.starts_with('\xA3') || key.starts_with("\xC2\xA3");
}

std::uint16_t Mask(const std::string& operand)
{
    // Only the low 16 bits of the hex value are kept, so 1FFFF becomes FFFF.
    return static_cast<std::uint16_t>(HexToInt(operand));
}

// The #l record's address from its line, column and text fields; nothing when the address does
// not fit its field or the text does not fit a record. A line or a column alone may be negative.
std::optional<std::uint16_t> DisplayAddress(const std::vector<std::string>& fields)
{
    const auto line = DecimalNumber(fields[0]);
    const auto column = DecimalNumber(fields[1]);
    const std::int64_t address = line && column ? *line * DisplayLineWidth + *column : -1;
    // The text length is checked before it is hex-encoded, because each text byte becomes one data
    // byte of the record.
    if (address < 0 || address > WordMax || fields[2].size() > MaxRecordDataBytes)
        return std::nullopt;
    return static_cast<std::uint16_t>(address);
}

bool OneOf(char c, std::string_view letters)
{
    return letters.find(c) != std::string_view::npos;
}

bool DecimalFits(const std::string& operand, std::uint32_t max)
{
    return DecimalField(operand, max).has_value();
}

// #l takes a line with its three fields only; any other #l is no instruction of the chain.
bool ThreeFields(std::string_view operand)
{
    return SplitFields(std::string(operand), '|').size() == 3;
}

// The delay's key is the pound sign, byte A3 in a script saved on Windows, C2 A3 in UTF-8.
constexpr THandlerKey KeyTable[] = {
    {'\xA3'},
    {'\xC2', '\xA3'},
    {';'},
    {'#', 'p'},
    {'#', 'l', ThreeFields},
    {'B', 'c'},
    {'B', 'o'},
    {'D'},
    {'E'},
    {'F'},
    {'G'},
    {'H'},
    {'I'},
    {'K', 'd'},
    {'K', 'e'},
    {'K', 'f'},
    {'K', 'g'},
    {'K', 's'},
    {'N'},
    {'O', 'g'},
    {'O', 's'},
    {'P'},
    {'R'},
    {'S', 'b'},
    {'S', 'c'},
    {'U', 'd'},
    {'U', 'e'},
    {'U', 'g'},
    {'U', 's'},
    {'V'},
    {'Z'},
};

}  // namespace

TGestInstCourante::TGestInstCourante(const THandlerServices& services) : TGestProg(services, Keys(), isRELEASE) { }

THandlerKeys TGestInstCourante::Keys()
{
    return KeyTable;
}

TStepOutcome TGestInstCourante::Step()
{
    switch (static_cast<TInstState>(StepState)) {
    case isIDLE: StepIdle(); break;
    case isWRITE_DEVICE_TYPE: WriteDeviceType(); break;
    case isDEVICE_TYPE_WRITTEN: DeviceTypeWritten(); break;
    // Dd and De send their read request in a step of their own, after the idle step has claimed
    // the line.
    case isREAD_DEVICE_TYPE:
        Buffer().SendRecord(BuildRecord(rtDEVICE_TYPE, 0, ""));
        StepState = isDEVICE_TYPE;
        break;
    case isDEVICE_TYPE: DeviceType(); break;
    case isIDENTIFIER: Identifier(); break;
    case isSTORED_CHECKSUM: StoredChecksum(); break;
    case isPRODUCT_VERSION: ProductVersion(); break;
    case isDELAY: Delay(); break;
    case isPROBE: Probe(); break;
    case isID_NUMBER: IDNumber(); break;
    case isREVISION: Revision(); break;
    case isACCEPTED: Accepted(); break;
    case isACKNOWLEDGED: Acknowledged(); break;
    case isUNLOCKED: Unlocked(); break;
    case isSTARTED: Started(); break;
    case isSET_LINE: SetLine(); break;
    case isREAD_LINE: ReadLine(); break;
    case isRELEASE: return Release();
    // A state value outside the enum falls back to idle.
    default: StepState = isIDLE; break;
    }
    return Running();
}

// ---- helpers ---------------------------------------------------------------------------------

void TGestInstCourante::ClaimAndSend(std::uint8_t type, std::uint16_t address, const std::string& data, TInstState next)
{
    // The line is first claimed with the state that waits for the reply, and then the record goes
    // out; the next Step handles the reply in that state.
    Claim(next);
    Buffer().SendRecord(BuildRecord(type, address, data));
}

void TGestInstCourante::InvalidInstruction()
{
    Abort(Line().InvalidInstruction());
}

void TGestInstCourante::InvalidOperand()
{
    Abort(Line().InvalidOperand());
}

void TGestInstCourante::InvalidResponse()
{
    Abort("Invalid response");
}

std::optional<std::uint32_t> TGestInstCourante::NumericOperand(std::uint32_t max)
{
    // With max 255, the operand "300" aborts with the line's invalid-operand message and yields
    // nothing, so callers send no record.
    const auto value = DecimalField(Line().Operand, max);
    if (!value)
        InvalidOperand();
    return value;
}

const HexRecord* TGestInstCourante::ReplyOfType(std::uint8_t type)
{
    if (!AwaitRecord())
        return nullptr;
    const HexRecord& reply = Buffer().LastRecord;
    // A reply of any other type, a refusal included, aborts the line.
    if (reply.RecType != type) {
        InvalidResponse();
        return nullptr;
    }
    return &reply;
}

bool TGestInstCourante::LoaderLineArrived()
{
    TCombuffer& buffer = Buffer();
    return AwaitReply([&buffer] { return buffer.FindText(LineEnd) > 1; }) == TReplyWait::rwANSWERED;
}

// ---- idle step -------------------------------------------------------------------------------

void TGestInstCourante::StepIdle()
{
    const THandlerServices& services = Services();
    // The delay key is tested first because its first byte, A3 or C2, is not handled by the switch
    // below.
    if (IsDelayKey(Line().Key)) {
        ClaimDelay();
        return;
    }
    const char c2 = Line().C2;
    switch (Line().C1) {
    // The semicolon only logs its operand as a status line and ends at once; nothing is sent to
    // the board.
    case ';':
        Claim(isRELEASE);
        services.Operator.Log(Line().Operand);
        Succeed();
        break;
    case '#': ClaimText(c2); break;
    case 'B': ClaimOutputBit(c2); break;
    case 'D': ClaimDeviceType(c2); break;
    case 'E': ClaimAndSend(rtCOMMAND_E, 0, "", isACCEPTED); break;
    case 'F': ClaimFlags(c2); break;
    case 'G': ClaimGo(c2); break;
    case 'H': ClaimLine(c2); break;
    case 'I': ClaimIdentifier(c2); break;
    case 'K': ClaimStoredChecksum(c2); break;
    case 'N':
        // The board never answers this one.
        Claim(isRELEASE);
        // Because there is no waiting state, the line succeeds in this same step.
        Buffer().SendRecordNoWait(BuildRecord(rtNO_REPLY_COMMAND, 0, ""));
        Succeed();
        break;
    case 'O': ClaimIDNumber(c2); break;
    case 'P': ClaimProbe(); break;
    case 'R': ClaimAndSend(rtBOARD_REVISION, 0, "", isREVISION); break;
    case 'S': ClaimSetByte(c2); break;
    case 'U': ClaimProductVersion(c2); break;
    case 'V': ClaimAndSend(rtCOMMAND_V, 0, "", isACKNOWLEDGED); break;
    case 'Z': ClaimAndSend(rtCOMMAND_Z, 0, "", isACCEPTED); break;
    // A key with any other first character is left unclaimed.
    default: break;
    }
}

void TGestInstCourante::ClaimText(char c2)
{
    const THandlerServices& services = Services();
    const std::string operand = Line().Operand;
    if (c2 == 'p') {
        Claim(isRELEASE);
        services.Operator.Log(operand);
        Succeed();
        return;
    }
    // #l, with its three fields.
    const std::vector<std::string> fields = SplitFields(operand, '|');
    // As in ClaimGo, the line is claimed before its operand is checked.
    Claim(isACKNOWLEDGED);
    const auto address = DisplayAddress(fields);
    if (!address) {
        InvalidOperand();
        return;
    }
    // The display position goes in the address field and the encoded text in the data field.
    Buffer().SendRecord(BuildRecord(rtDISPLAY_TEXT, *address, StrToHex(fields[2])));
}

void TGestInstCourante::ClaimOutputBit(char c2)
{
    Claim(isACKNOWLEDGED);
    if (const auto bit = NumericOperand(WordMax))
        Buffer().SendRecord(BuildRecord(rtOUTPUT_BIT, static_cast<std::uint16_t>(*bit), c2 == 'o' ? "01" : "00"));
}

void TGestInstCourante::ClaimDeviceType(char c2)
{
    const THandlerServices& services = Services();
    switch (c2) {
    case 'd':
    // Dd and De both read the type; DeviceType tells them apart once the reply has come.
    case 'e': Claim(isREAD_DEVICE_TYPE); break;
    case 's':
        Claim(isWRITE_DEVICE_TYPE);
        // Empty: the device type read before is written back.
        if (!Line().Operand.empty() && !DecimalField(Line().Operand, WordMax))
            InvalidOperand();
        break;
    // Di needs no exchange and succeeds at once.
    case 'i':
        Claim(isRELEASE);
        Succeed();
        break;
    case 'p':
        Claim(isRELEASE);
        services.Operator.SelectDeviceType();
        Succeed();
        break;
    default:
        Claim(isRELEASE);
        InvalidInstruction();
        break;
    }
}

void TGestInstCourante::ClaimFlags(char c2)
{
    const THandlerServices& services = Services();
    Claim(isRELEASE);
    // The hex mask is read for every second letter, including one that is then refused.
    const std::uint16_t mask = Mask(Line().Operand);
    switch (c2) {
    // Fc and Fs change the flags and end true. Ft is true when any masked flag is set, and Fz when
    // all masked flags are clear. With flags 0005 and mask 0004, Ft is true and Fz is false.
    case 'c':
        services.Data.ClearFlags(mask);
        EndWith(true);
        break;
    case 's':
        services.Data.SetFlags(mask);
        EndWith(true);
        break;
    case 't': EndWith((mask & services.Data.GetFlags()) != 0); break;
    case 'z': EndWith((mask & services.Data.GetFlags()) == 0); break;
    default: InvalidInstruction(); break;
    }
}

// A second letter outside the table is claimed before it is reported, so that the processor
// does not report the same line again.
void TGestInstCourante::ClaimGo(char c2)
{
    if (c2 == 'a') {
        // Ga sends the loader's unlock text as it stands rather than a hex record; Unlocked then
        // waits for its return code.
        Claim(isUNLOCKED);
        Buffer().SendRecord(UnlockCommand);
    } else if (c2 == 'b') {
        ClaimAndSend(rtCOMMAND_GB, 0, "", isACKNOWLEDGED);
    } else {
        Claim(isRELEASE);
        InvalidInstruction();
    }
}

void TGestInstCourante::ClaimLine(char c2)
{
    // Hc and Hs set a modem line and Ht and Hz read one, in the following step.
    if (c2 == 'c' || c2 == 's') {
        Claim(isSET_LINE);
    } else if (c2 == 't' || c2 == 'z') {
        Claim(isREAD_LINE);
    } else {
        Claim(isRELEASE);
        InvalidInstruction();
    }
}

void TGestInstCourante::ClaimIdentifier(char c2)
{
    if (c2 == 'i') {
        // Ii needs no exchange; it only sets the update permission that the file-transfer handlers
        // check before sending.
        Claim(isRELEASE);
        Services().Data.SetUpdateAllowed(true);
        Succeed();
        return;
    }
    // Every other second letter reads the identifier, and Identifier decides, after the reply,
    // which letters are valid.
    ClaimAndSend(rtIDENTIFIER, 0, "", isIDENTIFIER);
}

void TGestInstCourante::ClaimStoredChecksum(char c2)
{
    if (c2 != 's') {
        // Every K except Ks reads the stored checksum, which StoredChecksum then compares with the
        // operand.
        ClaimAndSend(rtSTORED_CHECKSUM, 0, "", isSTORED_CHECKSUM);
        return;
    }
    Claim(isACKNOWLEDGED);
    const std::string operand = Line().Operand;
    // The operand goes out unchanged as the record's data, so it may hold at most 255 bytes, which
    // is 510 hex digits.
    if (operand.size() > 2 * MaxRecordDataBytes)
        InvalidOperand();
    else
        Buffer().SendRecord(BuildRecord(rtSTORED_CHECKSUM, 0, operand));
}

void TGestInstCourante::ClaimIDNumber(char c2)
{
    // Og reads the number. Any other O letter writes the number held in Data as four hex digits.
    if (c2 == 'g')
        ClaimAndSend(rtID_NUMBER, 0, "", isID_NUMBER);
    else
        ClaimAndSend(rtID_NUMBER, 0, Hex4(Services().Data.GetIDNumber()), isACKNOWLEDGED);
}

void TGestInstCourante::ClaimSetByte(char c2)
{
    Claim(isACKNOWLEDGED);
    // Sb sends record type SB and any other second letter sends SC, with the value as two hex
    // digits; Sb 200 sends C8.
    if (const auto value = NumericOperand(ByteMax))
        Buffer().SendRecord(BuildRecord(c2 == 'b' ? rtBYTE_SB : rtBYTE_SC, 0, Hex2(static_cast<std::uint8_t>(*value))));
}

void TGestInstCourante::ClaimProductVersion(char c2)
{
    // Us writes the stored version as four hex digits. Every other U letter reads the version, and
    // ProductVersion compares it.
    if (c2 == 's')
        ClaimAndSend(rtPRODUCT_VERSION, 0, Hex4(Services().Data.GetProductVersion()), isACKNOWLEDGED);
    else
        ClaimAndSend(rtPRODUCT_VERSION, 0, "", isPRODUCT_VERSION);
}

// A negative delay gives a deadline already passed: the delay ends at the next step.
void TGestInstCourante::ClaimDelay()
{
    Claim(isDELAY);
    // An operand that is not a number aborts. Otherwise Delay compares the clock against the
    // deadline on each step.
    if (const auto milliseconds = DecimalNumber(Line().Operand))
        deadline_ = Now() + std::chrono::milliseconds(*milliseconds);
    else
        InvalidOperand();
}

void TGestInstCourante::ClaimProbe()
{
    Claim(isPROBE);
    if (const auto address = NumericOperand(WordMax))
        Buffer().SendRecord(BuildRecord(rtADDRESS_PROBE, static_cast<std::uint16_t>(*address), ""));
}

// ---- waiting states --------------------------------------------------------------------------

void TGestInstCourante::WriteDeviceType()
{
    const THandlerServices& services = Services();
    const std::string operand = Line().Operand;
    // An empty operand writes back the type read earlier by Dd or De. Otherwise the decimal
    // operand is written, so 300 goes out as 012C.
    const std::uint16_t value = operand.empty()
        ? services.Data.GetDeviceType()
        : static_cast<std::uint16_t>(DecimalField(operand, WordMax).value_or(0));
    Buffer().SendRecord(BuildRecord(rtDEVICE_TYPE, 0, Hex4(value)));
    StepState = isDEVICE_TYPE_WRITTEN;
}

void TGestInstCourante::DeviceTypeWritten()
{
    if (!AwaitRecord())
        return;
    // Only an acceptance counts; a refusal or any other record aborts with the same message.
    if (Buffer().LastRecord.RecType == rtACCEPTED)
        Succeed();
    else
        Abort("Error while writing DEV !");
}

void TGestInstCourante::DeviceType()
{
    if (!AwaitRecord())
        return;
    const THandlerServices& services = Services();
    const HexRecord& reply = Buffer().LastRecord;
    if (reply.RecType == rtREFUSED) {
        Abort("Unknown command.");
    } else if (reply.RecType == rtDEVICE_TYPE) {
        // The type is stored before it is checked, so it stays set even when the machine is then
        // refused.
        services.Data.SetDeviceType(ReplyWord(reply));
        if (!services.Data.IsDeviceTypeKnown()) {
            Abort("Machine not supported by this software");
            return;
        }
        // Dd asks for a type outside the machine list, which cannot be the case here.
        EndWith(Line().C2 == 'e');
    } else {
        InvalidResponse();
    }
}

void TGestInstCourante::Identifier()
{
    const HexRecord* const reply = ReplyOfType(rtIDENTIFIER);
    if (!reply)
        return;
    const THandlerServices& services = Services();
    const char c2 = Line().C2;
    // Ij only logs the JTAG identifier; it neither validates nor stores it.
    if (c2 == 'j') {
        services.Operator.Log("JTAG ID : " + JtagIdText(*reply));
        Succeed();
        return;
    }
    const std::string id = DeviceIdText(*reply);
    services.Operator.Log("Device ID : " + id);
    // Every letter except Ij needs a valid device identifier before the letter itself is checked.
    if (!TID(id, 0, false).IsValid()) {
        Abort("Invalid ID (1)");
        return;
    }
    if (c2 != 'd' && c2 != 'e' && c2 != 'g') {
        InvalidInstruction();
        return;
    }
    services.Data.SetDeviceID(id);
    const bool listed = services.Data.IsDeviceIDKnown();
    // Updates are allowed only for an identifier absent from the list. Id aborts on an unlisted
    // identifier, Ie on a listed one, and Ig accepts both. With a listed identifier, the update is
    // refused, Id succeeds and Ie aborts.
    services.Data.SetUpdateAllowed(!listed);
    if ((c2 == 'd' && !listed) || (c2 == 'e' && listed))
        Abort("Invalid ID (2)");
    else
        Succeed();
}

void TGestInstCourante::StoredChecksum()
{
    const HexRecord* const reply = ReplyOfType(rtSTORED_CHECKSUM);
    if (!reply)
        return;
    // The hex operand is compared with the board's word. Kd is true when they differ, Ke and Kf
    // abort when they differ, and other letters end true.
    const bool equal = ReplyWord(*reply) == HexToInt(Line().Operand);
    switch (Line().C2) {
    case 'd': EndWith(!equal); break;
    case 'e':
    case 'f':
        if (!equal) {
            Abort("Update failed.");
            return;
        }
        EndWith(true);
        break;
    default: EndWith(true); break;
    }
}

void TGestInstCourante::ProductVersion()
{
    const HexRecord* const reply = ReplyOfType(rtPRODUCT_VERSION);
    if (!reply)
        return;
    // Ud is true when the versions differ and Ue when they match; the other letters only read the
    // version.
    const bool equal = ReplyWord(*reply) == HexToInt(Line().Operand);
    switch (Line().C2) {
    case 'd': EndWith(!equal); break;
    case 'e': EndWith(equal); break;
    default: EndWith(true); break;
    }
}

void TGestInstCourante::Delay()
{
    // The clock is checked on each step, and the first step at or after the deadline ends the
    // line.
    if (Now() >= deadline_)
        Succeed();
}

void TGestInstCourante::Probe()
{
    if (!AwaitRecord())
        return;
    if (Buffer().LastRecord.RecType == rtACCEPTED)
        Succeed();
    else
        Fail("");
}

void TGestInstCourante::IDNumber()
{
    if (!ReplyOfType(rtID_NUMBER))
        return;
    // The number comes from the identifier list, not from the board.
    Services().Data.LookupIDNumber();
    Succeed();
}

// A board revision is supported when the product has a folder for it beside the script.
void TGestInstCourante::Revision()
{
    const HexRecord* const reply = ReplyOfType(rtBOARD_REVISION);
    if (!reply)
        return;
    const THandlerServices& services = Services();
    // Revision 3, for example, needs a folder named Rev3, resolved against the script folder.
    const std::uint32_t number = ReplyByte(*reply);
    services.Data.SetRevision(number);
    const std::string revision = std::to_string(number);
    // A filesystem error reads as no folder, so the revision is refused rather than an exception
    // being thrown.
    std::error_code ignored;
    if (std::filesystem::is_directory(ResolveProductPath("Rev" + revision, services.Data.GetScriptFolder()), ignored))
        Succeed();
    else
        Abort("Board revision (" + revision
              + ") not supported by this version.\r\n"
                "Please download new version or contact your distributor.");
}

void TGestInstCourante::Accepted()
{
    // Only an acceptance succeeds; ReplyOfType has already aborted on any other record.
    if (ReplyOfType(rtACCEPTED))
        Succeed();
}

void TGestInstCourante::Acknowledged()
{
    if (!AwaitRecord())
        return;
    const std::uint8_t type = Buffer().LastRecord.RecType;
    // A refusal and an unexpected record type abort with different messages.
    if (type == rtREFUSED)
        Abort("Unknown command.");
    else if (type == rtACCEPTED)
        Succeed();
    else
        InvalidResponse();
}

void TGestInstCourante::Unlocked()
{
    if (!LoaderLineArrived())
        return;
    TCombuffer& buffer = Buffer();
    // The line must contain the success return code, or the line aborts.
    if (buffer.FindText(SuccessLine) < 1) {
        InvalidResponse();
        return;
    }
    // The unlock answer is cleared so that Started does not find its success line again.
    buffer.ClearResponse();
    // The start address is written in decimal, as an unsigned 32-bit number.
    const auto address = static_cast<std::uint32_t>(HexToInt(Line().Operand));
    // The operand is read as hex, so 1000 is sent as G 4096 T.
    buffer.SendRecord("G " + std::to_string(address) + " T");
    StepState = isSTARTED;
}

void TGestInstCourante::Started()
{
    if (!LoaderLineArrived())
        return;
    if (Buffer().FindText(SuccessLine) >= 1) {
        Succeed();
        return;
    }
    // Any other return code ends with a false condition rather than an abort.
    EndWith(false);
}

// Over a link without modem lines (UDP, TCP, a port that is not open) a set has no effect and
// every line reads as off.
void TGestInstCourante::SetLine()
{
    const std::string operand = Line().Operand;
    const bool level = Line().C2 == 's';
    TComLink& link = Buffer().Driver();
    // The names are matched exactly, and only DTR and RTS can be set.
    if (operand == "DTR")
        link.SetDTR(level);
    else if (operand == "RTS")
        link.SetRTS(level);
    else {
        InvalidOperand();
        return;
    }
    Succeed();
}

void TGestInstCourante::ReadLine()
{
    const std::string operand = Line().Operand;
    TComLink& link = Buffer().Driver();
    bool on = false;
    if (operand == "DSR")
        on = link.GetDSR();
    else if (operand == "CTS")
        on = link.GetCTS();
    else if (operand == "DCD")
        on = link.GetDCD();
    else if (operand == "RI")
        on = link.GetRI();
    else {
        InvalidOperand();
        return;
    }
    // Ht is true when the line is on, and Hz when it is off.
    EndWith(Line().C2 == 't' ? on : !on);
}

// ---- what the idle step would refuse, asked without a run --------------------------------------

std::string TGestInstCourante::Refusal(const TScriptLine& line)
{
    // Mirrors the checks of the idle step and the claim functions without claiming or sending
    // anything. The empty string means the line would be taken; otherwise it returns the message
    // that InvalidInstruction or InvalidOperand would give.
    const std::string& operand = line.Operand;
    bool instruction = true;
    bool operandOk = true;
    if (IsDelayKey(line.Key)) {
        operandOk = DecimalNumber(operand).has_value();
    } else {
        switch (line.C1) {
        case '#': {
            const std::vector<std::string> fields = SplitFields(operand, '|');
            // Only #l with three fields has its address and text checked; every other # line
            // passes.
            operandOk = line.C2 != 'l' || fields.size() != 3 || DisplayAddress(fields);
            break;
        }
        case 'B':
        case 'P': operandOk = DecimalFits(operand, WordMax); break;
        case 'S': operandOk = DecimalFits(operand, ByteMax); break;
        case 'K': operandOk = line.C2 != 's' || operand.size() <= 2 * MaxRecordDataBytes; break;
        case 'D':
            // These letters must match the switch in ClaimDeviceType; a change to one needs the
            // other.
            instruction = OneOf(line.C2, "deisp");
            operandOk = line.C2 != 's' || operand.empty() || DecimalFits(operand, WordMax);
            break;
        case 'F': instruction = OneOf(line.C2, "cstz"); break;
        case 'G': instruction = OneOf(line.C2, "ab"); break;
        case 'I': instruction = OneOf(line.C2, "idegj"); break;
        case 'H':
            instruction = OneOf(line.C2, "cstz");
            if (OneOf(line.C2, "cs"))
                operandOk = operand == "DTR" || operand == "RTS";
            else if (OneOf(line.C2, "tz"))
                operandOk = operand == "DSR" || operand == "CTS" || operand == "DCD" || operand == "RI";
            break;
        default: break;
        }
    }
    // An unknown instruction is reported ahead of a bad operand.
    if (!instruction)
        return line.InvalidInstruction();
    return operandOk ? std::string() : line.InvalidOperand();
}
