#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hexadecimal text helpers. Text is Windows-1252 bytes; numbers written here are upper-case.

// The text read as a hexadecimal number of either case, the 32-bit pattern taken as signed
// (FFFFFFFF gives -1). Empty text, a character that is not a hex digit or a value wider than
// 32 bits gives 0.
std::int32_t HexToInt(std::string_view text);

// 0..15 as '0'..'9', 'A'..'F'. Only the low nibble of value is used.
char NibbleToHexChar(std::uint8_t value);

// '0'..'9' and 'A'..'F' as 0..15; every other character, lower-case letters included, is 0.
std::uint8_t HexCharToNibble(char c);

// Each character's code as two digits: "AB" gives "4142".
std::string StrToHex(std::string_view text);

// The first n bytes as two digits each; n is cut to the size of bytes.
std::string BytesToHex(std::span<const std::uint8_t> bytes, std::size_t n);

// True for 0-9, a-f and A-F.
bool IsHexDigit(char c);

// The value of a hex digit of either case, 0 for any other character.
std::uint8_t HexDigitValue(char c);
