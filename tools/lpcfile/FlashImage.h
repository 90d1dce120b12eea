#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lpcfile {

// The bytes to program, from Base on; bytes that no input gives are FF, as erased flash reads.
struct TFlashImage {
    std::uint32_t Base = 0;
    std::vector<std::uint8_t> Bytes;

    [[nodiscard]] std::uint64_t End() const { return std::uint64_t{Base} + Bytes.size(); }
};

// A raw binary placed at `address`.
[[nodiscard]] bool LoadBinary(const std::filesystem::path& file, std::uint32_t address, TFlashImage& image,
                              std::string& error);
// An Intel HEX file (data, end of file, extended segment and linear addresses); its addresses
// are flash addresses. Errors name the line.
[[nodiscard]] bool LoadIntelHex(const std::filesystem::path& file, TFlashImage& image, std::string& error);

// The boot loader starts the user code only when the eight words of the vector table at
// address 0 sum to 0; the reserved word at 14 hex is set so that they do. False when the image
// does not hold the vector table. The word written is returned in `word`.
[[nodiscard]] bool MakeBootable(TFlashImage& image, std::uint32_t& word);

}  // namespace lpcfile
