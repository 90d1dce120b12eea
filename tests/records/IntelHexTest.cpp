#include "records/IntelHex.h"
#include "records/RecordTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Published Intel HEX example lines, and the two acknowledgement records of the board.
struct PublishedRecord {
    std::uint8_t type;
    std::uint16_t address;
    std::string data;
    std::string line;
};

const PublishedRecord kPublished[] = {
    {0x00, 0x0100, "214601360121470136007EFE09D21901", ":10010000214601360121470136007EFE09D2190140"},
    {0x00, 0x0110, "2146017E17C20001FF5F160021480119", ":100110002146017E17C20001FF5F16002148011928"},
    {0x00, 0x0130, "3F0156702B5E712B722B732146013421", ":100130003F0156702B5E712B722B732146013421C7"},
    {0x01, 0x0000, "", ":00000001FF"},
    {0x02, 0x0000, "1200", ":020000021200EA"},
    {0x03, 0x0000, "00003800", ":0400000300003800C1"},
    {0x04, 0x0000, "FFFF", ":02000004FFFFFC"},
    {0x05, 0x0000, "000000CD", ":04000005000000CD2A"},
    {rtACCEPTED, 0x0000, "", ":00000014EC"},
    {rtREFUSED, 0x0000, "", ":00000012EE"},
    {rtOUTPUT_BIT, 0x0102, "01", ":0101021F01DC"},
};

std::uint8_t LastByteOf(const std::string& line)
{
    return static_cast<std::uint8_t>(std::stoul(line.substr(line.size() - 2), nullptr, 16));
}

TEST(IntelHexRecord, BuildsAndChecksPublishedRecords)
{
    for (const auto& r : kPublished) {
        EXPECT_EQ(BuildRecord(r.type, r.address, r.data), r.line);
        EXPECT_EQ(RecordChecksum(r.line), LastByteOf(r.line)) << r.line;
        EXPECT_TRUE(IsRecordChecksumValid(r.line)) << r.line;
    }
}

TEST(IntelHexRecord, ParsesPublishedRecords)
{
    for (const auto& r : kPublished) {
        for (const char* terminator : {"", "\r", "\r\n"}) {
            HexRecord record;
            ASSERT_TRUE(ParseRecord(r.line + terminator, record)) << r.line;
            EXPECT_EQ(record.RecType, r.type);
            EXPECT_EQ(record.Address, r.address);
            EXPECT_EQ(record.Count, r.data.size() / 2);
            EXPECT_EQ(RecordDataToHex(record), r.data);
        }
    }
}

TEST(IntelHexRecord, LowerCaseDigitsParseLikeUpperCase)
{
    HexRecord record;
    ASSERT_TRUE(ParseRecord(":10010000214601360121470136007efe09d2190140", record));
    EXPECT_EQ(record.Address, 0x0100);
    EXPECT_EQ(record.Count, 16);
    EXPECT_EQ(record.Data[12], 0x09);
    EXPECT_EQ(record.Data[15], 0x01);
    EXPECT_EQ(RecordDataToHex(record), "214601360121470136007EFE09D21901");
}

TEST(IntelHexRecord, AcceptsUpTo251DataBytes)
{
    HexRecord record;
    EXPECT_TRUE(ParseRecord(":FB000000" + std::string(2 * 251, '0') + "05", record));
    EXPECT_EQ(record.Count, 251);
}

TEST(IntelHexRecord, MalformedLinesFailAndLeaveTheRecordUntouched)
{
    const std::string cases[] = {
        "",
        "\r",
        ":00000014E",     // 10 characters
        ":00000014ED",    // last checksum digit altered
        ":01000014EB",    // count promises a data byte that is not there
        ":0500000102FF",  // count promises more digits than the line holds
        ":0G000014EC",    // non-hex digits that would count as 0 in the sum
        ":0000Z014EC",
        ":01000000FFGG",
        ":00000014 C",
        ":FC000000" + std::string(2 * 252, '0') + "04",  // 252 data bytes, checksum right
    };
    for (const auto& line : cases) {
        HexRecord record;
        record.Address = 0x1234;
        record.Count = 3;
        record.RecType = 0x7E;
        record.Data[0] = 0xAA;
        EXPECT_FALSE(ParseRecord(line, record)) << line;
        EXPECT_EQ(record.Address, 0x1234) << line;
        EXPECT_EQ(record.Count, 3) << line;
        EXPECT_EQ(record.RecType, 0x7E) << line;
        EXPECT_EQ(record.Data[0], 0xAA) << line;
    }
}

// A board may pad its reply after the checksum; the record is count, digits and checksum.
TEST(IntelHexRecord, CharactersAfterTheChecksumAreIgnored)
{
    const std::string cases[] = {":00000014EC00", ":00000014EC0", ":00000014ECxyz\r\n", ":0101021F01DC01DC"};
    for (const auto& line : cases) {
        HexRecord record;
        ASSERT_TRUE(ParseRecord(line, record)) << line;
        EXPECT_EQ(RecordDataToHex(record) + "/" + std::to_string(record.RecType),
                  line.starts_with(":01") ? "01/31" : "/20")
            << line;
    }
}

TEST(IntelHexRecord, ChecksumValidityNeedsTheChecksumDigits)
{
    EXPECT_FALSE(IsRecordChecksumValid(":00000014ED"));
    EXPECT_FALSE(IsRecordChecksumValid(":00000014E"));
    EXPECT_FALSE(IsRecordChecksumValid(":01000000FF"));
    EXPECT_FALSE(IsRecordChecksumValid(":01000000FFGG"));  // "GG" is not 00
    EXPECT_FALSE(IsRecordChecksumValid(""));
}

TEST(IntelHexRecord, EmptyRecordDataIsEmptyText)
{
    HexRecord record;
    record.Data[0] = 0x55;
    record.Count = 0;
    EXPECT_EQ(RecordDataToHex(record), "");
}

TEST(ReadWordBE, MostSignificantByteFirst)
{
    const std::vector<std::uint8_t> bytes{0x12, 0x34, 0xAB};
    EXPECT_EQ(ReadWordBE(bytes), 0x1234);
    EXPECT_EQ(ReadWordBE(bytes, 1), 0x34AB);
    // Beyond the end the bytes count as 0 instead of being read.
    EXPECT_EQ(ReadWordBE(bytes, 2), 0xAB00);
    EXPECT_EQ(ReadWordBE(bytes, 3), 0);
    EXPECT_EQ(ReadWordBE(std::vector<std::uint8_t>{}), 0);
}

}  // namespace
