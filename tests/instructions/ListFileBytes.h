#pragma once

// Builds list files byte by byte for the tests, from the format's description alone: each plain
// byte i is XORed with key + i (mod 256); the plain text is every line followed by CR LF, then
// the byte sum of the lines in decimal followed by CR LF.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace listfile {

inline std::string Encipher(std::string_view plain, std::uint8_t key = 0xC3)
{
    std::string bytes(plain);
    for (auto& b : bytes) {
        b = static_cast<char>(static_cast<std::uint8_t>(b) ^ key);
        key = static_cast<std::uint8_t>(key + 1);
    }
    return bytes;
}

inline std::string PlainWithChecksum(const std::vector<std::string>& lines)
{
    std::string plain;
    std::uint32_t sum = 0;
    for (const auto& line : lines) {
        plain += line + "\r\n";
        for (const char c : line) {
            sum += static_cast<std::uint8_t>(c);
        }
    }
    return plain + std::to_string(sum) + "\r\n";
}

inline std::string Bytes(const std::vector<std::string>& lines, std::uint8_t key = 0xC3)
{
    return Encipher(PlainWithChecksum(lines), key);
}

inline void Write(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace listfile
