#include "handlers/LineTransfer.h"

#include "link/ComBuffer.h"
#include "platform/ProductPath.h"
#include "records/HexImageCheck.h"
#include "records/IntelHex.h"
#include "records/RecordTypes.h"

TLineTransfer::TLineTransfer(const THandlerServices& services, THandlerKeys keys, std::uint8_t releaseState)
    : TGestProg(services, keys, releaseState)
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
    filePath_ = ResolveProductPath(Line().Operand, Services().Data.GetScriptFolder()).string();
    if (!LoadLineTable(filePath_, lines_)) {
        Abort("Unable to load " + filePath_ + " !");
        return false;
    }
    return true;
}

bool TLineTransfer::LoadImage(THexImageRules rules)
{
    if (!LoadFile())
        return false;
    // A damaged image is never sent: the start record alone has the board erase what it holds.
    if (const auto fault = CheckHexImage(lines_, rules)) {
        lines_.clear();
        AbortWithCause(InvalidImage, DescribeImageFault(filePath_, *fault));
        return false;
    }
    Services().Progress.FileOpened(filePath_);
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
    case rtACCEPTED: return true;
    case rtREFUSED: Abort("Unknown command."); return false;
    default: Abort("Invalid response"); return false;
    }
}

void TLineTransfer::PrepareLines(TProgressMax max, std::uint8_t sendState)
{
    if (lines_.empty()) {
        Fail("File " + filePath_ + " is empty !");
        return;
    }
    const auto count = static_cast<std::uint32_t>(lines_.size());
    Services().Progress.SetTransferMax(max == TProgressMax::pmLAST_INDEX ? count - 1 : count);
    LineIndex = 0;
    StepState = sendState;
}

bool TLineTransfer::SendLine(std::uint8_t waitState)
{
    if (static_cast<std::size_t>(LineIndex) >= lines_.size())
        return false;
    Buffer().ClearResponse();
    Buffer().SendRecord(std::string(lines_[static_cast<std::size_t>(LineIndex)]));
    lineSent_ = true;
    Services().Progress.SetTransferPosition(static_cast<std::uint32_t>(LineIndex));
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
        AbortWithCause("Unknown command.",
                       filePath_ + ":" + std::to_string(LineIndex + 1)
                           + ": the board answered this record with an error (type 13)");
        return false;
    default: return false;
    }
}

bool TLineTransfer::CountRefusal()
{
    return ++RetryCount <= MaxRefusals;
}

TStepOutcome TLineTransfer::Release()
{
    lines_.clear();
    lineSent_ = false;
    return TGestProg::Release();
}
