#pragma once

#include <string>
#include <vector>

#include "tools/lpcfile/FlashImage.h"
#include "tools/lpcfile/LpcPart.h"

namespace lpcfile {

// The lines of a command file that programs the image through the serial boot loader:
//   U 23130                 unlock (erase and copy are refused while locked)
//   P a b / E a b           prepare and erase the sectors the image covers
//   then for each block:
//   W ram n                 write n bytes to the RAM buffer, followed by UU-encoded data
//                           lines of 45 bytes, and a checksum line "K sum" after every 20
//                           data lines and after the last one (sum of the bytes they carry)
//   P a b                   prepare the sectors the block lands in
//   C flash ram n           copy the block from RAM to flash
// Data lines never hold a space (a zero is written as a grave accent), so that they are told
// apart from commands. False when the image does not fit the part.
[[nodiscard]] bool MakeCommandFile(const TFlashImage& image, const TLpcPart& part, std::vector<std::string>& lines,
                                   std::string& error);

// One UU-encoded line of at most 45 bytes.
[[nodiscard]] std::string UuEncodeLine(const std::uint8_t* bytes, std::size_t count);

}  // namespace lpcfile
