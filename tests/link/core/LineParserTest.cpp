/*
 * Tests TLineParser, which splits received text into CR LF lines and matches each line against a
 * list of prefixes followed by a decimal number. Parse returns each matching line's prefix index
 * and its value, which is empty if the number is above 16 bits. It leaves only an unfinished tail
 * in the text. ParseIPv4 reads a dotted IPv4 address into a 32-bit value.
 */
#include "link/IpAddress.h"
#include "link/LineParser.h"

#include <gtest/gtest.h>

namespace {

struct TLineCase {
    const char* Name;
    std::string Text;
    std::vector<std::pair<std::size_t, std::optional<std::uint16_t>>> Matches;
    std::string Left;
};

TEST(LineParser, ReadsReplyLinesAsVariables)
{
    // An unfinished tail is kept for the next chunk, cut to its last 10 characters:
    // "ABCDEFGHIJKLMNO" keeps "FGHIJKLMNO". A number needs at least one digit with no sign, and
    // the prefix must start the line.
    const std::vector<TLineCase> cases{
        {"device type", "DEV5\r\n", {{0, 5}}, ""},
        {"two lines in one chunk, in order", "DEV5\r\nyU1\r\n", {{0, 5}, {1, 1}}, ""},
        {"leading zeros", "yU0254\r\n", {{1, 254}}, ""},
        {"range is the variable's business", "DEV300\r\n", {{0, 300}}, ""},
        {"largest 16-bit number", "DEV65535\r\n", {{0, 65535}}, ""},
        {"above 16 bits: matched, no value", "DEV65536\r\n", {{0, std::nullopt}}, ""},
        {"far above 32 bits", "DEV99999999999999999999\r\n", {{0, std::nullopt}}, ""},
        {"prefix alone", "DEV\r\n", {}, ""},
        {"rest not a number", "DEV5x\r\n", {}, ""},
        {"sign is not a digit", "DEV+5\r\n", {}, ""},
        {"prefix not at the start", "xDEV5\r\n", {}, ""},
        {"CR alone ends no line", "DEV5\r", {}, "DEV5\r"},
        {"unfinished line waits", "yU1\r\nDEV", {{1, 1}}, "DEV"},
        {"only the last 10 characters wait", "ABCDEFGHIJKLMNO", {}, "FGHIJKLMNO"},
        {"empty lines", "\r\n\r\nyU2\r\n", {{1, 2}}, ""},
    };
    // Prefix index 0 is DEV and index 1 is yU.
    const TLineParser parser({"DEV", "yU"});
    for (const TLineCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string text = c.Text;
        const auto matches = parser.Parse(text);
        std::vector<std::pair<std::size_t, std::optional<std::uint16_t>>> got;
        for (const auto& m : matches)
            got.emplace_back(m.Variable, m.Value);
        EXPECT_EQ(got, c.Matches);
        EXPECT_EQ(text, c.Left);
    }
}

TEST(LineParser, FirstVariableWhoseLineMatchesWins)
{
    const TLineParser parser({"yUx", "yU"});
    // "yUx3" matches prefix 0 and "yU4" matches prefix 1. "yUxy" has no number after either
    // prefix, so it gives nothing.
    std::string text = "yUx3\r\nyU4\r\nyUxy\r\n";
    const auto matches = parser.Parse(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].Variable, 0u);
    EXPECT_EQ(matches[1].Variable, 1u);
}

TEST(IpAddress, DottedPartsAreDecimalWithLeadingZerosAllowed)
{
    // The first part is the top byte: 192, 168, 0 and 10 give C0, A8, 00 and 0A.
    EXPECT_EQ(ParseIPv4("192.168.0.10"), 0xC0A8000Au);
    EXPECT_EQ(ParseIPv4("192.168.000.010"), 0xC0A8000Au);
    EXPECT_EQ(ParseIPv4("0.0.0.0"), 0u);
    EXPECT_EQ(ParseIPv4("255.255.255.255"), 0xFFFFFFFFu);
    // Each refused text either lacks four dot-separated decimal parts of 0 to 255, has a part of
    // four digits, or starts with a space.
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", " 1.2.3.4", "0001.2.3.4"})
        EXPECT_FALSE(ParseIPv4(bad).has_value()) << bad;
}

}  // namespace
