/*
 * Pins down the hex helpers: HexToInt reads one to eight digits of either case into a signed
 * 32-bit value, so 7FFFFFFF is the largest positive and FFFFFFFF wraps to -1, and it returns 0 for
 * empty text, a minus sign, a $ or 0x prefix, a space, a non-hex digit or a ninth digit. The
 * writing helpers give upper-case digits only.
 */
#include "records/UtilsConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(HexToInt, ReadsEitherCaseAndMapsBadTextToZero)
{
    const struct {
        std::string text;
        std::int32_t expected;
    } cases[] = {
        {"", 0},
        {"ff", 255},
        {"FF", 255},
        {"1a2B", 0x1A2B},
        {"7FFFFFFF", 2147483647},
        {"FFFFFFFF", -1},
        {"80000000", INT32_MIN},
        {"1G", 0},
        {" 1", 0},
        {"1 ", 0},
        {"-1", 0},
        {"$FF", 0},
        {"0x10", 0},
        {"100000000", 0},  // does not fit 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(c.text), c.expected) << "'" << c.text << "'";
}

TEST(HexNibbles, UpperCaseDigitsOnly)
{
    const std::string digits = "0123456789ABCDEF";
    for (std::uint8_t v = 0; v < 16; ++v) {
        EXPECT_EQ(NibbleToHexChar(v), digits[v]);
        EXPECT_EQ(HexCharToNibble(digits[v]), v);
    }
    // NibbleToHexChar looks only at the low four bits, so 0x1C gives the digit for C.
    EXPECT_EQ(NibbleToHexChar(0x1C), 'C');
    for (const char c : {'a', 'f', 'G', 'z', ' ', ':', '\0', '\xA3'})
        EXPECT_EQ(HexCharToNibble(c), 0) << static_cast<int>(c);
}

TEST(StrToHex, EachCharacterAsTwoUpperCaseDigits)
{
    EXPECT_EQ(StrToHex("AB"), "4142");
    EXPECT_EQ(StrToHex(""), "");
    // Windows-1252 bytes above 7F must not come out sign-extended.
    EXPECT_EQ(StrToHex("\xA3\xFF z"), "A3FF207A");
}

TEST(BytesToHex, FirstNBytesNeverBeyondTheArray)
{
    const std::vector<std::uint8_t> bytes{0x00, 0xAB, 0x0F, 0xF0};
    EXPECT_EQ(BytesToHex(bytes, 0), "");
    EXPECT_EQ(BytesToHex(bytes, 2), "00AB");
    EXPECT_EQ(BytesToHex(bytes, 4), "00AB0FF0");
    // A count past the vector's size stops at its end, so 100 gives the same four bytes as 4.
    EXPECT_EQ(BytesToHex(bytes, 100), "00AB0FF0");
}

}  // namespace
