#include "sequencer/MemoryMap.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// The defaults, in handler order, as the product documentation lists them.
const TMemoryMap Defaults{0x40007FFF, 0x40007F80, 0x40007F7F, 0x40007D80, 0x40007D7F, 0x40007580, 0x4000757F,
                          0x40007500, 0x400074FF, 0x40007400, 0x400073FF, 0x40000040, 0x4000003F, 0x40000000};

TEST(MemoryMapTest, MissingFileGivesEveryDefault)
{
    TTempFolder folder("memorymap");
    EXPECT_EQ(LoadMemoryMap(folder.Path() / "RamMapping.ini"), Defaults);
    EXPECT_EQ(LoadMemoryMap(folder.Path()), Defaults);  // a folder cannot be read either
}

TEST(MemoryMapTest, EachKeyReadOnItsOwn)
{
    TTempFolder folder("memorymap");
    folder.Write("RamMapping.ini",
                 "[info]\r\n"
                 "MAP_VARS_ROZUREVE_GLOBAL_END=$1234ABCD\r\n"
                 "MAP_VARS_ROZUREVE_GLOBAL_START=0x10\r\n"
                 "MAP_VARS_ROZUREVE2EXT_END=  100\r\n"
                 "MAP_VARS_ROZUREVE2EXT_START=-1\r\n"
                 "MAP_VARS_ROZUREVE_END=not a number\r\n"
                 "MAP_VARS_ROZUREVE_START=0x100000000\r\n"
                 "map_ram_itvectors_start=4294967295\r\n");
    TMemoryMap expected = Defaults;
    expected[0] = 0x1234ABCD;
    expected[1] = 0x10;
    expected[2] = 100;
    expected[3] = 0xFFFFFFFF;
    // [4] and [5] are no 32-bit numbers: their defaults stay, and nothing else is skipped.
    expected[13] = 0xFFFFFFFF;
    const std::string file = (folder.Path() / "RamMapping.ini").string();
    std::vector<std::string> notes;
    EXPECT_EQ(LoadMemoryMap(file, &notes), expected);
    // Each value not used is named with the one used instead.
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  file + ": MAP_VARS_ROZUREVE_END is \"not a number\", not a 32-bit number; 0x40007D7F is used",
                  file + ": MAP_VARS_ROZUREVE_START is \"0x100000000\", not a 32-bit number; 0x40007580 is used"}));
}

}  // namespace
