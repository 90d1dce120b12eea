/*
 * Tests TMachineList, whose list file lines are type, second text and name. They are loaded
 * through the same enciphered fixture as the ID list, but with no version line. Loads keep file
 * order and duplicate types, and IndexOfType returns the first match. A damaged line fails the
 * load while keeping the entries before it.
 */
#include "instructions/MachineList.h"
#include "tests/instructions/ListFileFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MachineListTest : public TListFileFixture<TMachineList> {
protected:
    MachineListTest() : TListFileFixture("Dev.lst") { }
};

TEST_F(MachineListTest, LoadsMachinesInFileOrder)
{
    // The fourth field on the second line is ignored, and type 7 appears twice; both entries with
    // type 7 are kept.
    ASSERT_TRUE(Load({"7,DEMO,Demo board", "65535,X,Last type,ignored", "7,AGAIN,Same type"})) << list_.Error();
    ASSERT_EQ(list_.Count(), 3);
    EXPECT_EQ(list_.Items(0).Type, 7);
    EXPECT_EQ(list_.Items(0).SecondText, "DEMO");
    EXPECT_EQ(list_.Items(0).Name, "Demo board");
    EXPECT_EQ(list_.Items(1).Name, "Last type");
    EXPECT_EQ(list_.IndexOfType(65535), 1);
    EXPECT_EQ(list_.IndexOfType(7), 0);  // the first of two
    EXPECT_EQ(list_.IndexOfType(8), -1);
}

TEST_F(MachineListTest, EmptyListLoads)
{
    // Load({}) writes only the checksum line "0". The zero-byte file written next is accepted as
    // well.
    EXPECT_TRUE(Load({}));
    EXPECT_EQ(list_.Count(), 0);
    listfile::Write(file_, "");
    EXPECT_TRUE(list_.LoadFromFile(file_, 0xC3));
}

TEST_F(MachineListTest, DamagedFilesDoNotLoadAndKeepWhatWasRead)
{
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"line without commas", {"7,DEMO,Demo board", "8 DEMO2"}},
        {"two fields", {"7,DEMO,Demo board", "8,DEMO2"}},
        {"type over 16 bits", {"7,DEMO,Demo board", "65536,BIG,Big"}},
        {"type not decimal", {"7,DEMO,Demo board", "0x8,HEX,Hex"}},
        {"type empty", {"7,DEMO,Demo board", ",NONE,None"}},
    };
    // Each case's first line is valid, so Count is 1 after every failed load. It does not grow
    // across cases, which shows that each load starts from an empty list.
    for (const auto& [name, lines] : cases) {
        EXPECT_FALSE(Load(lines)) << name;
        EXPECT_EQ(list_.Count(), 1) << name;
    }
    std::string wrongChecksum = listfile::PlainWithChecksum({"7,DEMO,Demo board"});
    // Replacing the leading '7' changes the lines' byte sum while the stored sum stays the same.
    wrongChecksum[0] = '8';
    listfile::Write(file_, listfile::Encipher(wrongChecksum));
    EXPECT_FALSE(list_.LoadFromFile(file_, 0xC3));
    EXPECT_FALSE(list_.LoadFromFile(folder_ / "missing.lst", 0xC3));
}

}  // namespace
