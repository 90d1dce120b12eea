#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An INI document read by the private-profile rules that product folders are written for:
// section and key names compare without regard to (ASCII) case, spaces around names and values
// are dropped, the first of duplicate keys gives the value, one pair of enclosing quotes is
// removed, values are cut at 2047 characters, and CR LF, LF and CR-only line ends read alike.
// The document keeps its lines as they stand, so writing a key changes only that key's line.
class TIniDocument {
public:
    static constexpr std::size_t MaxValueLength = 2047;

    TIniDocument() = default;
    static TIniDocument FromText(std::string_view text);
    static TIniDocument FromLines(std::vector<std::string> lines);

    [[nodiscard]] std::vector<std::string> SectionNames() const;
    [[nodiscard]] bool SectionExists(std::string_view section) const;
    // Every key of the section in file order, duplicates included.
    [[nodiscard]] std::vector<std::string> KeyNames(std::string_view section) const;
    // The index in Lines() of each of those keys, in the same order.
    [[nodiscard]] std::vector<std::size_t> KeyLines(std::string_view section) const;
    [[nodiscard]] bool ValueExists(std::string_view section, std::string_view key) const;
    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
    // The default when the key is missing or its text is not a number (see ParseInteger).
    [[nodiscard]] std::int32_t ReadInteger(std::string_view section, std::string_view key,
                                           std::int32_t defaultValue) const;

    // Updates the first line of the key in place, or adds it at the end of its section
    // (adding the section at the end when it is missing). Every other line is kept.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }
    // The lines joined, each followed by CR LF.
    [[nodiscard]] std::string ToText() const;

private:
    std::vector<std::string> lines_;
};

// Names of sections, keys and list entries compare without regard to ASCII letter case.
[[nodiscard]] char AsciiLower(char c);
[[nodiscard]] bool SameName(std::string_view a, std::string_view b);
[[nodiscard]] bool NameLess(std::string_view a, std::string_view b);

// Decimal, or hexadecimal after "$" or "0x"; leading spaces and a sign accepted. Values up to
// 0xFFFFFFFF are accepted (callers that hold 32-bit addresses need them). nullopt otherwise.
[[nodiscard]] std::optional<std::int64_t> ParseInteger(std::string_view text);

// The key lines of one section as a script runs them: every key in file order, duplicates
// included, and for each the value of the first line of that key (read as ReadString does).
struct TIniSectionLines {
    std::vector<std::string> Keys;
    std::vector<std::uint32_t> ValueIndex;   // per key line, its value in Values
    std::vector<std::string> Values;         // one per distinct key name
    std::vector<std::uint32_t> LineNumbers;  // per key line, its 1-based line in the file
};
[[nodiscard]] TIniSectionLines ReadSectionLines(std::string_view text, std::string_view section);

// Reads a whole file as bytes. A missing file is an error here; callers decide what that means.
[[nodiscard]] bool ReadTextFile(const std::filesystem::path& file, std::string& text, std::string& error);
// Reads a whole INI file. A missing file is an error here; callers decide what that means.
[[nodiscard]] bool LoadIniFile(const std::filesystem::path& file, TIniDocument& document, std::string& error);

// Writes the document to a temporary file beside `file` and renames it over `file`, so the old
// file stays whole when anything fails. The error text names the file and the system's reason.
[[nodiscard]] bool SaveIniFileAtomically(const std::filesystem::path& file, const TIniDocument& document,
                                         std::string& error);
