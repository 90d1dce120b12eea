/*
 * Simulates a board's record-based loader. Feed takes bytes one at a time, first running the
 * '%'/'.' hand-shake, then collecting CR- or LF-terminated lines that EndLine decodes into
 * records. HandleRecord routes each record by type: types up to 0F are Intel HEX lines stored into
 * the memory chosen by the last transfer start, JTAG types go to the chain, and everything else is
 * a command. Every answer passes through Reply, where fault injection can drop it or prefix noise,
 * while Accept, Refuse and Error log and count outcomes. The transfer target, the extended address
 * and the refusal streak carry state from a transfer start to the image lines that follow it.
 */
#include "tools/boardsim/Loader.h"

#include <algorithm>

namespace boardsim {

namespace {

constexpr std::uint8_t RtLoaderReady = 0x11;
constexpr std::uint8_t RtRefused = 0x12;
constexpr std::uint8_t RtError = 0x13;
constexpr std::uint8_t RtAccepted = 0x14;
constexpr std::uint8_t RtProgressMax = 0x24;
constexpr std::uint8_t RtProgressPosition = 0x25;

// Splits a 16-bit value into two bytes, high byte first, so 0x1234 gives {0x12, 0x34}.
std::vector<std::uint8_t> WordBE(std::uint16_t value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace

TLoader::TLoader(const TBoardConfig& config, TBoardIo& io, TFaults& faults)
    : config_(config), io_(io), faults_(faults), jtag_(config.JtagIdcode), deviceType_(config.DeviceType),
      bootChecksum_(config.BootChecksum), productVersion_(config.ProductVersion), idNumber_(config.IdNumber)
{
}

// Resets only the line assembler and any partial hand-shake; counters, both memories and the
// transfer state survive, so re-entering keeps earlier images. Passing true skips the hand-shake.
void TLoader::Enter(bool handshakeDone)
{
    handshakeDone_ = handshakeDone;
    sawPercent_ = false;
    line_.clear();
    overlong_ = false;
    lastWasCr_ = false;
}

// '%' is echoed as '.', and a '.' counts only after a '%'. Other bytes are logged and dropped
// without clearing sawPercent_, so '%', 'x', '.' still completes the hand-shake.
void TLoader::FeedHandshake(char c)
{
    if (c == '%') {
        sawPercent_ = true;
        io_.Send(".");
    } else if (c == '.' && sawPercent_) {
        handshakeDone_ = true;
        sawPercent_ = false;
        io_.Log("loader: hand-shake done");
        // The ready record is sent directly, not through Reply, so fault injection can neither
        // drop it nor add noise to it.
        io_.Send(EncodeRecord(RtLoaderReady) + "\r");
    } else {
        io_.Log("loader: waiting for '%', ignored " + Printable(std::string(1, c)));
    }
}

void TLoader::Feed(char c)
{
    if (!handshakeDone_) {
        FeedHandshake(c);
        return;
    }
    if (c == '\r' || c == '\n') {
        // A CR LF pair ends one line, not two, because the LF is swallowed only right after a CR.
        // A lone LF, or LF LF, ends a line each time, and that can be an empty line, which EndLine
        // refuses.
        const bool lineFeedOfCrLf = c == '\n' && lastWasCr_;
        lastWasCr_ = c == '\r';
        if (!lineFeedOfCrLf)
            EndLine();
        return;
    }
    lastWasCr_ = false;
    // Between records the loader still answers a new hand-shake.
    if (line_.empty() && !overlong_ && (c == '%' || (c == '.' && sawPercent_))) {
        FeedHandshake(c);
        return;
    }
    // Past MaxLine characters the rest is discarded and the line is marked, so the whole line is
    // refused at its terminator instead of being cut short and decoded.
    if (line_.size() >= MaxLine)
        overlong_ = true;
    else
        line_ += c;
}

void TLoader::EndLine()
{
    const std::string line = std::move(line_);
    line_.clear();
    const bool overlong = overlong_;
    overlong_ = false;
    sawPercent_ = false;
    // Every terminated line counts, including empty, overlong and undecodable ones. With
    // CloseAfterRecords of 3, the third line closes the link and gets no reply.
    ++records_;
    io_.Log("loader: line " + Printable(line));
    if (config_.CloseAfterRecords != 0 && records_ == config_.CloseAfterRecords) {
        io_.Log("fault injection: closing the link after " + std::to_string(records_) + " records");
        io_.CloseLink();
        return;
    }
    if (overlong) {
        Refuse("line longer than " + std::to_string(MaxLine) + " characters");
        return;
    }
    if (line.empty()) {
        Refuse("empty line");
        return;
    }
    TRecord record;
    std::string why;
    if (!DecodeRecord(line, record, why)) {
        Refuse(why);
        return;
    }
    HandleRecord(record);
}

void TLoader::HandleRecord(const TRecord& record)
{
    if (record.Type <= 0x0F)
        HandleImageRecord(record);
    else if (TJtagChain::IsJtagType(record.Type))
        HandleJtag(record);
    else
        HandleCommand(record);
}

void TLoader::HandleImageRecord(const TRecord& record)
{
    // Image lines need a prior transfer start (type 18 or 1D). After an end-of-file record clears
    // transfer_, further lines are refused.
    if (!transfer_) {
        Refuse("Intel HEX record outside a transfer");
        return;
    }
    // The fault checks run before anything is stored, so a refused or errored line leaves memory
    // and the extended address untouched and can be resent.
    if (RefuseAgain()) {
        Refuse("fault injection: refusal " + std::to_string(refusedInARow_) + " of this line");
        return;
    }
    if (faults_.RefuseLine()) {
        Refuse("fault injection: line refused");
        return;
    }
    if (faults_.ErrorLine()) {
        Error("fault injection: error reply");
        return;
    }
    // This runs after the fault checks, so a first line refused by fault injection does not yet
    // erase the target.
    if (eraseTarget_) {
        target_->Clear();
        eraseTarget_ = false;
    }
    std::string why;
    if (!StoreImageRecord(record, why)) {
        Error(why);
        return;
    }
    // The end-of-file line also counts as accepted, so it too can trigger a progress report. The
    // report goes out before the acceptance.
    ++linesAccepted_;
    ReportProgress();
    Accept();
}

bool TLoader::StoreImageRecord(const TRecord& record, std::string& why)
{
    switch (record.Type) {
    case 0x00:
        for (std::size_t i = 0; i < record.Data.size(); ++i) {
            // If a write fails part-way, the bytes already stored from this line stay, and the
            // line is answered with an error.
            const std::uint32_t address = record.Address + extendedAddress_ + static_cast<std::uint32_t>(i);
            if (!target_->Write(address, record.Data[i])) {
                why = "image memory full at address " + std::to_string(address);
                return false;
            }
        }
        return true;
    case 0x01:
        transfer_ = false;
        io_.Log("loader: end of image");
        return true;
    case 0x02:
    case 0x04:
        if (record.Data.size() != 2) {
            why = "extended address record without two data bytes";
            return false;
        }
        // Type 02 shifts the word by 4 bits and type 04 by 16, so data 12 34 gives a base of
        // 0x12340 or 0x12340000.
        extendedAddress_ = static_cast<std::uint32_t>(record.Data[0] << 8 | record.Data[1])
            << (record.Type == 0x02 ? 4 : 16);
        return true;
    case 0x03:
    case 0x05: return true;  // start addresses mean nothing to the loader
    default: why = "unsupported Intel HEX record type " + HexByte(record.Type); return false;
    }
}

void TLoader::ReportProgress()
{
    if (config_.ProgressEvery != 0 && linesAccepted_ % config_.ProgressEvery == 0)
        AnswerWord(RtProgressPosition,
                   static_cast<std::uint16_t>(std::min<std::uint32_t>(linesAccepted_, config_.ProgressMax)));
}

void TLoader::StartTransfer(std::uint8_t type)
{
    // Type 18 selects extension RAM; the other caller, type 1D, selects application flash.
    target_ = type == 0x18 ? &extensionRam_ : &applicationFlash_;
    eraseTarget_ = true;
    transfer_ = true;
    extendedAddress_ = 0;
    linesAccepted_ = 0;
    io_.Log("loader: transfer started by type " + HexByte(type));
    Accept();
    if (config_.ProgressEvery != 0)
        AnswerWord(RtProgressMax, config_.ProgressMax);
}

bool TLoader::RefuseAgain()
{
    // With RefuseEach n, each line is refused n times and accepted on try n+1, and then the streak
    // restarts. A value of 0 refuses nothing. The counter is shared by image lines and the
    // checksum request.
    if (refusedInARow_ < config_.RefuseEach) {
        ++refusedInARow_;
        return true;
    }
    refusedInARow_ = 0;
    return false;
}

void TLoader::ReadOrWriteWord(const TRecord& record, std::uint16_t& value)
{
    // With no data, the value is read back as a two-byte answer of the same type. One byte sets
    // the value to that byte, and two bytes set it big-endian, so 12 34 gives 0x1234.
    if (record.Data.empty()) {
        AnswerWord(record.Type, value);
    } else if (record.Data.size() <= 2) {
        value = record.Data.size() == 2 ? static_cast<std::uint16_t>(record.Data[0] << 8 | record.Data[1])
                                        : record.Data[0];
        Accept();
    } else {
        Refuse("a 16-bit value of " + std::to_string(record.Data.size()) + " bytes");
    }
}

void TLoader::HandleCommand(const TRecord& record)
{
    // Only command types are checked here, since image and JTAG types have already gone to their
    // own handlers.
    if (config_.RefusedTypes.count(record.Type) != 0) {
        Refuse("type " + HexByte(record.Type) + " refused by configuration");
        return;
    }
    switch (record.Type) {
    // Type 10 gets no reply at all, not even an acceptance.
    case 0x10: io_.Log("loader: type 10 needs no answer"); return;
    case 0x15: return ReadOrWriteWord(record, deviceType_);
    case 0x16: {
        // The answer is the configured device id followed by the JTAG IDCODE, lowest byte first,
        // so 0x12345678 appends 78 56 34 12.
        std::vector<std::uint8_t> identifier = config_.DeviceId;
        for (int shift = 0; shift < 32; shift += 8)
            identifier.push_back(static_cast<std::uint8_t>(config_.JtagIdcode >> shift));
        return Answer(record.Type, identifier);
    }
    case 0x17: return ReadOrWriteWord(record, bootChecksum_);
    case 0x18:
    case 0x1D: return StartTransfer(record.Type);
    case 0x19:
        if (RefuseAgain())
            return Refuse("fault injection: refusal " + std::to_string(refusedInARow_) + " of the checksum request");
        // WrongImageChecksum adds one, and the 16-bit cast wraps 0xFFFF to 0.
        return AnswerWord(record.Type,
                          static_cast<std::uint16_t>(ImageChecksum() + (config_.WrongImageChecksum ? 1 : 0)));
    case 0x1A: return ReadOrWriteWord(record, productVersion_);
    case 0x1B:
    case 0x1C:
        if (record.Data.size() != 1)
            return Refuse("type " + HexByte(record.Type) + " needs one data byte");
        lastByteSetting_ = record.Data[0];
        return Accept();
    case 0x22: return ReadOrWriteWord(record, idNumber_);
    case 0x26: return Answer(record.Type, {config_.Revision});
    case 0x27: return StartApplication();
    case 0x28: io_.Log("loader: boot extension started"); return Accept();
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x21:
    case 0x23:
    case 0x7F: return Accept();
    default: return Refuse("unknown command type " + HexByte(record.Type));
    }
}

// Gb: the loader accepts, then hands the board to its application, which answers the link's
// normal mode from the next byte on.
void TLoader::StartApplication()
{
    // The acceptance is sent before the mode switch, so it still leaves in the loader's reply
    // format.
    Accept();
    transfer_ = false;
    io_.Log("loader: starting the application");
    io_.SwitchMode(TBoardMode::bmApplication);
}

void TLoader::HandleJtag(const TRecord& record)
{
    std::vector<std::uint8_t> captured;
    std::string why;
    if (!jtag_.Execute(record, captured, why))
        return Refuse(why);
    // JTAG types with bit 4 set answer with the captured bits; the others only get an acceptance.
    if ((record.Type & 0x10) != 0)
        return Answer(record.Type, captured);
    Accept();
}

void TLoader::Reply(const std::string& text)
{
    // The loader's state has already changed by the time a reply is dropped, so the tool sees a
    // timeout for a line that took effect.
    if (faults_.DropReply()) {
        io_.Log("fault injection: dropped reply " + text);
        return;
    }
    io_.Send(faults_.Noise() + text + "\r");
}

void TLoader::Answer(std::uint8_t type, const std::vector<std::uint8_t>& data)
{
    Reply(EncodeRecord(type, 0, data));
}

void TLoader::AnswerWord(std::uint8_t type, std::uint16_t value)
{
    Answer(type, WordBE(value));
}

void TLoader::Accept()
{
    // AckLines switches both Accept and Refuse to the short ".1" and ".0" forms; Error always
    // sends record type 13.
    Reply(config_.AckLines ? ".1" : EncodeRecord(RtAccepted));
}

void TLoader::Refuse(const std::string& why)
{
    ++refused_;
    io_.Log("loader: refused: " + why);
    Reply(config_.AckLines ? ".0" : EncodeRecord(RtRefused));
}

void TLoader::Error(const std::string& why)
{
    ++errors_;
    io_.Log("loader: error reply: " + why);
    Reply(EncodeRecord(RtError));
}

}  // namespace boardsim
