#include "files/CryptedStringList.h"

#include "platform/Errors.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Builds a stored file from its plain text, so each load case reads as the text it stands for.
std::string Encipher(std::string_view plain, std::uint8_t key)
{
    std::string out;
    for (const char c : plain)
        out += static_cast<char>(static_cast<std::uint8_t>(c) ^ key++);
    return out;
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CryptedStringListFile : public ::testing::Test {
protected:
    TTempFolder temp_{"crypted"};
    const fs::path dir = temp_.Path();
};

// "abc" CR LF "294" CR LF (97 + 98 + 99 = 294), XORed by hand with ten consecutive keys.
TEST(CryptedStringListSave, AbcGivesTheHandWorkedBytes)
{
    struct Case {
        std::uint8_t key;
        std::string bytes;
    };
    const Case cases[] = {
        // plain  61 62 63 0D 0A 32 39 34 0D 0A
        // keys   C3 C4 C5 C6 C7 C8 C9 CA CB CC
        {0xC3, "\xA2\xA6\xA6\xCB\xCD\xFA\xF0\xFE\xC6\xC6"},
        // keys   FE FF 00 01 02 03 04 05 06 07: the key wraps to 00
        {0xFE, std::string("\x9F\x9D\x63\x0C\x08\x31\x3D\x31\x0B\x0D", 10)},
    };
    for (const Case& c : cases) {
        TCryptedStringList list;
        list.Lines = {"abc"};
        EXPECT_EQ(list.EncodeToBytes(c.key), c.bytes) << int(c.key);
    }
}

enum class Outcome { Loaded, Corrupt, NotANumber };

struct LoadCase {
    const char* what;
    std::string plain;
    Outcome outcome;
    Lines lines;
};

const LoadCase LoadCases[] = {
    {"empty file", "", Outcome::Loaded, {}},
    {"one line", "abc\r\n294\r\n", Outcome::Loaded, {"abc"}},
    {"break at the very start", "\r\nabc\r\n294\r\n", Outcome::Loaded, {"", "abc"}},
    {"runs of CR and LF in any order", "a\r\n\r\nb\n\r\r\n195\n", Outcome::Loaded, {"a", "b"}},
    // Bytes after the last break are dropped, so the line before them is the checksum.
    {"no final break", "x\r\n120\r\nyz", Outcome::Loaded, {"x"}},
    {"no final break after the checksum", "abc\r\n294", Outcome::NotANumber, {}},
    {"checksum off by one", "abc\r\n295\r\n", Outcome::Corrupt, {"abc"}},
    {"checksum line with letters", "abc\r\n29x\r\n", Outcome::NotANumber, {"abc"}},
    {"negative checksum", "abc\r\n-294\r\n", Outcome::NotANumber, {"abc"}},
    {"empty checksum line", "\r\n", Outcome::NotANumber, {}},
    // 294 + 2^32: must not be cut to 32 bits and accepted.
    {"checksum beyond 32 bits", "abc\r\n4294967590\r\n", Outcome::NotANumber, {"abc"}},
    {"checksum beyond 64 bits", "abc\r\n99999999999999999999999\r\n", Outcome::NotANumber, {"abc"}},
};

TEST(CryptedStringListLoad, CasesTable)
{
    for (const LoadCase& c : LoadCases) {
        SCOPED_TRACE(c.what);
        TCryptedStringList list;
        Outcome outcome = Outcome::Loaded;
        try {
            list.LoadFromBytes(Encipher(c.plain, ListFileKey), ListFileKey, "Dev.lst");
        } catch (const EConvertError&) {
            outcome = Outcome::NotANumber;
        } catch (const EUpdaterError& error) {
            outcome = Outcome::Corrupt;
            EXPECT_STREQ(error.what(), "File 'Dev.lst' is corrupt");
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(list.Lines, c.lines);
    }
}

TEST(CryptedStringListLoad, NonNumberMessageQuotesTheLine)
{
    TCryptedStringList list;
    try {
        list.LoadFromBytes(Encipher("abc\r\n29x\r\n", ListFileKey), ListFileKey, "ID.lst");
        FAIL() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'29x' is not a valid integer value");
    }
}

TEST_F(CryptedStringListFile, RoundTripKeepsHighBytesAndDropsInnerEmptyLines)
{
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += static_cast<char>(b);
    TCryptedStringList saved;
    saved.Lines = {"", high, "", "", "Z", ""};
    const fs::path file = dir / "Rev.lst";
    saved.SaveToFile(file, ListFileKey);

    // 0x80 + ... + 0xFF = (128 + 255) * 64 = 24512, plus 'Z' = 90
    EXPECT_EQ(saved.Checksum(), 24602U);
    TCryptedStringList loaded;
    loaded.LoadFromFile(file, ListFileKey);
    // A leading empty line survives (the file starts with a break); every other empty line
    // merges into the break before it and is gone.
    EXPECT_EQ(loaded.Lines, (Lines{"", high, "Z"}));
    EXPECT_EQ(loaded.Checksum(), 24602U);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "temporary file left behind";
}

TEST_F(CryptedStringListFile, MissingFileNamesFileAndReason)
{
    const fs::path file = dir / "ID.lst";
    TCryptedStringList list;
    try {
        list.LoadFromFile(file, ListFileKey);
        FAIL() << "no error";
    } catch (const EFileError& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST_F(CryptedStringListFile, FailedSaveLeavesTheOldFileWhole)
{
    const fs::path file = dir / "Dev.lst";
    TCryptedStringList list;
    list.Lines = {"old"};
    list.SaveToFile(file, ListFileKey);
    const std::string before = ReadBytes(file);

    // A line holding a break would read back as two lines and fail its checksum.
    list.Lines = {"new", "a\rb"};
    EXPECT_THROW(list.SaveToFile(file, ListFileKey), EFileError);
    EXPECT_EQ(ReadBytes(file), before);

    list.Lines = {"new"};
    EXPECT_THROW(list.SaveToFile(dir / "missing" / "Dev.lst", ListFileKey), EFileError);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
