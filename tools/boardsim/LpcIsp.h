#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/boardsim/BoardConfig.h"
#include "tools/boardsim/BoardIo.h"

namespace boardsim {

// The microcontroller's serial boot loader (NXP LPC in-system programming), modelled on an
// LPC2148: 500 KiB of flash in 27 sectors (8 x 4 KiB, 14 x 32 KiB, 5 x 4 KiB) and 32 KiB of
// RAM at 40000000 hex. Lines end with CR LF (a lone CR or LF is taken too); while echo is on
// every byte received after the "?" is sent back as it arrives.
class TLpcIsp {
public:
    static constexpr std::uint32_t FlashSize = 0x7D000;
    static constexpr std::uint32_t RamBase = 0x40000000;
    static constexpr std::uint32_t RamSize = 0x8000;
    static constexpr std::uint32_t UnlockCode = 23130;

    TLpcIsp(const TBoardConfig& config, TBoardIo& io);

    void Enter();
    void Feed(char c);

    const std::vector<std::uint8_t>& Flash() const { return flash_; }
    const std::vector<std::uint8_t>& Ram() const { return ram_; }
    std::uint32_t ChecksumLines() const { return blockNumber_; }

private:
    enum class TState { stUnsynced, stSyncLine, stFrequency, stCommand, stWriteData, stReadAck };
    static constexpr std::size_t MaxLine = 128;
    static constexpr std::size_t LinesPerBlock = 20;
    static constexpr std::size_t BytesPerLine = 45;

    void OnLine(const std::string& line);
    void Command(const std::string& line);
    void WriteDataLine(const std::string& line);
    void WriteChecksumLine(const std::string& line);
    void ReadAck(const std::string& line);
    void SendReadBlock();

    void Result(int code);
    void Line(const std::string& text);
    [[nodiscard]] bool Locked();

    void CmdUnlock(const std::vector<std::string>& args);
    void CmdEcho(const std::vector<std::string>& args);
    void CmdPrepareOrErase(const std::vector<std::string>& args, bool erase);
    void CmdBlankCheck(const std::vector<std::string>& args);
    void CmdWrite(const std::vector<std::string>& args);
    void CmdCopy(const std::vector<std::string>& args);
    void CmdRead(const std::vector<std::string>& args);
    void CmdGo(const std::vector<std::string>& args);
    void CmdCompare(const std::vector<std::string>& args);

    std::uint8_t* Memory(std::uint32_t address, std::uint32_t count);

    const TBoardConfig& config_;
    TBoardIo& io_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> ram_;

    TState state_ = TState::stUnsynced;
    std::string line_;
    bool overlong_ = false;
    bool lastWasCr_ = false;
    bool echo_ = true;
    bool unlocked_ = false;
    std::vector<bool> prepared_;

    // W: data still to come, and the block being received
    std::uint32_t transferAddress_ = 0;
    std::uint32_t transferRemaining_ = 0;
    std::vector<std::uint8_t> block_;
    std::size_t blockLines_ = 0;
    std::uint32_t blockNumber_ = 0;

    // R: the block last sent, kept for RESEND
    std::vector<std::uint8_t> readBlock_;
};

}  // namespace boardsim
