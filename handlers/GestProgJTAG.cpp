/*
 * Runs the Tj instruction. It checks the update permission, sends the transfer start, and on
 * acceptance loads a scan file together with its expected and mask companions, which must have the
 * same number of lines. The scan lines then go to the board one by one. A scan record's captured
 * data are masked and compared with the expected line, and any other record must be answered by an
 * acceptance. A mismatch, a refusal or a line that does not parse fails the instruction and
 * reports the file and line. The three line vectors are emptied on Reset and on release.
 */
#include "handlers/GestProgJTAG.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "instructions/ScanCompanions.h"
#include "link/ComBuffer.h"
#include "platform/ProductPath.h"
#include "platform/TextLines.h"
#include "records/RecordTypes.h"
#include "records/SVF.h"

namespace {

std::string Hex2(unsigned value)
{
    char text[8];
    // Masking to one byte keeps the text at two digits, so it always fits the buffer.
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

constexpr THandlerKey KeyTable[] = {{'T', 'j'}};

std::string Lines(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " line" : " lines");
}

}  // namespace

TGestProgJTAG::TGestProgJTAG(const THandlerServices& services) : TGestProg(services, Keys(), jsRELEASE) { }

THandlerKeys TGestProgJTAG::Keys()
{
    return KeyTable;
}

void TGestProgJTAG::Reset()
{
    TGestProg::Reset();
    scanLines_.clear();
    expectedLines_.clear();
    maskLines_.clear();
}

std::string TGestProgJTAG::SendingLine() const
{
    // Only while a reply is awaited does LineIndex name the line just sent.
    const bool awaiting = StepState == jsCAPTURE || StepState == jsACCEPTANCE;
    return awaiting ? FileLine(scanPath_, scanLines_, LineIndex) : std::string();
}

TStepOutcome TGestProgJTAG::Step()
{
    switch (static_cast<TJtagState>(StepState)) {
    case jsIDLE: Claim(jsSTART); break;
    case jsSTART: Start(); break;
    case jsSTART_ACK: StartAck(); break;
    case jsNEXT_SCAN: NextScan(); break;
    case jsCAPTURE: Capture(); break;
    case jsACCEPTANCE: Acceptance(); break;
    case jsRELEASE:
        scanLines_.clear();
        expectedLines_.clear();
        maskLines_.clear();
        return Release();
    default: StepState = jsIDLE; break;
    }
    return Running();
}

void TGestProgJTAG::Start()
{
    if (!Services().Data.GetUpdateAllowed()) {
        Fail("Update not allowed !!!");
        return;
    }
    Buffer().SendRecord(BuildRecord(rtFILE_TRANSFER_START, 0, ""));
    StepState = jsSTART_ACK;
}

// The scan file's path is built from the script's folder, which is left as it was: a later
// file instruction of the same script still finds its file there.
void TGestProgJTAG::StartAck()
{
    TCombuffer& buffer = Buffer();
    if (!AwaitRecord())
        return;
    const std::uint8_t type = buffer.LastRecord.RecType;
    if (type == rtREFUSED) {
        Abort("Unknown command.");
    } else if (type != rtACCEPTED) {
        Abort("Invalid response");
    } else if (const auto fault = LoadFileSet(
                   ResolveProductPath(Line().Operand, Services().Data.GetScriptFolder()).string())) {
        AbortWithCause("Error loading SVF files.", *fault);
    } else if (scanLines_.empty()) {
        Succeed();
    } else {
        // The maximum is the last index, which matches the positions 0 to size-1 set in NextScan;
        // 40 lines give 39.
        Services().Progress.SetTransferMax(static_cast<std::uint32_t>(scanLines_.size() - 1));
        LineIndex = 0;
        StepState = jsNEXT_SCAN;
    }
}

std::optional<std::string> TGestProgJTAG::LoadFileSet(const std::string& scanPath)
{
    scanPath_ = scanPath;
    const TScanCompanions companions = ScanCompanions(scanPath);
    expectedPath_ = companions.Expected;
    maskPath_ = companions.Mask;
    const std::pair<const std::string*, std::vector<std::string>*> files[] = {
        {&scanPath_, &scanLines_}, {&expectedPath_, &expectedLines_}, {&maskPath_, &maskLines_}};
    // Each file must exist and be readable, and the first path that fails is the one reported.
    for (const auto& [path, lines] : files) {
        std::error_code error;
        if (!std::filesystem::exists(*path, error))
            return *path + ": no such file";
        if (!LoadTextLines(*path, *lines))
            return *path + ": cannot be read";
    }
    // Capture indexes the mask and expected lines by the scan index, so all three counts must
    // agree. A mask of 11 lines against a scan of 12 gives the message "... has 11 lines, the scan
    // file ... has 12 lines".
    for (const auto& [path, lines] : files) {
        if (lines->size() != scanLines_.size())
            return *path + " has " + Lines(lines->size()) + ", the scan file " + scanPath_ + " has "
                + Lines(scanLines_.size());
    }
    // Only the scan file goes to the board; the other two judge its answers.
    Services().Progress.FileOpened(scanPath_);
    return std::nullopt;
}

void TGestProgJTAG::NextScan()
{
    // Once the index passes the last line, every record has been answered.
    if (LineIndex >= static_cast<std::int32_t>(scanLines_.size())) {
        Succeed();
        return;
    }
    const std::string& line = scanLines_[static_cast<std::size_t>(LineIndex)];
    // The line is sent as it stands; parsing it only decides whether its answer is a capture or an
    // acceptance.
    Buffer().SendRecord(line);
    Services().Progress.SetTransferPosition(static_cast<std::uint32_t>(LineIndex));
    if (!ParseRecord(line, currentRecord_)) {
        FailWithCause("Commande JTAG invalide", ScanLinePlace() + "the line " + RecordFault(line));
    } else
        StepState = IsScanRecordType(currentRecord_.RecType) ? jsCAPTURE : jsACCEPTANCE;
}

// Acceptance and refusal types carry bit 10 hex too: they come as captures without data.
void TGestProgJTAG::Capture()
{
    TCombuffer& buffer = Buffer();
    if (!AwaitRecord())
        return;
    if (!IsScanRecordType(buffer.LastRecord.RecType)) {
        FailWithCause("TDO",
                      ScanLinePlace() + "the board answered a record of type " + Hex2(buffer.LastRecord.RecType)
                          + " where captured data were due");
        return;
    }
    const auto index = static_cast<std::size_t>(LineIndex);
    const std::string& mask = maskLines_[index];
    // An empty mask line leaves the capture unchecked.
    if (!mask.empty()) {
        std::string captured = RecordDataToHex(buffer.LastRecord);
        std::string expected = expectedLines_[index];
        // Both hex strings are masked in place, so only the bits set in the mask are compared.
        HexStrAnd(mask, captured);
        HexStrAnd(mask, expected);
        if (captured != expected) {
            FailWithCause("Error while executing SVF line " + std::to_string(LineIndex) + ".",
                          ScanLinePlace() + "captured " + captured + ", expected " + expected + " under mask " + mask);
            return;
        }
    }
    NextScanNow();
}

void TGestProgJTAG::Acceptance()
{
    TCombuffer& buffer = Buffer();
    if (!AwaitRecord())
        return;
    if (buffer.LastRecord.RecType != rtACCEPTED) {
        const std::uint8_t type = buffer.LastRecord.RecType;
        FailWithCause("NACK",
                      ScanLinePlace()
                          + (type == rtREFUSED ? std::string("the board refused the scan record")
                                               : "the board answered a record of type " + Hex2(type)
                                     + " where an acceptance was due"));
        return;
    }
    NextScanNow();
}

// The next scan record goes in the same step: a pass of the sequencer that follows a step that
// sent nothing first waits for news from the board, and none is coming.
void TGestProgJTAG::NextScanNow()
{
    ++LineIndex;
    StepState = jsNEXT_SCAN;
    NextScan();
}

// "file:line: " of the scan record in progress, its line counted from 1.
std::string TGestProgJTAG::ScanLinePlace() const
{
    // The first scan line, index 0, appears as ":1: ".
    return scanPath_ + ":" + std::to_string(LineIndex + 1) + ": ";
}
