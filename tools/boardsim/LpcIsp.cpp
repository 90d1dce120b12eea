/*
 * Simulates a serial in-system-programming boot loader with a text protocol. Feed waits for '?',
 * answers "Synchronized", then expects the "Synchronized" line back and a crystal frequency before
 * it takes commands. Each CR- or LF-terminated line is routed by state_: command lines are split
 * into words and passed to Cmd* handlers that answer with a decimal return code, while W and R
 * switch into states where uuencoded data lines and one checksum per block travel until the
 * transfer count is used up. Flash and RAM are byte vectors. Sectors must be prepared with P
 * before E or C, and each successful erase or copy clears every preparation; E, C and G also need
 * the U unlock code.
 */
#include "tools/boardsim/LpcIsp.h"

#include <algorithm>
#include <sstream>

#include "tools/boardsim/Codec.h"
#include "tools/boardsim/UuCodec.h"

namespace boardsim {

namespace {

// Result sends these codes as decimal text; the values 11, 13 and 14 have no name here.
enum TReturnCode {
    rcSuccess = 0,
    rcInvalidCommand = 1,
    rcSrcAddrError = 2,
    rcDstAddrError = 3,
    rcSrcAddrNotMapped = 4,
    rcDstAddrNotMapped = 5,
    rcCountError = 6,
    rcInvalidSector = 7,
    rcSectorNotBlank = 8,
    rcSectorNotPrepared = 9,
    rcCompareError = 10,
    rcParamError = 12,
    rcCmdLocked = 15,
    rcInvalidCode = 16,
};

constexpr std::uint32_t SectorCount = 27;

// Sectors 0 to 7 are 4 KiB, 8 to 21 are 32 KiB, and 22 to 26 are 4 KiB again. So sector 8 starts
// at 0x8000, sector 9 at 0x10000, sector 22 at 0x78000 and sector 26 at 0x7C000. Neighbouring
// formulas agree at 8 and 22.
std::uint32_t SectorStart(std::uint32_t sector)
{
    if (sector <= 8)
        return sector * 0x1000;
    if (sector <= 22)
        return 0x8000 + (sector - 8) * 0x8000;
    return 0x78000 + (sector - 22) * 0x1000;
}

// Steps forward to the last sector whose start is at or below the address. For example, 0x10FFF
// gives sector 9, and anything past the last start gives sector 26.
std::uint32_t SectorOf(std::uint32_t address)
{
    std::uint32_t sector = 0;
    while (sector + 1 < SectorCount && SectorStart(sector + 1) <= address)
        ++sector;
    return sector;
}

std::vector<std::string> Split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Only plain decimal digits are accepted, at most ten of them, so stoull cannot throw. Signs, hex
// and overflow such as 4294967296 are rejected.
bool ToNumber(const std::string& text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 10
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long parsed = std::stoull(text);
    if (parsed > 0xFFFFFFFFULL)
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Parses args[1] to args[count]. Extra words are not rejected here; commands that care check
// args.size() themselves.
bool Numbers(const std::vector<std::string>& args, std::size_t count, std::vector<std::uint32_t>& values)
{
    if (args.size() < count + 1)
        return false;
    values.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (!ToNumber(args[i + 1], values[i]))
            return false;
    return true;
}

// A plain byte sum with no modulus is used as the block checksum, so 45 bytes of 0xFF sum to
// 11475.
std::uint32_t Sum(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t sum = 0;
    for (auto b : bytes)
        sum += b;
    return sum;
}

}  // namespace

// Flash starts erased at 0xFF, RAM starts zeroed, and no sector is prepared.
TLpcIsp::TLpcIsp(const TBoardConfig& config, TBoardIo& io)
    : config_(config), io_(io), flash_(FlashSize, 0xFF), ram_(RamSize, 0), prepared_(SectorCount, false)
{
}

// Resets the protocol state, echo, lock and preparations, but keeps flash and RAM contents.
// blockNumber_ is not reset here.
void TLpcIsp::Enter()
{
    state_ = TState::stUnsynced;
    line_.clear();
    overlong_ = false;
    lastWasCr_ = false;
    echo_ = true;
    unlocked_ = false;
    prepared_.assign(SectorCount, false);
}

void TLpcIsp::Feed(char c)
{
    // Before synchronisation, every byte except '?' is dropped with no echo.
    if (state_ == TState::stUnsynced) {
        if (c == '?') {
            io_.Log("lpc: synchronising");
            io_.Send("Synchronized\r\n");
            state_ = TState::stSyncLine;
        }
        return;
    }
    // Every byte after synchronisation is echoed before the line is handled, terminators and data
    // lines included, so the echo always precedes the answer.
    if (echo_)
        io_.Send(std::string(1, c));
    if (c == '\r' || c == '\n') {
        // A CR LF pair ends one line; an LF is swallowed only right after a CR.
        const bool lineFeedOfCrLf = c == '\n' && lastWasCr_;
        lastWasCr_ = c == '\r';
        if (lineFeedOfCrLf)
            return;
        const std::string line = std::move(line_);
        line_.clear();
        if (overlong_) {
            overlong_ = false;
            io_.Log("lpc: line longer than " + std::to_string(MaxLine) + " characters");
            // Overlong lines get code 1 only in command state. During synchronisation, frequency
            // or data transfer, they are only logged.
            if (state_ == TState::stCommand)
                Result(rcInvalidCommand);
            return;
        }
        OnLine(line);
        return;
    }
    lastWasCr_ = false;
    if (line_.size() >= MaxLine)
        overlong_ = true;
    else
        line_ += c;
}

void TLpcIsp::OnLine(const std::string& line)
{
    switch (state_) {
    case TState::stSyncLine:
        // The match is exact; anything else falls back to waiting for '?'.
        if (line == "Synchronized") {
            Line("OK");
            state_ = TState::stFrequency;
        } else {
            io_.Log("lpc: expected Synchronized, got " + Printable(line) + "; waiting for '?' again");
            state_ = TState::stUnsynced;
        }
        return;
    case TState::stFrequency: {
        std::uint32_t kHz = 0;
        // Any decimal number is taken as the frequency. A bad line keeps the state, so the host
        // can send the frequency again.
        if (ToNumber(line, kHz)) {
            io_.Log("lpc: crystal " + line + " kHz");
            Line("OK");
            state_ = TState::stCommand;
        } else {
            io_.Log("lpc: not a crystal frequency: " + Printable(line));
        }
        return;
    }
    case TState::stCommand:
        if (!line.empty())
            Command(line);
        return;
    case TState::stWriteData:
        // A block ends after LinesPerBlock data lines, or once it holds at least the bytes still
        // due. The next line is then its checksum.
        if (blockLines_ < LinesPerBlock && block_.size() < transferRemaining_)
            WriteDataLine(line);
        else
            WriteChecksumLine(line);
        return;
    case TState::stReadAck: ReadAck(line); return;
    case TState::stUnsynced: return;
    }
}

void TLpcIsp::Result(int code)
{
    Line(std::to_string(code));
}

void TLpcIsp::Line(const std::string& text)
{
    io_.Send(text + "\r\n");
}

bool TLpcIsp::Locked()
{
    if (unlocked_)
        return false;
    io_.Log("lpc: command locked; unlock with U " + std::to_string(UnlockCode));
    Result(rcCmdLocked);
    return true;
}

std::uint8_t* TLpcIsp::Memory(std::uint32_t address, std::uint32_t count)
{
    // A pointer comes back only when the whole range fits inside flash or inside RAM. The
    // subtraction forms keep address plus count from overflowing.
    if (address < FlashSize && count <= FlashSize - address)
        return flash_.data() + address;
    if (address >= RamBase && address - RamBase < RamSize && count <= RamSize - (address - RamBase))
        return ram_.data() + (address - RamBase);
    return nullptr;
}

void TLpcIsp::Command(const std::string& line)
{
    const auto args = Split(line);
    io_.Log("lpc: command " + Printable(line));
    if (args.empty())
        return;
    const std::string& name = args.front();
    if (name == "U")
        CmdUnlock(args);
    else if (name == "A")
        CmdEcho(args);
    else if (name == "J") {
        Result(rcSuccess);
        Line(std::to_string(config_.LpcPartId));
    } else if (name == "K") {
        // minor (byte 0) first, then major (byte 1)
        Result(rcSuccess);
        Line(std::to_string(config_.LpcBootMinor));
        Line(std::to_string(config_.LpcBootMajor));
    } else if (name == "B")
        Result(args.size() == 3 ? rcSuccess : rcParamError);
    else if (name == "P" || name == "E")
        CmdPrepareOrErase(args, name == "E");
    else if (name == "I")
        CmdBlankCheck(args);
    else if (name == "W")
        CmdWrite(args);
    else if (name == "C")
        CmdCopy(args);
    else if (name == "R")
        CmdRead(args);
    else if (name == "G")
        CmdGo(args);
    else if (name == "M")
        CmdCompare(args);
    else
        Result(rcInvalidCommand);
}

void TLpcIsp::CmdUnlock(const std::vector<std::string>& args)
{
    std::uint32_t code = 0;
    if (args.size() != 2 || !ToNumber(args[1], code)) {
        Result(rcParamError);
    } else if (code != UnlockCode) {
        io_.Log("lpc: wrong unlock code " + args[1]);
        Result(rcInvalidCode);
    } else {
        unlocked_ = true;
        Result(rcSuccess);
    }
}

void TLpcIsp::CmdEcho(const std::vector<std::string>& args)
{
    if (args.size() != 2 || (args[1] != "0" && args[1] != "1")) {
        Result(rcParamError);
        return;
    }
    echo_ = args[1] == "1";
    Result(rcSuccess);
}

void TLpcIsp::CmdPrepareOrErase(const std::vector<std::string>& args, bool erase)
{
    std::vector<std::uint32_t> v;
    if (!Numbers(args, 2, v))
        return Result(rcParamError);
    // The range must be ascending and within sectors 0 to 26, so "P 3 1" or "P 0 27" gives code 7.
    // P itself needs no unlock.
    if (v[0] > v[1] || v[1] >= SectorCount)
        return Result(rcInvalidSector);
    if (!erase) {
        for (std::uint32_t s = v[0]; s <= v[1]; ++s)
            prepared_[s] = true;
        return Result(rcSuccess);
    }
    if (Locked())
        return;
    for (std::uint32_t s = v[0]; s <= v[1]; ++s)
        if (!prepared_[s])
            return Result(rcSectorNotPrepared);
    const std::uint32_t end = v[1] + 1 < SectorCount ? SectorStart(v[1] + 1) : FlashSize;
    std::fill(flash_.begin() + SectorStart(v[0]), flash_.begin() + end, 0xFF);
    // Clearing all preparations means each later E or C needs a new P.
    prepared_.assign(SectorCount, false);
    io_.Log("lpc: erased sectors " + args[1] + " to " + args[2]);
    Result(rcSuccess);
}

void TLpcIsp::CmdBlankCheck(const std::vector<std::string>& args)
{
    std::vector<std::uint32_t> v;
    if (!Numbers(args, 2, v))
        return Result(rcParamError);
    if (v[0] > v[1] || v[1] >= SectorCount)
        return Result(rcInvalidSector);
    const std::uint32_t end = v[1] + 1 < SectorCount ? SectorStart(v[1] + 1) : FlashSize;
    // Scans four bytes at a time and reports the address of the first non-blank word and its value
    // read little-endian.
    for (std::uint32_t a = SectorStart(v[0]); a < end; a += 4) {
        if (flash_[a] != 0xFF || flash_[a + 1] != 0xFF || flash_[a + 2] != 0xFF || flash_[a + 3] != 0xFF) {
            Result(rcSectorNotBlank);
            Line(std::to_string(a));
            Line(std::to_string(flash_[a] | flash_[a + 1] << 8 | flash_[a + 2] << 16
                                | static_cast<std::uint32_t>(flash_[a + 3]) << 24));
            return;
        }
    }
    Result(rcSuccess);
}

void TLpcIsp::CmdWrite(const std::vector<std::string>& args)
{
    std::vector<std::uint32_t> v;
    if (!Numbers(args, 2, v))
        return Result(rcParamError);
    if (v[0] % 4 != 0)
        return Result(rcDstAddrError);
    if (v[1] % 4 != 0)
        return Result(rcCountError);
    // W only targets RAM, and the whole range must lie in it. A count of 0 answers success and
    // stays in command state.
    if (v[0] < RamBase || v[0] - RamBase >= RamSize || v[1] > RamSize - (v[0] - RamBase))
        return Result(rcDstAddrNotMapped);
    Result(rcSuccess);
    transferAddress_ = v[0];
    transferRemaining_ = v[1];
    block_.clear();
    blockLines_ = 0;
    if (transferRemaining_ != 0)
        state_ = TState::stWriteData;
}

void TLpcIsp::WriteDataLine(const std::string& line)
{
    std::vector<std::uint8_t> bytes;
    if (!UuDecodeLine(line, bytes))
        io_.Log("lpc: malformed data line " + Printable(line));
    block_.insert(block_.end(), bytes.begin(), bytes.end());
    ++blockLines_;
}

void TLpcIsp::WriteChecksumLine(const std::string& line)
{
    // Checksum lines are counted, resent blocks included, so a block sent twice gets two numbers
    // in ResendBlocks.
    ++blockNumber_;
    std::uint32_t expected = 0;
    const bool isNumber = ToNumber(line, expected);
    const bool forced = config_.ResendBlocks.count(blockNumber_) != 0;
    // On a mismatch or a forced resend, only this block is discarded, and transferAddress_ does
    // not move.
    if (forced || !isNumber || expected != Sum(block_)) {
        io_.Log(forced ? "fault injection: RESEND for block " + std::to_string(blockNumber_)
                       : "lpc: block checksum " + Printable(line) + " does not match " + std::to_string(Sum(block_)));
        block_.clear();
        blockLines_ = 0;
        Line("RESEND");
        return;
    }
    // Bytes beyond what the transfer still needs are dropped.
    const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(block_.size()), transferRemaining_);
    std::copy_n(block_.begin(), count, ram_.begin() + (transferAddress_ - RamBase));
    transferAddress_ += count;
    transferRemaining_ -= count;
    block_.clear();
    blockLines_ = 0;
    Line("OK");
    if (transferRemaining_ == 0)
        state_ = TState::stCommand;
}

void TLpcIsp::CmdCopy(const std::vector<std::string>& args)
{
    std::vector<std::uint32_t> v;
    if (!Numbers(args, 3, v))
        return Result(rcParamError);
    if (Locked())
        return;
    const std::uint32_t flash = v[0], ram = v[1], count = v[2];
    // These checks run in a fixed order, which decides the code returned when several are wrong.
    if (flash % 256 != 0)
        return Result(rcDstAddrError);
    if (ram % 4 != 0)
        return Result(rcSrcAddrError);
    if (count != 256 && count != 512 && count != 1024 && count != 4096)
        return Result(rcCountError);
    if (flash >= FlashSize || count > FlashSize - flash)
        return Result(rcDstAddrNotMapped);
    if (ram < RamBase || ram - RamBase >= RamSize || count > RamSize - (ram - RamBase))
        return Result(rcSrcAddrNotMapped);
    // Every sector the range touches must be prepared; 512 bytes to 0x7F00 touches sectors 7 and
    // 8.
    for (std::uint32_t s = SectorOf(flash); s <= SectorOf(flash + count - 1); ++s)
        if (!prepared_[s])
            return Result(rcSectorNotPrepared);
    // Programming flash can only clear bits; an unerased sector keeps its zeros.
    for (std::uint32_t i = 0; i < count; ++i)
        flash_[flash + i] &= ram_[ram - RamBase + i];
    prepared_.assign(SectorCount, false);
    io_.Log("lpc: copied " + std::to_string(count) + " bytes to flash at " + std::to_string(flash));
    Result(rcSuccess);
}

void TLpcIsp::CmdRead(const std::vector<std::string>& args)
{
    std::vector<std::uint32_t> v;
    if (!Numbers(args, 2, v))
        return Result(rcParamError);
    if (v[0] % 4 != 0)
        return Result(rcSrcAddrError);
    if (v[1] % 4 != 0)
        return Result(rcCountError);
    // R may read flash or RAM. The whole range is checked once here, so later blocks use Memory
    // without a null check.
    if (Memory(v[0], v[1]) == nullptr)
        return Result(rcSrcAddrNotMapped);
    Result(rcSuccess);
    transferAddress_ = v[0];
    transferRemaining_ = v[1];
    SendReadBlock();
}

void TLpcIsp::SendReadBlock()
{
    if (transferRemaining_ == 0) {
        state_ = TState::stCommand;
        return;
    }
    // A block holds at most LinesPerBlock times BytesPerLine bytes; the last block, and its last
    // line, may be shorter.
    const std::uint32_t count = std::min<std::uint32_t>(transferRemaining_, LinesPerBlock * BytesPerLine);
    const std::uint8_t* source = Memory(transferAddress_, count);
    readBlock_.assign(source, source + count);
    for (std::size_t i = 0; i < count; i += BytesPerLine)
        Line(UuEncodeLine(readBlock_.data() + i, std::min<std::size_t>(BytesPerLine, count - i)));
    Line(std::to_string(Sum(readBlock_)));
    state_ = TState::stReadAck;
}

void TLpcIsp::ReadAck(const std::string& line)
{
    // RESEND repeats the saved block without re-reading memory.
    if (line == "RESEND") {
        io_.Log("lpc: host asked to resend a read block");
        const std::uint32_t count = static_cast<std::uint32_t>(readBlock_.size());
        for (std::size_t i = 0; i < count; i += BytesPerLine)
            Line(UuEncodeLine(readBlock_.data() + i, std::min<std::size_t>(BytesPerLine, count - i)));
        Line(std::to_string(Sum(readBlock_)));
        return;
    }
    // Any reply other than RESEND is taken as OK after a log, and the transfer advances.
    if (line != "OK")
        io_.Log("lpc: expected OK or RESEND after a read block, got " + Printable(line));
    transferAddress_ += static_cast<std::uint32_t>(readBlock_.size());
    transferRemaining_ -= static_cast<std::uint32_t>(readBlock_.size());
    SendReadBlock();
}

void TLpcIsp::CmdGo(const std::vector<std::string>& args)
{
    std::vector<std::uint32_t> v;
    // G needs exactly an address and the mode letter T or A. The address is not checked against
    // memory.
    if (!Numbers(args, 1, v) || args.size() != 3 || (args[2] != "T" && args[2] != "A"))
        return Result(rcParamError);
    if (Locked())
        return;
    Result(rcSuccess);
    io_.Log("lpc: go to " + args[1] + "; the application starts");
    io_.SwitchMode(TBoardMode::bmApplication);
}

void TLpcIsp::CmdCompare(const std::vector<std::string>& args)
{
    std::vector<std::uint32_t> v;
    if (!Numbers(args, 3, v))
        return Result(rcParamError);
    // Either range may be in flash or in RAM. If either is unmapped the answer is code 4, and a
    // mismatch reports the address from the first argument.
    const std::uint8_t* a = Memory(v[0], v[2]);
    const std::uint8_t* b = Memory(v[1], v[2]);
    if (a == nullptr || b == nullptr)
        return Result(rcSrcAddrNotMapped);
    for (std::uint32_t i = 0; i < v[2]; ++i) {
        if (a[i] != b[i]) {
            Result(rcCompareError);
            Line(std::to_string(v[0] + i));
            return;
        }
    }
    Result(rcSuccess);
}

}  // namespace boardsim
