#include "records/HexImageCheck.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "records/UtilsConvert.h"

namespace {

// ':' + count (2 digits) + address (4) + type (2) + data (2 per byte) + checksum (2).
constexpr std::size_t kRecordOverhead = 11;
constexpr std::size_t kMaxRecordLength = kRecordOverhead + 2 * kMaxReceivedDataBytes;

enum TIhexType : std::uint8_t {
    itDATA = 0,
    itEND_OF_FILE = 1,
    itEXTENDED_SEGMENT = 2,
    itSTART_SEGMENT = 3,
    itEXTENDED_LINEAR = 4,
    itSTART_LINEAR = 5,
};

std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::uint8_t ByteAt(std::string_view text, std::size_t pos)
{
    return static_cast<std::uint8_t>(HexDigitValue(text[pos]) * 16 + HexDigitValue(text[pos + 1]));
}

bool IsBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string CharacterName(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (c == ' ')
        return "a space";
    if (code >= 0x21 && code < 0x7F)
        return std::string("'") + c + "'";
    return "byte " + Hex2(code);
}

// The first character after the colon that is not a hexadecimal digit; none when all are.
std::optional<std::string> HexDigitFault(std::string_view record)
{
    const auto bad = std::find_if_not(record.begin() + 1, record.end(), IsHexDigit);
    if (bad == record.end())
        return std::nullopt;
    return CharacterName(*bad) + " at column " + std::to_string(bad - record.begin() + 1)
        + " is not a hexadecimal digit";
}

// Why the text is not one whole record; none when it is.
std::optional<std::string> RecordShapeFault(std::string_view record)
{
    if (record.front() != ':')
        return "not a record";
    if (record.size() > kMaxRecordLength)
        return "the line is " + std::to_string(record.size()) + " characters long, longer than any record ("
            + std::to_string(kMaxRecordLength) + ")";
    if (record.size() < kRecordOverhead)
        return "too short for a record";
    if (const auto fault = HexDigitFault(record.substr(0, 3)))
        return fault;
    const std::size_t count = ByteAt(record, 1);
    if (count > kMaxReceivedDataBytes)
        return "a count of " + std::to_string(count) + " data bytes is more than the board takes in one record ("
            + std::to_string(kMaxReceivedDataBytes) + ")";
    const std::size_t wanted = kRecordOverhead + 2 * count;
    if (record.size() != wanted)
        return "the count says " + std::to_string(count) + " data bytes (" + std::to_string(wanted)
            + " characters), the line holds " + std::to_string(record.size()) + " characters";
    if (const auto fault = HexDigitFault(record))
        return fault;
    unsigned sum = 0;
    for (std::size_t pos = 1; pos + 2 < record.size(); pos += 2)
        sum += ByteAt(record, pos);
    const unsigned checksum = ByteAt(record, record.size() - 2);
    if (((sum + checksum) & 0xFFu) != 0)
        return "checksum is " + Hex2(checksum) + ", the bytes sum to " + Hex2(sum);
    return std::nullopt;
}

// Why a well-formed record has no place in an image; none when it has.
std::optional<std::string> RecordTypeFault(std::uint8_t type, std::size_t count, THexImageRules rules)
{
    switch (type) {
    case itDATA: return std::nullopt;
    case itEND_OF_FILE:
        if (count != 0)
            return "the end-of-file record holds data";
        return std::nullopt;
    case itEXTENDED_SEGMENT:
    case itEXTENDED_LINEAR:
        if (count != 2)
            return "an extended address record holds 2 data bytes, this one " + std::to_string(count);
        return std::nullopt;
    case itSTART_SEGMENT:
    case itSTART_LINEAR:
        if (rules.Summed)
            return std::string("record type ") + Hex2(type)
                + (type == itSTART_SEGMENT ? " (start segment address)" : " (start linear address)")
                + " cannot be part of a boot extension image: its sum would not be computed";
        return std::nullopt;
    default: return "record type " + Hex2(type) + " is not an Intel HEX type";
    }
}

template <typename TLines>
std::optional<THexImageFault> Check(const TLines& lines, THexImageRules rules)
{
    std::size_t endOfFileLine = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view record = lines[i];
        if (IsBlank(record)) {
            if (rules.Summed && endOfFileLine == 0)
                return THexImageFault{i + 1,
                                      "a blank line before the end-of-file record: the image sum cannot be computed"};
            continue;
        }
        std::optional<std::string> fault = RecordShapeFault(record);
        if (!fault && endOfFileLine != 0)
            fault = "a record follows the end-of-file record of line " + std::to_string(endOfFileLine);
        if (!fault)
            fault = RecordTypeFault(ByteAt(record, 7), ByteAt(record, 1), rules);
        if (fault)
            return THexImageFault{i + 1, *fault};
        if (ByteAt(record, 7) == itEND_OF_FILE)
            endOfFileLine = i + 1;
    }
    if (endOfFileLine == 0 && !lines.empty())
        return THexImageFault{lines.size(), "no end-of-file record"};
    return std::nullopt;
}

}  // namespace

std::optional<THexImageFault> CheckHexImage(const TLineTable& lines, THexImageRules rules)
{
    return Check(lines, rules);
}

std::optional<THexImageFault> CheckHexImage(const std::vector<std::string>& lines, THexImageRules rules)
{
    return Check(lines, rules);
}

std::string DescribeImageFault(const std::string& file, const THexImageFault& fault)
{
    return file + ":" + std::to_string(fault.Line) + ": " + fault.Cause;
}
