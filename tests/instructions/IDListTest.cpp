/*
 * Tests TIDList against list files that TListFileFixture builds: the given lines are enciphered
 * with key 0xC3, with their byte sum appended, and then read with LoadFromFile. Each data line
 * holds an identifier, a number and a flag, and the file's last line is a signed version number.
 * The tests cover how each field is parsed, exact-match lookup, which flag texts are accepted, and
 * damaged text or bytes. Damage makes the load fail and leave an error text, while entries read
 * before the fault remain.
 */
#include "instructions/IDList.h"
#include "tests/instructions/ListFileFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class IDListTest : public TListFileFixture<TIDList> {
protected:
    IDListTest() : TListFileFixture("ID.lst") { }
};

TEST_F(IDListTest, LoadsEntriesAndVersion)
{
    // The second line shows that a space before the number and a fourth field are both accepted.
    // The last line "42" is the version, not an entry, so Count is 3.
    ASSERT_TRUE(Load({"021CB801000000A2,12,1", "2D000001234567AA, 65535,0,ignored", "28a2d98400000108,7,True", "42"}))
        << list_.Error();
    EXPECT_EQ(list_.Count(), 3);
    EXPECT_EQ(list_.IDVersion(), 42);
    EXPECT_EQ(list_.Items(0).Number, 12);
    EXPECT_EQ(list_.Items(1).Number, 65535);
    EXPECT_TRUE(list_.IsFlagged("021CB801000000A2"));
    // Found, but its flag is 0.
    EXPECT_EQ(list_.IndexOf("2D000001234567AA"), 1);
    EXPECT_FALSE(list_.IsFlagged("2D000001234567AA"));
    // Identifiers are compared exactly: a lower-case entry never matches a board's.
    EXPECT_EQ(list_.IndexOf("28A2D98400000108"), -1);
    EXPECT_EQ(list_.IndexOf("28a2d98400000108"), 2);
    EXPECT_FALSE(list_.IsFlagged("0000000000000001"));
}

TEST_F(IDListTest, VersionLineAloneIsAnEmptyList)
{
    ASSERT_TRUE(Load({"-3"}));
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.IDVersion(), -3);
}

TEST_F(IDListTest, FlagTexts)
{
    const std::vector<std::pair<std::string, bool>> flags{
        {"0", false}, {"1", true}, {"2", true}, {"TRUE", true}, {"true", true}, {"False", false}, {"fAlSe", false}};
    std::vector<std::string> lines;
    for (const auto& [text, value] : flags) {
        lines.push_back("021CB801000000A2,1," + text);
    }
    // The trailing "1" closes the list as its version line.
    lines.push_back("1");
    ASSERT_TRUE(Load(lines)) << list_.Error();
    for (std::size_t i = 0; i < flags.size(); ++i) {
        EXPECT_EQ(list_.Items(static_cast<std::int32_t>(i)).Flag, flags[i].second) << flags[i].first;
    }
}

TEST_F(IDListTest, DamagedFilesDoNotLoad)
{
    // Each case damages one field of an otherwise valid file. 4294967296 is 2^32, one past the
    // largest 32-bit unsigned value.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"line without commas", {"021CB801000000A2", "1"}},
        {"two fields", {"021CB801000000A2,1", "1"}},
        {"number over 16 bits", {"021CB801000000A2,65536,1", "1"}},
        {"negative number", {"021CB801000000A2,-1,1", "1"}},
        {"hexadecimal number", {"021CB801000000A2,$10,1", "1"}},
        {"flag not boolean", {"021CB801000000A2,1,yes", "1"}},
        {"version not a number", {"021CB801000000A2,1,1", "v1"}},
        {"version over 32 bits", {"4294967296"}},
    };
    for (const auto& [name, lines] : cases) {
        EXPECT_FALSE(Load(lines)) << name;
        EXPECT_FALSE(list_.Error().empty()) << name;
    }
}

TEST_F(IDListTest, DamagedBytesDoNotLoad)
{
    std::string wrongChecksum = listfile::PlainWithChecksum({"021CB801000000A2,1,1", "1"});
    // Changing the first character of the first line changes the byte sum of the lines, while the
    // sum stored at the end stays the same.
    wrongChecksum[0] = '1';  // the sum no longer matches
    std::string garbage;
    // A fixed, repeatable pattern of 4096 bytes that the list must refuse.
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 151 + 7) & 0xFF);
    }
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty file", ""},
        {"wrong checksum", listfile::Encipher(wrongChecksum)},
        {"binary garbage", garbage},
        {"plain text", "021CB801000000A2,1,1\r\n1\r\n"},
    };
    for (const auto& [name, bytes] : cases) {
        listfile::Write(file_, bytes);
        EXPECT_FALSE(list_.LoadFromFile(file_, 0xC3)) << name;
    }
    // A path that does not exist and a path naming a folder must both fail to load.
    EXPECT_FALSE(list_.LoadFromFile(folder_ / "missing.lst", 0xC3));
    EXPECT_FALSE(list_.LoadFromFile(folder_, 0xC3));
}

TEST_F(IDListTest, EntriesBeforeAFaultStay)
{
    // The second line's number "x" stops the load, so only the first entry is kept and the third
    // line is never added.
    EXPECT_FALSE(Load({"021CB801000000A2,1,1", "2D000001234567AA,x,1", "28A2D98400000108,2,1", "1"}));
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.Items(0).Identifier, "021CB801000000A2");
    // A new load starts from an empty list.
    ASSERT_TRUE(Load({"5"}));
    EXPECT_EQ(list_.Count(), 0);
}

}  // namespace
