#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The board's own reading and writing of text records:
// ":" count(2) address(4) type(2) data(2 per byte) checksum(2), hexadecimal digits.
// The checksum is the two's complement of the 8-bit sum of count, address bytes, type and data.
namespace boardsim {

struct TRecord {
    std::uint16_t Address = 0;
    std::uint8_t Type = 0;
    std::vector<std::uint8_t> Data;
};

// Upper-case record text without terminator.
std::string EncodeRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data);
std::string EncodeRecord(std::uint8_t type, std::uint16_t address = 0);

// Decodes one line (terminator already removed). On failure `why` says what is wrong.
[[nodiscard]] bool DecodeRecord(const std::string& line, TRecord& record, std::string& why);

std::string HexByte(std::uint8_t value);
std::string HexBytes(const std::vector<std::uint8_t>& bytes);
// Hex digits (either case, even length) to bytes; false on anything else.
[[nodiscard]] bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes);

// Printable form of received bytes for the log: control and non-ASCII bytes as <XX>.
std::string Printable(const std::string& bytes, std::size_t limit = 200);

// Dallas/Maxim 1-Wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1).
std::uint8_t OneWireCrc8(const std::uint8_t* bytes, std::size_t count);

}  // namespace boardsim
