#include "records/SVF.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexStrAnd, MasksDigitByDigitWhenLengthsMatch)
{
    const struct {
        std::string mask;
        std::string value;
        std::string expected;
    } cases[] = {
        {"F0", "5A", "50"},  {"0F0F", "ABCD", "0B0D"},
        {"FF", "5a", "50"},  // a lower-case value digit counts as 0
        {"ff", "5A", "00"},  // and so does a lower-case mask digit
        {"F", "5A", "5A"},   // lengths differ: value unchanged
        {"FFF", "5A", "5A"}, {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string value = c.value;
        HexStrAnd(c.mask, value);
        EXPECT_EQ(value, c.expected) << c.mask << " & " << c.value;
    }
}

TEST(HexStrReverseBytes, ReversesTwoDigitGroups)
{
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"AABBCC", "CCBBAA"}, {"01234567", "67452301"}, {"AB", "AB"}, {"", ""},
        {"A", "A"},           {"12345", "45312"},  // odd length: the middle character stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexStrReverseBytes(c.text), c.expected) << c.text;
}

}  // namespace
