#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The key byte of every list file that comes with a product.
inline constexpr std::uint8_t ListFileKey = 0xC3;

// What keeps `bytes` from being a well-formed list enciphered with `key`: no line at all (a
// file written in plain text deciphers to none), bytes after the last line break, a last line
// that is no checksum, or a checksum that does not match. Empty when nothing does.
[[nodiscard]] std::string ListFileFault(std::string_view bytes, std::uint8_t key);

// A list of text lines stored enciphered with a checksum line, so that a list file is neither
// read nor edited by hand and a damaged one is recognised.
//
// On disk, before enciphering: every content line followed by CR LF, then the checksum (the
// byte sum of all content lines, unsigned 32-bit, in decimal) followed by CR LF. Byte i is
// XORed with key + i (mod 256); the key runs on across line ends and never restarts.
class TCryptedStringList {
public:
    std::vector<std::string> Lines;

    // Replaces Lines with the file's content lines. A run of CR and LF bytes ends one line, so
    // empty lines inside the content vanish; bytes after the last line break are dropped.
    // Throws EFileError when the file cannot be read, EConvertError when the checksum line is not
    // an unsigned 32-bit decimal number, EUpdaterError "File '<name>' is corrupt" on a checksum
    // mismatch (Lines then holds the content lines read). An empty file gives an empty list.
    void LoadFromFile(const std::filesystem::path& file, std::uint8_t key);
    // The same from bytes already read; `name` is the file name used in messages.
    void LoadFromBytes(std::string_view bytes, std::uint8_t key, std::string_view name);

    // Writes a temporary file beside `file` and renames it over `file`, so an existing file stays
    // whole when anything fails. Throws EFileError naming the file and the reason; a line that
    // holds CR or LF is refused, as it would not read back.
    void SaveToFile(const std::filesystem::path& file, std::uint8_t key);
    // The enciphered file content. Throws EUpdaterError for a line that holds CR or LF.
    [[nodiscard]] std::string EncodeToBytes(std::uint8_t key) const;

    [[nodiscard]] std::uint32_t ComputeChecksum() const;
    // The checksum computed at the last load or save.
    [[nodiscard]] std::uint32_t Checksum() const { return checksum_; }

private:
    std::uint32_t checksum_ = 0;
};
