#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TLineTable;

// One decoded text record. Only the first Count bytes of Data are meaningful; a parse writes
// only those, so the rest keep what an earlier record left there.
struct HexRecord {
    std::uint16_t Address = 0;
    std::array<std::uint8_t, 255> Data{};
    std::uint8_t Count = 0;
    std::uint8_t RecType = 0;
};

// A received record may carry at most this many data bytes: count + 4 must fit in one byte.
inline constexpr std::size_t kMaxReceivedDataBytes = 251;

// ":" + count + address + type + dataHex + checksum, without terminator. dataHex is already
// written as hex digits; an odd trailing digit is copied but not counted.
std::string BuildRecord(std::uint8_t recType, std::uint16_t address, std::string_view dataHex);

// The checksum byte of the record held in text: the two's complement of the sum of count,
// address, type and data bytes. Characters that are missing or not hex digits count as 0.
std::uint8_t RecordChecksum(std::string_view text);

// Whether the two digits after the data are the record's checksum.
[[nodiscard]] bool IsRecordChecksumValid(std::string_view text);

// Decodes one record line (terminator optional). Fails, leaving record untouched, when the
// line is too short, holds a character that is not a hex digit, has more digits than its
// count promises, more than kMaxReceivedDataBytes data bytes, or a wrong checksum. The first
// character is not checked for ':'.
[[nodiscard]] bool ParseRecord(std::string_view text, HexRecord& record);

// Why ParseRecord refuses the text, as it would follow "the line" in a status line ("is too
// short to be a record", "has a wrong checksum").
std::string RecordFault(std::string_view line);

// The record's first Count data bytes as hex digits.
std::string RecordDataToHex(const HexRecord& record);

// bytes[offset] * 256 + bytes[offset + 1]; a byte beyond the end of bytes counts as 0.
std::uint16_t ReadWordBE(std::span<const std::uint8_t> bytes, std::size_t offset = 0);

// The 16-bit sum of the first byteCount bytes of the memory image that the Intel HEX lines
// describe, image byte 0 being at baseAddress and untouched bytes being FF. Gives 0 for a line
// that does not decode, an unsupported record type before the end-of-file record, or a
// byteCount larger than imageSize. Data bytes outside the image are ignored.
std::uint16_t HexImageChecksum(const std::vector<std::string>& lines, std::uint32_t imageSize,
                               std::uint32_t baseAddress, std::uint32_t byteCount);
std::uint16_t HexImageChecksum(const TLineTable& lines, std::uint32_t imageSize, std::uint32_t baseAddress,
                               std::uint32_t byteCount);

// A line that stops HexImageChecksum: its number in the file, counted from 1, and what is
// wrong with it ("has a wrong checksum", "holds record type 05 (start linear address), ...").
struct THexImageFault {
    std::size_t Line = 0;
    std::string Cause;
};

// The first line that makes HexImageChecksum give 0 whatever the window; none when the lines
// can be summed.
std::optional<THexImageFault> FindHexImageFault(const std::vector<std::string>& lines);
std::optional<THexImageFault> FindHexImageFault(const TLineTable& lines);
