#pragma once

#include <string>
#include <vector>

// Intel HEX images damaged as a copy or a download leaves them, each with the line and the
// reason the updater names. Checksums worked by hand: 04+00+00+00+01+02+03+04 = 0E, so the
// first record's checksum is F2; type 07 without data sums to 07, checksum F9.
struct TDamagedImage {
    const char* Name;
    std::string Text;
    std::string Cause;  // "line: reason"
};

inline const std::string ValidRecord = ":0400000001020304F2\r\n";
inline const std::string EndOfFile = ":00000001FF\r\n";

inline const std::vector<TDamagedImage> DamagedImages{
    {"cut before the end-of-file record", ValidRecord + ValidRecord, "2: no end-of-file record"},
    {"bad checksum", ValidRecord + ":0400000001020304F3\r\n" + EndOfFile, "2: checksum is F3, the bytes sum to 0E"},
    {"count that does not match", ":0500000001020304F1\r\n" + EndOfFile,
     "1: the count says 5 data bytes (21 characters), the line holds 19 characters"},
    {"binary line",
     ValidRecord
         + std::string("\x7F"
                       "ELF\x02\x01\x01\x00\x00",
                       9)
         + "\r\n" + EndOfFile,
     "2: not a record"},
    {"line longer than any record", ":" + std::string(600, '0') + "\r\n" + EndOfFile,
     "1: the line is 601 characters long, longer than any record (513)"},
    {"record of an unknown type", ValidRecord + ":00000007F9\r\n" + EndOfFile,
     "2: record type 07 is not an Intel HEX type"},
};
