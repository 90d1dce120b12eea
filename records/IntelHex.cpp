#include "records/IntelHex.h"

#include "records/LineTable.h"
#include "records/UtilsConvert.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Record layout, 0-based character offsets: ':' then count (2 digits), address (4), type (2),
// data (2 per byte), checksum (2).
constexpr std::size_t kCountPos = 1;
constexpr std::size_t kAddressPos = 3;
constexpr std::size_t kTypePos = 7;
constexpr std::size_t kDataPos = 9;
constexpr std::size_t kMinRecordLength = kDataPos + 2;

// Intel HEX record types understood by HexImageChecksum.
constexpr std::uint8_t kIhexData = 0x00;
constexpr std::uint8_t kIhexEndOfFile = 0x01;
constexpr std::uint8_t kIhexExtendedSegment = 0x02;
constexpr std::uint8_t kIhexExtendedLinear = 0x04;

char CharAt(std::string_view text, std::size_t pos)
{
    return pos < text.size() ? text[pos] : '\0';
}

// Two characters as one byte, each digit taken on its own so a bad one counts as 0.
std::uint8_t LenientByteAt(std::string_view text, std::size_t pos)
{
    return static_cast<std::uint8_t>(HexDigitValue(CharAt(text, pos)) * 16 + HexDigitValue(CharAt(text, pos + 1)));
}

std::size_t ChecksumPos(std::size_t count)
{
    return kDataPos + 2 * count;
}

bool AllHexDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::uint8_t ByteAt(std::string_view text, std::size_t pos)
{
    return static_cast<std::uint8_t>(HexDigitValue(text[pos]) * 16 + HexDigitValue(text[pos + 1]));
}

std::string Hex(unsigned value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return buffer;
}

std::uint16_t SumBytes(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t sum = 0;
    for (const std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint16_t>(sum);
}

// Writes a data record's bytes into the summed window. Offsets are taken modulo 2^32 like the
// addresses themselves, so a byte below the base lands far beyond the window and is dropped.
void WriteData(const HexRecord& record, std::uint32_t extended, std::uint32_t baseAddress,
               std::vector<std::uint8_t>& window)
{
    for (std::uint32_t i = 0; i < record.Count; ++i) {
        const std::uint32_t offset = record.Address + extended + i - baseAddress;
        if (offset < window.size())
            window[offset] = record.Data[i];
    }
}

}  // namespace

std::string BuildRecord(std::uint8_t recType, std::uint16_t address, std::string_view dataHex)
{
    std::string record = ":" + Hex(static_cast<unsigned>(dataHex.size() / 2), 2) + Hex(address, 4) + Hex(recType, 2);
    record += dataHex;
    return record + Hex(RecordChecksum(record), 2);
}

std::uint8_t RecordChecksum(std::string_view text)
{
    const std::size_t count = LenientByteAt(text, kCountPos);
    unsigned sum = 0;
    for (std::size_t i = 0; i < count + 4; ++i)
        sum += LenientByteAt(text, kCountPos + 2 * i);
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

bool IsRecordChecksumValid(std::string_view text)
{
    const std::size_t pos = ChecksumPos(LenientByteAt(text, kCountPos));
    if (text.size() < pos + 2 || !AllHexDigits(text.substr(pos, 2)))
        return false;
    return ByteAt(text, pos) == RecordChecksum(text);
}

bool ParseRecord(std::string_view text, HexRecord& record)
{
    if (text.size() < kMinRecordLength || !AllHexDigits(text.substr(kCountPos, 2)))
        return false;
    const std::size_t count = ByteAt(text, kCountPos);
    const std::size_t end = ChecksumPos(count) + 2;
    if (count > kMaxReceivedDataBytes || text.size() < end)
        return false;
    if (!AllHexDigits(text.substr(kCountPos, end - kCountPos)))
        return false;
    // Whatever follows the checksum (a line end, padding, noise) is not part of the record.
    if (!IsRecordChecksumValid(text))
        return false;

    record.Address = static_cast<std::uint16_t>(ByteAt(text, kAddressPos) * 256 + ByteAt(text, kAddressPos + 2));
    record.RecType = ByteAt(text, kTypePos);
    record.Count = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        record.Data[i] = ByteAt(text, kDataPos + 2 * i);
    return true;
}

std::string RecordDataToHex(const HexRecord& record)
{
    return BytesToHex(record.Data, record.Count);
}

std::uint16_t ReadWordBE(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    const auto byteAt = [&](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0; };
    return static_cast<std::uint16_t>(byteAt(offset) * 256 + byteAt(offset + 1));
}

namespace {

}  // namespace

std::string RecordFault(std::string_view line)
{
    if (line.size() < kMinRecordLength)
        return "is too short to be a record";
    if (!AllHexDigits(line.substr(kCountPos, 2)))
        return "holds a character that is not a hexadecimal digit";
    const std::size_t count = ByteAt(line, kCountPos);
    const std::size_t end = ChecksumPos(count) + 2;
    if (count > kMaxReceivedDataBytes)
        return "announces more than " + std::to_string(kMaxReceivedDataBytes) + " data bytes";
    if (line.size() < end || (end < line.size() && IsHexDigit(line[end])))
        return "does not hold as many data bytes as its count says";
    if (!AllHexDigits(line.substr(kCountPos, end - kCountPos)))
        return "holds a character that is not a hexadecimal digit";
    return "has a wrong checksum";
}

namespace {

std::string UnsupportedTypeFault(std::uint8_t recType)
{
    std::string fault = "holds record type " + Hex(recType, 2);
    if (recType == 0x03)
        fault += " (start segment address)";
    else if (recType == 0x05)
        fault += " (start linear address)";
    return fault + ", which the image sum does not take";
}

// Reads the lines as a memory image up to the end-of-file record, handing every data record
// with the extended address in force to onData. Stops at the first line it cannot take.
template <typename TLines>
std::optional<THexImageFault> ReadImage(const TLines& lines,
                                        const std::function<void(const HexRecord&, std::uint32_t)>& onData)
{
    HexRecord record;
    std::uint32_t extended = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!ParseRecord(lines[i], record))
            return THexImageFault{i + 1, RecordFault(lines[i])};
        switch (record.RecType) {
        case kIhexData: onData(record, extended); break;
        case kIhexEndOfFile: return std::nullopt;
        case kIhexExtendedSegment: extended = static_cast<std::uint32_t>(ReadWordBE(record.Data)) << 4; break;
        case kIhexExtendedLinear: extended = static_cast<std::uint32_t>(ReadWordBE(record.Data)) << 16; break;
        default: return THexImageFault{i + 1, UnsupportedTypeFault(record.RecType)};
        }
    }
    return std::nullopt;
}

template <typename TLines>
std::uint16_t ImageChecksum(const TLines& lines, std::uint32_t imageSize, std::uint32_t baseAddress,
                            std::uint32_t byteCount)
{
    if (byteCount > imageSize)
        return 0;
    // Only the summed part of the image matters; bytes beyond it are never read.
    std::vector<std::uint8_t> window(byteCount, 0xFF);
    const auto write = [&](const HexRecord& record, std::uint32_t extended) {
        WriteData(record, extended, baseAddress, window);
    };
    if (ReadImage(lines, write))
        return 0;
    return SumBytes(window);
}

}  // namespace

std::uint16_t HexImageChecksum(const std::vector<std::string>& lines, std::uint32_t imageSize,
                               std::uint32_t baseAddress, std::uint32_t byteCount)
{
    return ImageChecksum(lines, imageSize, baseAddress, byteCount);
}

std::uint16_t HexImageChecksum(const TLineTable& lines, std::uint32_t imageSize, std::uint32_t baseAddress,
                               std::uint32_t byteCount)
{
    return ImageChecksum(lines, imageSize, baseAddress, byteCount);
}

std::optional<THexImageFault> FindHexImageFault(const std::vector<std::string>& lines)
{
    return ReadImage(lines, [](const HexRecord&, std::uint32_t) {});
}

std::optional<THexImageFault> FindHexImageFault(const TLineTable& lines)
{
    return ReadImage(lines, [](const HexRecord&, std::uint32_t) {});
}
