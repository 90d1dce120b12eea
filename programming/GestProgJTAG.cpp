#include "programming/GestProgJTAG.h"

#include "link/ComBuffer.h"
#include "platform/ProductPath.h"
#include "platform/TextLines.h"
#include "records/RecordTypes.h"
#include "records/SVF.h"

namespace {

// The companions share the scan file's name without its extension (the whole name when it has
// none).
std::string Stem(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of('/');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

} // namespace

TScanCompanions ScanCompanions(const std::string& scanPath)
{
    const std::string stem = Stem(scanPath);
    return {ResolveProductPath(stem + ".tdo").string(), ResolveProductPath(stem + ".mask").string()};
}

TGestProgJTAG::TGestProgJTAG(HandlerServices& services)
    : TGestProg(services, jsRELEASE)
{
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
    const bool awaiting = StepState == jsCAPTURE || StepState == jsACCEPTANCE;
    return awaiting ? FileLine(scanPath_, scanLines_, LineIndex) : std::string();
}

void TGestProgJTAG::Step()
{
    switch (static_cast<TJtagState>(StepState)) {
    case jsIDLE: StepIdle(); break;
    case jsSTART: Start(); break;
    case jsSTART_ACK: StartAck(); break;
    case jsNEXT_SCAN: NextScan(); break;
    case jsCAPTURE: Capture(); break;
    case jsACCEPTANCE: Acceptance(); break;
    case jsRELEASE:
        scanLines_.clear();
        expectedLines_.clear();
        maskLines_.clear();
        Services().SetBusy(false);
        StepState = jsIDLE;
        break;
    default:
        StepState = jsIDLE;
        break;
    }
}

void TGestProgJTAG::StepIdle()
{
    if (!Services().GetBusy() && IsKey('T', 'j'))
        Claim(jsSTART);
}

void TGestProgJTAG::Start()
{
    if (!Services().GetUpdateAllowed()) {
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
    } else if (!LoadFileSet(ResolveProductPath(Services().GetInstructionOperand(), Services().GetScriptFolder()).string())) {
        Abort("Error loading SVF files.");
    } else if (scanLines_.empty()) {
        Succeed();
    } else {
        Services().SetProgressMax(0, static_cast<std::uint32_t>(scanLines_.size() - 1));
        LineIndex = 0;
        StepState = jsNEXT_SCAN;
    }
}

bool TGestProgJTAG::LoadFileSet(const std::string& scanPath)
{
    scanPath_ = scanPath;
    const TScanCompanions companions = ScanCompanions(scanPath);
    expectedPath_ = companions.Expected;
    maskPath_ = companions.Mask;
    return LoadTextLines(scanPath, scanLines_) && LoadTextLines(expectedPath_, expectedLines_)
        && LoadTextLines(maskPath_, maskLines_) && scanLines_.size() == expectedLines_.size()
        && scanLines_.size() == maskLines_.size();
}

void TGestProgJTAG::NextScan()
{
    if (LineIndex >= static_cast<std::int32_t>(scanLines_.size())) {
        Succeed();
        return;
    }
    const std::string& line = scanLines_[static_cast<std::size_t>(LineIndex)];
    Buffer().SendRecord(line);
    Services().SetProgressPosition(0, static_cast<std::uint32_t>(LineIndex));
    if (!ParseRecord(line, currentRecord_))
        Fail("Commande JTAG invalide");
    else
        StepState = IsScanRecordType(currentRecord_.RecType) ? jsCAPTURE : jsACCEPTANCE;
}

// Acceptance and refusal types carry bit 10 hex too: they come as captures without data.
void TGestProgJTAG::Capture()
{
    TCombuffer& buffer = Buffer();
    if (!AwaitRecord())
        return;
    if (!IsScanRecordType(buffer.LastRecord.RecType)) {
        Fail("TDO");
        return;
    }
    const auto index = static_cast<std::size_t>(LineIndex);
    const std::string& mask = maskLines_[index];
    if (!mask.empty()) {
        std::string captured = RecordDataToHex(buffer.LastRecord);
        std::string expected = expectedLines_[index];
        HexStrAnd(mask, captured);
        HexStrAnd(mask, expected);
        if (captured != expected) {
            Fail("Error while executing SVF line " + std::to_string(LineIndex) + ".");
            return;
        }
    }
    ++LineIndex;
    StepState = jsNEXT_SCAN;
}

void TGestProgJTAG::Acceptance()
{
    TCombuffer& buffer = Buffer();
    if (!AwaitRecord())
        return;
    if (buffer.LastRecord.RecType != rtACCEPTED) {
        Fail("NACK");
        return;
    }
    ++LineIndex;
    StepState = jsNEXT_SCAN;
}

bool TGestProgJTAG::Takes(const TScriptLine& line) const
{
    return line.C1 == 'T' && line.C2 == 'j';
}
