#pragma once

#include <string>
#include <string_view>

// Hex-string helpers for JTAG scan data.

// ANDs value with mask digit by digit, in place. Only upper-case digits count; any other
// character, lower-case digits included, acts as 0. When the lengths differ, value is left
// unchanged.
void HexStrAnd(std::string_view mask, std::string& value);

// The text with the order of its two-character groups reversed ("AABBCC" gives "CCBBAA").
// With an odd length, groups are swapped pairwise from both ends and the middle stays.
std::string HexStrReverseBytes(std::string_view text);
