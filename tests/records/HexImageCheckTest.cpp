#include "records/HexImageCheck.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/records/DamagedImages.h"

namespace {

std::string Found(const std::string& text, THexImageRules rules = {})
{
    const auto fault = CheckHexImage(TLineTable(text), rules);
    return fault ? std::to_string(fault->Line) + ": " + fault->Cause : "";
}

TEST(HexImageCheck, DamagedImagesNameTheirLineAndReason)
{
    for (const TDamagedImage& image : DamagedImages) {
        SCOPED_TRACE(image.Name);
        EXPECT_EQ(Found(image.Text), image.Cause);
        EXPECT_EQ(Found(image.Text, {.Summed = true}), image.Cause);
    }
}

TEST(HexImageCheck, WholeRecordsPassInWhateverLayout)
{
    const std::vector<std::pair<const char*, std::string>> cases{
        {"no lines: the empty-file message says more", ""},
        {"blank lines and lower-case digits", "\r\n" + std::string(":0400000001020304f2\n") + "  \r\n" + EndOfFile},
        {"last line without its end", ValidRecord + ":00000001FF"},
        {"start addresses and extended addresses",
         ":020000040001F9\r\n:0400000540000000B7\r\n" + ValidRecord + EndOfFile},
        {"blank lines after the end", ValidRecord + EndOfFile + "\r\n\r\n"},
        {"the largest record the board takes", ":FB000000" + std::string(502, '0') + "05\r\n" + EndOfFile},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Found(text), "");
    }
}

TEST(HexImageCheck, OtherFaultsOfAWholeFile)
{
    const std::vector<std::tuple<const char*, std::string, std::string>> cases{
        {"blank lines only", "\r\n\r\n", "2: no end-of-file record"},
        {"record after the end", ValidRecord + EndOfFile + ValidRecord,
         "3: a record follows the end-of-file record of line 2"},
        {"space after the checksum", ":0400000001020304F2 \r\n" + EndOfFile,
         "1: the count says 4 data bytes (19 characters), the line holds 20 characters"},
        {"more data than the board takes", ":FC00000000\r\n" + EndOfFile,
         "1: a count of 252 data bytes is more than the board takes in one record (251)"},
        {"no digit after the colon", ":0400000001020G04F2\r\n" + EndOfFile,
         "1: 'G' at column 15 is not a hexadecimal digit"},
        {"too short", ":00000001\r\n", "1: too short for a record"},
        {"end-of-file record with data", ":0100000100FE\r\n", "1: the end-of-file record holds data"},
    };
    for (const auto& [name, text, cause] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Found(text), cause);
    }
}

TEST(HexImageCheck, ABootExtensionImageMustSumToItsEnd)
{
    EXPECT_EQ(Found(ValidRecord + "\r\n" + EndOfFile, {.Summed = true}),
              "2: a blank line before the end-of-file record: the image sum cannot be computed");
    EXPECT_EQ(Found(":0400000540000000B7\r\n" + EndOfFile, {.Summed = true}),
              "1: record type 05 (start linear address) cannot be part of a boot extension image: its sum would not be "
              "computed");
    EXPECT_EQ(Found(ValidRecord + EndOfFile + "\r\n", {.Summed = true}), "");
}

TEST(LineTable, SplitsOnEveryKindOfLineEnd)
{
    const TLineTable lines(std::string("a\r\nb\nc\rd\r\n\r\n\n\rlast"));
    std::vector<std::string> got;
    for (std::size_t i = 0; i < lines.size(); ++i)
        got.emplace_back(lines[i]);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "", "", "", "last"}));
    EXPECT_EQ(TLineTable(std::string("one\r\n")).size(), 1u);
    EXPECT_TRUE(TLineTable(std::string()).empty());
}

}  // namespace
