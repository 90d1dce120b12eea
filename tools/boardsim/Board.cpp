/*
 * Ties the three firmware modes together: Feed hands each received byte to the application, loader
 * or LPC handler of the current mode. Those handlers answer through TBoard's TBoardIo methods,
 * which queue replies, keep a bounded log and switch modes. The link collects replies with
 * TakeOutput and the close request with TakeCloseRequest, each cleared as it is read. Status
 * gathers counters and hashes from the loader and the LPC handler, and Text renders them as one
 * STATUS line.
 */
#include "tools/boardsim/Board.h"

#include <cstdio>
#include <utility>

#include "tools/boardsim/Codec.h"
#include "tools/boardsim/Sha256.h"

namespace boardsim {

const char* ModeName(TBoardMode mode)
{
    switch (mode) {
    case TBoardMode::bmApplication: return "application";
    case TBoardMode::bmLoader: return "loader";
    case TBoardMode::bmLpc: return "lpc";
    }
    return "?";
}

std::string TBoardStatus::Text() const
{
    char checksum[8];
    // ImageChecksum is 16 bits, so its four hex digits and the terminator fit in 8 bytes.
    std::snprintf(checksum, sizeof checksum, "%04X", ImageChecksum);
    char app[32];
    std::snprintf(app, sizeof app, "%08X+%llX", AppStart, static_cast<unsigned long long>(AppLength));
    return "STATUS mode=" + Mode + " bytes=" + std::to_string(BytesReceived) + " records=" + std::to_string(Records)
        + " refused=" + std::to_string(Refused) + " errors=" + std::to_string(Errors) + " image-checksum=" + checksum
        + " image-sha256=" + ImageSha256 + " app-image=" + app + " app-sha256=" + AppSha256
        + " flash-sha256=" + FlashSha256 + " lpc-blocks=" + std::to_string(LpcChecksumLines);
}

TBoard::TBoard(TBoardConfig config)
    : config_(std::move(config)), faults_(config_), application_(config_, *this), loader_(config_, *this, faults_),
      lpc_(config_, *this)
{
    switch (config_.StartMode) {
    // A silent board has no application to answer, so an application start begins in the loader.
    // smRecords enters the loader at once with Enter(true), whereas a mode switch calls
    // Enter(false).
    case TStartMode::smApplication: mode_ = config_.Silent ? TBoardMode::bmLoader : TBoardMode::bmApplication; break;
    case TStartMode::smLoader: mode_ = TBoardMode::bmLoader; break;
    case TStartMode::smRecords:
        mode_ = TBoardMode::bmLoader;
        loader_.Enter(true);
        break;
    case TStartMode::smLpc: mode_ = TBoardMode::bmLpc; break;
    }
}

void TBoard::Feed(const char* bytes, std::size_t count)
{
    bytesReceived_ += count;
    // Only the first MaxReceived (64 MiB) bytes are kept; bytesReceived_ still counts every byte.
    if (received_.size() < MaxReceived)
        received_.append(bytes, std::min(count, MaxReceived - received_.size()));
    for (std::size_t i = 0; i < count; ++i) {
        switch (mode_) {
        case TBoardMode::bmApplication: application_.Feed(bytes[i]); break;
        case TBoardMode::bmLoader: loader_.Feed(bytes[i]); break;
        case TBoardMode::bmLpc: lpc_.Feed(bytes[i]); break;
        }
        // Counted after the line was handled, so that its own answer still goes.
        if (bytes[i] == '\r')
            ++linesReceived_;
    }
}

std::vector<std::string> TBoard::TakeOutput()
{
    return std::exchange(output_, {});
}

bool TBoard::TakeCloseRequest()
{
    return std::exchange(closeRequested_, false);
}

void TBoard::Send(const std::string& bytes)
{
    if (config_.SilentAfterLines != 0 && linesReceived_ >= config_.SilentAfterLines) {
        if (!std::exchange(silenced_, true))
            Log("fault injection: silent after " + std::to_string(linesReceived_) + " lines");
        return;
    }
    output_.push_back(bytes);
}

void TBoard::Log(const std::string& line)
{
    // The log keeps at most MaxLogLines lines, dropping the oldest first.
    if (log_.size() >= MaxLogLines)
        log_.pop_front();
    log_.push_back(line);
    if (sink_)
        sink_(line);
}

void TBoard::SwitchMode(TBoardMode mode)
{
    mode_ = mode;
    if (mode == TBoardMode::bmLoader)
        loader_.Enter(false);
    else if (mode == TBoardMode::bmApplication)
        application_.Reset();
    else
        lpc_.Enter();
    Log(std::string("board: now in ") + ModeName(mode) + " mode");
}

void TBoard::CloseLink()
{
    closeRequested_ = true;
}

TBoardStatus TBoard::Status() const
{
    TBoardStatus status;
    status.Mode = ModeName(mode_);
    // A silent board reports "silent" rather than "application".
    if (mode_ == TBoardMode::bmApplication && config_.Silent)
        status.Mode = "silent";
    status.BytesReceived = bytesReceived_;
    status.Records = loader_.Records();
    status.Refused = loader_.Refused();
    status.Errors = loader_.Errors();
    status.ImageChecksum = loader_.ImageChecksum();
    status.ImageSha256 = Sha256Hex(loader_.ExtensionRam().Read(config_.WindowBase, config_.WindowLength));
    const TImageMemory& app = loader_.ApplicationFlash();
    status.AppStart = static_cast<std::uint32_t>(app.WrittenSpan().Start);
    status.AppLength = app.WrittenSpan().Length;
    // A span wider than the memory can hold is sparse writes far apart: not an image to hash.
    status.AppSha256 = status.AppLength <= TImageMemory::MaxPages * TImageMemory::PageSize
        ? Sha256Hex(app.Read(status.AppStart, static_cast<std::uint32_t>(status.AppLength)))
        : "too-wide";
    status.FlashSha256 = Sha256Hex(lpc_.Flash());
    status.LpcChecksumLines = lpc_.ChecksumLines();
    return status;
}

}  // namespace boardsim
