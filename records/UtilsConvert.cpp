#include "records/UtilsConvert.h"

#include <algorithm>

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

void AppendByteHex(std::string& out, std::uint8_t byte)
{
    out += kUpperDigits[byte >> 4];
    out += kUpperDigits[byte & 0x0F];
}

}  // namespace

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0;
}

std::int32_t HexToInt(std::string_view text)
{
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!IsHexDigit(c))
            return 0;
        value = (value << 4) | HexDigitValue(c);
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

char NibbleToHexChar(std::uint8_t value)
{
    return kUpperDigits[value & 0x0F];
}

std::uint8_t HexCharToNibble(char c)
{
    if (c >= 'a' && c <= 'f')
        return 0;
    return HexDigitValue(c);
}

std::string StrToHex(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text)
        AppendByteHex(out, static_cast<std::uint8_t>(c));
    return out;
}

std::string BytesToHex(std::span<const std::uint8_t> bytes, std::size_t n)
{
    const std::size_t count = std::min(n, bytes.size());
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        AppendByteHex(out, bytes[i]);
    return out;
}
