#include "instructions/ID.h"

#include <gtest/gtest.h>

namespace {

struct TCrcCase {
    const char* identifier;
    bool valid;
};

// The valid codes: the registration number worked through in Maxim's application note 27
// (02 1C B8 01 00 00 00, CRC A2), and codes whose last byte Debian's python3-crccheck
// (Crc8Maxim) computed.
const TCrcCase CrcCases[] = {
    {"021CB801000000A2", true},        {"28A2D98400000108", true},   {"FFFFFFFFFFFFFF14", true},
    {"2D000001234567AA", true},        {"10ab12cd34ef562F", true},  // lower-case digits are read as well
    {"02 1C B8 01 00 00 00 A2", true},                              // white space is ignored
    {"\t021CB801000000A2\r\n", true},  {"021CB80100ZZ00A2", true},  // a pair that is not hexadecimal reads as 00
    {"021CB801000000A3", false},       {"121CB801000000A2", false},  {"28A2D98400000109", false},
    {"0000000000000000", false},  // its CRC is 0, but no board carries it
    {"021CB801000000A", false},        {"021CB801000000A20", false}, {"", false},
};

TEST(IDTest, IsValidChecksTheOneWireCrc)
{
    for (const auto& c : CrcCases) {
        EXPECT_EQ(TID(c.identifier, 0, false).IsValid(), c.valid) << '"' << c.identifier << '"';
    }
}

}  // namespace
