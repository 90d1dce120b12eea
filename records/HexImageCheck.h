#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/IntelHex.h"
#include "records/LineTable.h"

// What an image sent to the board line by line must be, checked before anything is sent: every
// line that is not blank is one whole Intel HEX record (its count matching its length, its
// checksum right, a type the standard knows, at most the data bytes the board takes in one
// record), and the last record is the end-of-file record. A file without lines passes: its own
// message ("is empty") says more.
struct THexImageRules {
    // A boot extension is verified by the image sum, which stops at a blank line and cannot
    // take the start address records (types 03 and 05): its image may hold neither before its
    // end-of-file record.
    bool Summed = false;
};

// The first fault, its line counted from 1 ("no end-of-file record" on the last line).
[[nodiscard]] std::optional<THexImageFault> CheckHexImage(const TLineTable& lines, THexImageRules rules = {});
[[nodiscard]] std::optional<THexImageFault> CheckHexImage(const std::vector<std::string>& lines,
                                                          THexImageRules rules = {});

// "file:line: cause", as a status line or a checker's report gives it.
[[nodiscard]] std::string DescribeImageFault(const std::string& file, const THexImageFault& fault);
