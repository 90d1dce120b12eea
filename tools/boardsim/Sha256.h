#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

// SHA-256 of a byte array as 64 lower-case hexadecimal digits (the form sha256sum prints).
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace boardsim
