#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

// UU-encoded lines as the LPC boot loader uses them: a length character (32 + n, n <= 45),
// then each group of 3 bytes as 4 characters of 6 bits (32 + v, with ` standing for 0).
std::string UuEncodeLine(const std::uint8_t* bytes, std::size_t count);
// Decodes one line; false when it is malformed. The declared length is still returned in bytes
// (padded with zeros) so that a damaged line shows up in the block checksum.
[[nodiscard]] bool UuDecodeLine(const std::string& line, std::vector<std::uint8_t>& bytes);

}  // namespace boardsim
