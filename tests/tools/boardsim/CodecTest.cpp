#include <gtest/gtest.h>

#include "tools/boardsim/Codec.h"
#include "tools/boardsim/Sha256.h"
#include "tools/boardsim/UuCodec.h"

using namespace boardsim;

TEST(BoardCodec, EncodesTheWorkedRecords)
{
    EXPECT_EQ(EncodeRecord(0x14), ":00000014EC");
    EXPECT_EQ(EncodeRecord(0x12), ":00000012EE");
    EXPECT_EQ(EncodeRecord(0x1F, 0x0102, {0x01}), ":0101021F01DC");
}

TEST(BoardCodec, DecodesLowerCaseAndRejectsDamage)
{
    TRecord record;
    std::string why;
    ASSERT_TRUE(DecodeRecord(":0101021f01dc", record, why)) << why;
    EXPECT_EQ(record.Type, 0x1F);
    EXPECT_EQ(record.Address, 0x0102);
    EXPECT_EQ(record.Data, std::vector<std::uint8_t>({0x01}));

    for (const char* bad :
         {"", "00000014EC", ":00000014ED", ":0100001400EB0", ":01000014EB", ":0000001", ":00000014XC"})
        EXPECT_FALSE(DecodeRecord(bad, record, why)) << bad;
}

TEST(BoardCodec, OneWireCrcOfThePublishedRomCode)
{
    // Family 02, serial 00000001B81C: the published CRC is A2.
    const std::uint8_t rom[]{0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(OneWireCrc8(rom, sizeof rom), 0xA2);
}

TEST(BoardCodec, Sha256OfTheStandardTestVectors)
{
    EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex({'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BoardCodec, UuLinesLikeUuencode)
{
    // "Cat" is the textbook uuencode example; 01 02 03 04 is worked by hand.
    const std::uint8_t cat[]{'C', 'a', 't'};
    EXPECT_EQ(UuEncodeLine(cat, 3), "#0V%T");
    const std::uint8_t four[]{1, 2, 3, 4};
    EXPECT_EQ(UuEncodeLine(four, 4), "$`0(#!```");

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(UuDecodeLine("$ 0(#!   ", bytes));  // a space stands for 0 as well as `
    EXPECT_EQ(bytes, std::vector<std::uint8_t>({1, 2, 3, 4}));
    EXPECT_FALSE(UuDecodeLine("$`0(", bytes));
    EXPECT_EQ(bytes.size(), 4u) << "a short line keeps its declared length so the block checksum fails";
}
