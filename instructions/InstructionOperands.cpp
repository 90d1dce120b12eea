#include "instructions/InstructionOperands.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/IniFile.h"
#include "records/UtilsConvert.h"

namespace {

constexpr std::size_t DeviceIdBytes = 8;
constexpr std::size_t JtagGroupDigits = 8;

std::span<const std::uint8_t> ReplyData(const HexRecord& reply)
{
    return {reply.Data.data(), reply.Count};
}

}  // namespace

std::optional<std::int64_t> DecimalNumber(std::string_view operand)
{
    return ParseInteger(operand);
}

std::optional<std::uint32_t> DecimalField(std::string_view operand, std::uint32_t max)
{
    const std::optional<std::int64_t> value = DecimalNumber(operand);
    if (!value || *value < 0 || *value > static_cast<std::int64_t>(max))
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::string Hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string Hex2(std::uint8_t value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

std::vector<std::string> SplitFields(std::string_view text, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t pos = text.find(separator); pos != std::string_view::npos; pos = text.find(separator, start)) {
        fields.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    fields.emplace_back(text.substr(start));
    return fields;
}

std::uint16_t ReplyWord(const HexRecord& reply)
{
    return ReadWordBE(ReplyData(reply), 0);
}

std::uint8_t ReplyByte(const HexRecord& reply)
{
    return reply.Count > 0 ? reply.Data[0] : 0;
}

std::string DeviceIdText(const HexRecord& reply)
{
    return BytesToHex(ReplyData(reply), std::min<std::size_t>(reply.Count, DeviceIdBytes));
}

std::string JtagIdText(const HexRecord& reply)
{
    std::vector<std::uint8_t> reversed(ReplyData(reply).begin(), ReplyData(reply).end());
    std::reverse(reversed.begin(), reversed.end());
    const std::string digits = BytesToHex(reversed, reversed.size());
    std::string text;
    for (std::size_t pos = 0; pos + JtagGroupDigits <= digits.size(); pos += JtagGroupDigits)
        text += "[" + digits.substr(pos, JtagGroupDigits) + "]";
    return text;
}
