#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/boardsim/BoardConfig.h"
#include "tools/boardsim/BoardIo.h"
#include "tools/boardsim/Codec.h"
#include "tools/boardsim/Faults.h"
#include "tools/boardsim/ImageMemory.h"
#include "tools/boardsim/JtagChain.h"

namespace boardsim {

// The board's own loader. Before the hand-shake it answers "%" with "." and, after the tool's
// ".", sends one record of type 11 hex; from then on it reads CR-terminated record lines
// (LF tolerated) and answers each with one reply ending in CR.
class TLoader {
public:
    TLoader(const TBoardConfig& config, TBoardIo& io, TFaults& faults);

    void Enter(bool handshakeDone);
    void Feed(char c);

    // Where a boot extension transfer (18 hex) stores its lines; type 19 sums its window.
    const TImageMemory& ExtensionRam() const { return extensionRam_; }
    // Where a file transfer (1D hex) stores the application's image.
    const TImageMemory& ApplicationFlash() const { return applicationFlash_; }
    std::uint16_t ImageChecksum() const { return extensionRam_.Sum16(config_.WindowBase, config_.WindowLength); }
    const TJtagChain& Jtag() const { return jtag_; }
    std::uint32_t Records() const { return records_; }
    std::uint32_t Refused() const { return refused_; }
    std::uint32_t Errors() const { return errors_; }

private:
    static constexpr std::size_t MaxLine = 600;

    void FeedHandshake(char c);
    void EndLine();
    void HandleRecord(const TRecord& record);
    void HandleImageRecord(const TRecord& record);
    [[nodiscard]] bool StoreImageRecord(const TRecord& record, std::string& why);
    void HandleCommand(const TRecord& record);
    void HandleJtag(const TRecord& record);
    void StartTransfer(std::uint8_t type);
    // True while the record in hand is still to be refused under --refuse-each.
    [[nodiscard]] bool RefuseAgain();
    void StartApplication();
    void ReadOrWriteWord(const TRecord& record, std::uint16_t& value);
    void ReportProgress();

    void Reply(const std::string& text);
    void Answer(std::uint8_t type, const std::vector<std::uint8_t>& data);
    void AnswerWord(std::uint8_t type, std::uint16_t value);
    void Accept();
    void Refuse(const std::string& why);
    void Error(const std::string& why);

    const TBoardConfig& config_;
    TBoardIo& io_;
    TFaults& faults_;
    TImageMemory extensionRam_;
    TImageMemory applicationFlash_;
    TJtagChain jtag_;

    bool handshakeDone_ = false;
    bool sawPercent_ = false;
    std::string line_;
    bool overlong_ = false;
    bool lastWasCr_ = false;

    bool transfer_ = false;
    // The memory the transfer writes; erased when its first Intel HEX line arrives, so a
    // transfer start that carries no image (a JTAG file's) leaves the application alone.
    TImageMemory* target_ = &applicationFlash_;
    bool eraseTarget_ = false;
    std::uint32_t extendedAddress_ = 0;
    std::uint32_t linesAccepted_ = 0;
    std::uint32_t refusedInARow_ = 0;

    std::uint16_t deviceType_;
    std::uint16_t bootChecksum_;
    std::uint16_t productVersion_;
    std::uint16_t idNumber_;
    std::uint8_t lastByteSetting_ = 0;

    std::uint32_t records_ = 0;
    std::uint32_t refused_ = 0;
    std::uint32_t errors_ = 0;
};

}  // namespace boardsim
