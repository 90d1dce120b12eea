#include "handlers/GestProgRozuReve.h"

#include <cstdio>
#include <span>
#include <thread>

#include "link/ComBuffer.h"
#include "platform/ProductPath.h"
#include "platform/TextLines.h"
#include "records/IntelHex.h"
#include "records/RecordTypes.h"

using namespace std::chrono_literals;

namespace {

constexpr auto AnswerTimeout = 2000ms;
// The loader takes a data line without answering; the pause gives its UART receiver time.
constexpr auto DataLinePause = 1ms;

constexpr THandlerKey KeyTable[] = {{'C'}, {'L', 'm'}};

enum class TLineKind { lkEMPTY, lkDATA, lkCHECKSUM, lkCOMMAND };

// A command or checksum line has a word before its first space; a UU-encoded data line has no
// space but, at most, a leading one.
TLineKind KindOf(const std::string& line)
{
    if (line.empty())
        return TLineKind::lkEMPTY;
    const auto space = line.find(' ');
    if (space == std::string::npos || space == 0)
        return TLineKind::lkDATA;
    return line[0] == 'K' ? TLineKind::lkCHECKSUM : TLineKind::lkCOMMAND;
}

// A checksum line "K 12345" goes out as "12345".
constexpr std::size_t ChecksumPrefix = 2;

}  // namespace

TGestProgRozuReve::TGestProgRozuReve(const THandlerServices& services) : TGestProg(services, Keys(), rsRELEASE) { }

THandlerKeys TGestProgRozuReve::Keys()
{
    return KeyTable;
}

void TGestProgRozuReve::Reset()
{
    TGestProg::Reset();
    lines_.clear();
}

// NextLine has moved past the line that awaits its answer.
std::string TGestProgRozuReve::SendingLine() const
{
    const bool awaiting = StepState == rsCHECKSUM_VERDICT || StepState == rsCOMMAND_RESULT;
    return awaiting ? FileLine(filePath_, lines_, LineIndex - 1) : std::string();
}

TStepOutcome TGestProgRozuReve::Step()
{
    switch (static_cast<TRozuState>(StepState)) {
    case rsIDLE: StepIdle(); break;
    case rsLOAD: Load(); break;
    case rsNEXT_LINE: NextLine(); break;
    case rsCHECKSUM_VERDICT: ChecksumVerdict(); break;
    case rsCOMMAND_RESULT: CommandResult(); break;
    case rsDATA_PAUSE:
        std::this_thread::sleep_for(DataLinePause);
        StepState = rsNEXT_LINE;
        break;
    case rsBOOT_CHECKSUM:
        Buffer().SendRecord(BuildRecord(rtSTORED_CHECKSUM, 0, ""));
        StepState = rsCHECKSUM_REPLY;
        break;
    case rsCHECKSUM_REPLY: ChecksumReply(); break;
    case rsRELEASE: lines_.clear(); return Release();
    default: StepState = rsIDLE; break;
    }
    return Running();
}

void TGestProgRozuReve::StepIdle()
{
    Claim(OfferedKey()->C1 == 'C' ? rsBOOT_CHECKSUM : rsLOAD);
}

void TGestProgRozuReve::Load()
{
    const THandlerServices& services = Services();
    const auto file = ResolveProductPath(Line().Operand, services.Data.GetScriptFolder());
    filePath_ = file.string();
    if (!LoadTextLines(file, lines_)) {
        Abort("Unable to load " + filePath_ + " !");
        return;
    }
    services.Progress.FileOpened(file.string());
    services.Progress.SetTransferMax(static_cast<std::uint32_t>(lines_.size()));
    LineIndex = 0;
    Buffer().ClearResponse();
    StepState = rsNEXT_LINE;
}

void TGestProgRozuReve::NextLine()
{
    if (LineIndex >= static_cast<std::int32_t>(lines_.size())) {
        Succeed();
        return;
    }
    Services().Progress.SetTransferPosition(static_cast<std::uint32_t>(LineIndex));
    std::string line = lines_[static_cast<std::size_t>(LineIndex++)];
    switch (KindOf(line)) {
    case TLineKind::lkEMPTY: return;
    case TLineKind::lkDATA: StepState = rsDATA_PAUSE; break;
    case TLineKind::lkCHECKSUM:
        line.erase(0, ChecksumPrefix);
        StepState = rsCHECKSUM_VERDICT;
        break;
    case TLineKind::lkCOMMAND: StepState = rsCOMMAND_RESULT; break;
    }
    TCombuffer& buffer = Buffer();
    buffer.ClearResponse();
    buffer.SendRecordNoWait(line);
    // A data line has no answer to time.
    if (StepState != rsDATA_PAUSE)
        deadline_ = SentAt() + AnswerTimeout;
}

// The loader ends each answer with CR LF. While its echo is on, the echoed line (ending in the
// CR the tool sent) comes first on the same line, so what follows the last CR is the answer.
// Only a missing answer times out: a slow but complete one is judged by its content.
std::optional<std::string> TGestProgRozuReve::AnswerLine(const char* timeoutMessage)
{
    std::optional<std::string> answer;
    const auto lineCame = [&] {
        const std::string text = Buffer().ResponseText();
        for (std::size_t start = 0, end = 0; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = text.substr(start, end - start);
            if (const auto cr = line.rfind('\r'); cr != std::string::npos)
                line.erase(0, cr + 1);
            if (!line.empty()) {
                answer = std::move(line);
                return true;
            }
        }
        return false;
    };
    if (AwaitReply(lineCame, deadline_) == TReplyWait::rwTIMED_OUT) {
        AbortWithCause(timeoutMessage,
                       SentLinePlace() + "no answer within "
                           + std::to_string(std::chrono::milliseconds(AnswerTimeout).count()) + " ms");
    }
    return answer;
}

void TGestProgRozuReve::ChecksumVerdict()
{
    const auto answer = AnswerLine("Timeout Checksum");
    if (!answer)
        return;
    if (*answer == "OK") {
        Buffer().ClearResponse();
        StepState = rsNEXT_LINE;
    } else if (*answer == "RESEND") {
        Buffer().ClearResponse();
        RewindToBlockStart();
        StepState = rsNEXT_LINE;
    } else {
        AbortWithCause("Unknown command.", SentLinePlace() + "the boot loader answered " + *answer);
    }
}

// A return code other than 0 is a failed command, whatever digits it ends with.
void TGestProgRozuReve::CommandResult()
{
    const auto answer = AnswerLine("Timeout Result");
    if (!answer)
        return;
    if (*answer == "0") {
        Buffer().ClearResponse();
        StepState = rsNEXT_LINE;
    } else {
        AbortWithCause("Communication error.", SentLinePlace() + "the boot loader answered " + *answer);
    }
}

// "file:line: " of the line just sent, as the file holds it.
std::string TGestProgRozuReve::SentLinePlace() const
{
    const auto index = static_cast<std::size_t>(LineIndex - 1);
    return filePath_ + ":" + std::to_string(LineIndex) + ": \"" + lines_[index] + "\": ";
}

// The loader refused the block just sent: back to the line after the one that opened it (the
// write command, or the checksum line of the previous block), without repeating the command.
void TGestProgRozuReve::RewindToBlockStart()
{
    std::int32_t index = LineIndex - 1;
    do {
        --index;
    } while (index >= 0 && lines_[static_cast<std::size_t>(index)].find(' ') == std::string::npos);
    LineIndex = index + 1;
}

void TGestProgRozuReve::ChecksumReply()
{
    TCombuffer& buffer = Buffer();
    const auto checksumCame = [&buffer] {
        return buffer.ResponseReady() && buffer.LastRecord.RecType == rtSTORED_CHECKSUM;
    };
    if (AwaitReply(checksumCame) != TReplyWait::rwANSWERED)
        return;
    char text[5];
    std::snprintf(text, sizeof text, "%04X",
                  ReadWordBE(std::span<const std::uint8_t>(buffer.LastRecord.Data.data(), buffer.LastRecord.Count)));
    const THandlerServices& services = Services();
    services.Operator.Log(std::string("Boot Checksum : ") + text);
    const std::string operand = Line().Operand;
    switch (Line().C2) {
    case ' ': Succeed(); break;
    case 'd': text == operand ? Succeed() : Fail(""); break;
    case 'e': text == operand ? Fail("") : Succeed(); break;
    default: Abort(Line().InvalidInstruction()); break;
    }
}

std::string TGestProgRozuReve::Refusal(const TScriptLine& line)
{
    const bool known = line.C1 != 'C' || line.C2 == ' ' || line.C2 == 'd' || line.C2 == 'e';
    return known ? std::string() : line.InvalidInstruction();
}
