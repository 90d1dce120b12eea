#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/IntelHex.h"

// Operands of the core instructions and the texts made from the board's replies.

// A decimal operand (or hexadecimal after "$", "x" or "0x"; leading spaces and a sign
// accepted), from -2^31 to 2^32 - 1. Nothing when it is not a number.
[[nodiscard]] std::optional<std::int64_t> DecimalNumber(std::string_view operand);

// The same, for a field that holds 0..max. Nothing when it is not a number or does not fit.
[[nodiscard]] std::optional<std::uint32_t> DecimalField(std::string_view operand, std::uint32_t max);

// The value as upper-case hexadecimal, 4 or 2 digits.
[[nodiscard]] std::string Hex4(std::uint16_t value);
[[nodiscard]] std::string Hex2(std::uint8_t value);

// The text cut at every occurrence of the separator; n separators give n + 1 fields.
[[nodiscard]] std::vector<std::string> SplitFields(std::string_view text, char separator);

// The reply's first two data bytes, most significant first; a byte the reply does not carry
// counts as 0.
[[nodiscard]] std::uint16_t ReplyWord(const HexRecord& reply);
// The reply's first data byte, 0 when it carries none.
[[nodiscard]] std::uint8_t ReplyByte(const HexRecord& reply);

// The device ID: the first eight data bytes as sixteen digits. A shorter reply gives a shorter
// text, which the identifier check refuses.
[[nodiscard]] std::string DeviceIdText(const HexRecord& reply);

// The JTAG ID: the data bytes last first, as hex digits cut into groups of eight, each in
// square brackets; a last group shorter than eight digits is left out.
[[nodiscard]] std::string JtagIdText(const HexRecord& reply);
