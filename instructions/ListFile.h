#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The steps that the product's enciphered list files share: reading the lines, cutting a line
// at its commas, reading a decimal field, and naming the file and line of a fault.

// The file's plain lines. False when it does not exist or cannot be read; `error` says why.
[[nodiscard]] bool ReadListFile(const std::filesystem::path& file, std::uint8_t key, std::vector<std::string>& lines,
                                std::string& error);

[[nodiscard]] std::vector<std::string_view> SplitAtCommas(std::string_view line);

// "<file> line <n>: " for the line at `index`, counted from 0.
[[nodiscard]] std::string ListLinePrefix(const std::string& fileName, std::size_t index);

// Decimal digits after optional leading blanks and a sign ("-" only for a signed T).
template <typename T>
[[nodiscard]] std::optional<T> ParseDecimal(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(first);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    T value{};
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}
