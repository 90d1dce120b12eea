#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_map>

namespace {

constexpr std::string_view Blanks = " \t";

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

enum class TLineKind { Other, Section, Key };

struct TParsedLine {
    TLineKind kind = TLineKind::Other;
    std::string_view name;
    std::string_view value;
};

// "[name]" opens a section (the name runs to the last "]"); "key=value" is a key. A line that
// starts with ";" and holds "=" is a key as well: scripts carry their comment instruction as
// such keys, so they must reach the script processor. Every other line is kept but not seen.
TParsedLine ParseLine(std::string_view line)
{
    const std::string_view text = Trim(line);
    if (!text.empty() && text.front() == '[') {
        const auto close = text.rfind(']');
        if (close != std::string_view::npos) {
            return {TLineKind::Section, Trim(text.substr(1, close - 1)), {}};
        }
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return {TLineKind::Key, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

std::string_view WithoutBom(std::string_view text)
{
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    if (text.starts_with(Bom)) {
        text.remove_prefix(Bom.size());
    }
    return text;
}

// A UTF-8 byte order mark in front of the first line would hide a section header there.
std::string_view LineForParsing(const std::vector<std::string>& lines, std::size_t index)
{
    const std::string_view line = lines[index];
    return index == 0 ? WithoutBom(line) : line;
}

struct TSectionRange {
    std::size_t header = 0;
    std::size_t end = 0;  // one past the section's last line
};

// Only the first section of a name is read, as the first of duplicate keys is.
std::optional<TSectionRange> FindSection(const std::vector<std::string>& lines, std::string_view section)
{
    std::optional<TSectionRange> range;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TParsedLine parsed = ParseLine(LineForParsing(lines, i));
        if (parsed.kind != TLineKind::Section) {
            continue;
        }
        if (range) {
            range->end = i;
            return range;
        }
        if (SameName(parsed.name, section)) {
            range = TSectionRange{i, lines.size()};
        }
    }
    return range;
}

std::optional<std::size_t> FindKeyLine(const std::vector<std::string>& lines, const TSectionRange& range,
                                       std::string_view key)
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const TParsedLine parsed = ParseLine(lines[i]);
        if (parsed.kind == TLineKind::Key && SameName(parsed.name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// A line end inside a written name or value would split it into lines of its own.
std::string SingleLine(std::string_view text)
{
    std::string result(text);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return result;
}

std::optional<int> HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = AsciiLower(c);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return std::nullopt;
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// Calls visit(line) for every line of the text; CR LF, LF and CR end a line alike.
template <typename TVisit>
void ForEachLine(std::string_view text, TVisit visit)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            visit(text.substr(start));
            break;
        }
        visit(text.substr(start, end - start));
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
}

// Key names compared and hashed without regard to case, as views into the text being read.
struct TFoldedHash {
    std::size_t operator()(std::string_view name) const
    {
        std::size_t hash = 14695981039346656037ULL;
        for (const char c : name) {
            hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ULL;
        }
        return hash;
    }
};
struct TFoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

std::string ValueText(std::string_view value)
{
    return std::string(Unquote(value).substr(0, TIniDocument::MaxValueLength));
}

}  // namespace

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool NameLess(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

TIniDocument TIniDocument::FromText(std::string_view text)
{
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return FromLines(std::move(lines));
}

TIniDocument TIniDocument::FromLines(std::vector<std::string> lines)
{
    TIniDocument document;
    document.lines_ = std::move(lines);
    return document;
}

std::vector<std::string> TIniDocument::SectionNames() const
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const TParsedLine parsed = ParseLine(LineForParsing(lines_, i));
        if (parsed.kind != TLineKind::Section) {
            continue;
        }
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return SameName(n, parsed.name); });
        if (!known) {
            names.emplace_back(parsed.name);
        }
    }
    return names;
}

bool TIniDocument::SectionExists(std::string_view section) const
{
    return FindSection(lines_, section).has_value();
}

std::vector<std::string> TIniDocument::KeyNames(std::string_view section) const
{
    std::vector<std::string> names;
    for (const std::size_t line : KeyLines(section)) {
        names.emplace_back(ParseLine(lines_[line]).name);
    }
    return names;
}

std::vector<std::size_t> TIniDocument::KeyLines(std::string_view section) const
{
    std::vector<std::size_t> keyLines;
    const auto range = FindSection(lines_, section);
    if (!range) {
        return keyLines;
    }
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        if (ParseLine(lines_[i]).kind == TLineKind::Key) {
            keyLines.push_back(i);
        }
    }
    return keyLines;
}

bool TIniDocument::ValueExists(std::string_view section, std::string_view key) const
{
    const auto range = FindSection(lines_, section);
    return range && FindKeyLine(lines_, *range, key).has_value();
}

std::string TIniDocument::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const
{
    const auto range = FindSection(lines_, section);
    const auto line = range ? FindKeyLine(lines_, *range, key) : std::nullopt;
    if (!line) {
        return std::string(defaultValue);
    }
    return ValueText(ParseLine(lines_[*line]).value);
}

std::int32_t TIniDocument::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const auto value = ParseInteger(ReadString(section, key, ""));
    if (!value) {
        return defaultValue;
    }
    // Values above 0x7FFFFFFF wrap as 32-bit words do ("$FFFFFFFF" reads as -1).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

void TIniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string line = SingleLine(key) + "=" + SingleLine(value);
    const auto range = FindSection(lines_, section);
    if (!range) {
        lines_.push_back("[" + SingleLine(section) + "]");
        lines_.push_back(line);
        return;
    }
    if (const auto keyLine = FindKeyLine(lines_, *range, key)) {
        // The key keeps the spelling it has in the file.
        lines_[*keyLine] = std::string(ParseLine(lines_[*keyLine]).name) + "=" + SingleLine(value);
        return;
    }
    // After the section's last non-blank line, so blank lines before the next header stay there.
    std::size_t insertAt = range->end;
    while (insertAt > range->header + 1 && Trim(lines_[insertAt - 1]).empty()) {
        --insertAt;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

void TIniDocument::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

std::string TIniDocument::ToText() const
{
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::optional<std::int64_t> ParseInteger(std::string_view text)
{
    std::size_t i = text.find_first_not_of(Blanks);
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        base = 16;
        i += 1;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : std::int64_t{0xFFFFFFFF};
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const auto digit = HexDigit(text[i]);
        if (!digit || static_cast<unsigned>(*digit) >= base) {
            return std::nullopt;
        }
        magnitude = magnitude * base + *digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return negative ? -magnitude : magnitude;
}

// One pass over the text, holding only the section's own lines: the script processor takes
// a section of any size at a cost per line that does not depend on that size.
TIniSectionLines ReadSectionLines(std::string_view text, std::string_view section)
{
    TIniSectionLines result;
    std::unordered_map<std::string_view, std::uint32_t, TFoldedHash, TFoldedEqual> valueOfKey;
    bool first = true;
    bool inSection = false;
    bool done = false;
    std::uint32_t lineNumber = 0;
    ForEachLine(text, [&](std::string_view line) {
        ++lineNumber;
        const TParsedLine parsed = ParseLine(first ? WithoutBom(line) : line);
        first = false;
        if (done) {
            return;
        }
        if (parsed.kind == TLineKind::Section) {
            // Only the first section of a name is read, as the first of duplicate keys is.
            done = inSection;
            inSection = !done && SameName(parsed.name, section);
            return;
        }
        if (!inSection || parsed.kind != TLineKind::Key) {
            return;
        }
        const auto [entry, added] = valueOfKey.try_emplace(parsed.name,
                                                           static_cast<std::uint32_t>(result.Values.size()));
        if (added) {
            result.Values.push_back(ValueText(parsed.value));
        }
        result.Keys.emplace_back(parsed.name);
        result.ValueIndex.push_back(entry->second);
        result.LineNumbers.push_back(lineNumber);
    });
    return result;
}

bool ReadTextFile(const std::filesystem::path& file, std::string& text, std::string& error)
{
    std::error_code code;
    if (std::filesystem::is_directory(file, code)) {
        error = "Cannot read file '" + file.string() + "': " + SystemReason(EISDIR);
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        error = "Cannot read file '" + file.string() + "': " + SystemReason(errno);
        return false;
    }
    // Read straight into one buffer of the file's size: a large script is held once, not twice.
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    text.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    if (stream.bad()) {
        error = "Cannot read file '" + file.string() + "': read error";
        return false;
    }
    return true;
}

bool LoadIniFile(const std::filesystem::path& file, TIniDocument& document, std::string& error)
{
    std::string text;
    if (!ReadTextFile(file, text, error)) {
        return false;
    }
    document = TIniDocument::FromText(text);
    return true;
}

bool SaveIniFileAtomically(const std::filesystem::path& file, const TIniDocument& document, std::string& error)
{
    return WriteFileAtomically(file, document.ToText(), error);
}
