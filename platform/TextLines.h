#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Reads a plain text file as lines, the way product files are written on any system: a line
// ends at CR LF, LF or a lone CR, and a line end at the very end adds no empty line. Bytes are
// kept as they are (Windows-1252). False when the file cannot be opened or read.
[[nodiscard]] bool LoadTextLines(const std::filesystem::path& file, std::vector<std::string>& lines);

// The same split of text already read: the lines without their ends.
[[nodiscard]] std::vector<std::string> SplitTextLines(std::string_view text);
