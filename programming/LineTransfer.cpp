#include "programming/LineTransfer.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/ComBuffer.h"
#include "platform/ProductPath.h"
#include "records/IntelHex.h"
#include "records/RecordTypes.h"

namespace {

// The file's lines without their ends: CR LF, LF or CR alone. A last line without an end is a
// line too; an end at the very end of the file opens no further line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The file's bytes; false when it is not a file that can be read.
bool ReadFile(const std::filesystem::path& path, std::string& text)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

TLineTransfer::TLineTransfer(HandlerServices& services, std::uint8_t releaseState)
    : TGestProg(services, releaseState)
{
}

void TLineTransfer::Fail(const std::string& message)
{
    TGestProg::Fail(message);
    lines_.clear();
}

void TLineTransfer::Reset()
{
    TGestProg::Reset();
    lines_.clear();
    lineSent_ = false;
}

std::string TLineTransfer::SendingLine() const
{
    return lineSent_ ? FileLine(filePath_, lines_, LineIndex) : std::string();
}

bool TLineTransfer::LoadFile()
{
    RetryCount = 0;
    lineSent_ = false;
    filePath_ = ResolveProductPath(Services().GetInstructionOperand(), Services().GetScriptFolder()).string();
    std::string text;
    if (!ReadFile(filePath_, text)) {
        Abort("Unable to load " + filePath_ + " !");
        return false;
    }
    lines_ = SplitLines(text);
    return true;
}

void TLineTransfer::SendCommand(std::uint8_t recType)
{
    Buffer().SendRecord(BuildRecord(recType, 0, ""));
}

bool TLineTransfer::Accepted()
{
    if (!AwaitRecord())
        return false;
    switch (Buffer().LastRecord.RecType) {
    case rtACCEPTED:
        return true;
    case rtREFUSED:
        Abort("Unknown command.");
        return false;
    default:
        Abort("Invalid response");
        return false;
    }
}

void TLineTransfer::PrepareLines(TProgressMax max, std::uint8_t sendState)
{
    if (lines_.empty()) {
        Fail("File " + filePath_ + " is empty !");
        return;
    }
    const auto count = static_cast<std::uint32_t>(lines_.size());
    Services().SetProgressMax(0, max == TProgressMax::pmLAST_INDEX ? count - 1 : count);
    LineIndex = 0;
    StepState = sendState;
}

bool TLineTransfer::SendLine(std::uint8_t waitState)
{
    if (static_cast<std::size_t>(LineIndex) >= lines_.size())
        return false;
    Buffer().ClearResponse();
    Buffer().SendRecord(lines_[static_cast<std::size_t>(LineIndex)]);
    lineSent_ = true;
    Services().SetProgressPosition(0, static_cast<std::uint32_t>(LineIndex));
    StepState = waitState;
    return true;
}

bool TLineTransfer::AwaitLine(std::uint8_t sendState)
{
    if (!AwaitRecord())
        return false;
    switch (Buffer().LastRecord.RecType) {
    case rtACCEPTED:
        ++LineIndex;
        StepState = sendState;
        return true;
    case rtREFUSED:
        if (!CountRefusal()) {
            Abort(TooManyRefusals);
            return false;
        }
        StepState = sendState;
        return true;
    case rtTRANSFER_ERROR:
        Abort("Unknown command.");
        return false;
    default:
        return false;
    }
}

bool TLineTransfer::CountRefusal()
{
    return ++RetryCount <= MaxRefusals;
}

void TLineTransfer::Release()
{
    lines_.clear();
    lineSent_ = false;
    Services().SetBusy(false);
    StepState = 0;
}
