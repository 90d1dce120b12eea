/*
 * Checks the content of two kinds of product files before use. CommandFileFault accepts a command
 * file only when it is text without a byte order mark and every line is a command, a checksum line
 * or a UU-encoded data line; otherwise it reports the first line that is not. RevisionListFaults
 * walks each section of a revision list and reports comma-separated component names that begin or
 * end with a blank the updater keeps. ListedRevisions collects the sections whose names are
 * integers.
 */
#include "tools/productcheck/ContentChecks.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/TextLines.h"

namespace {

constexpr std::string_view CommandFileKind = "not a serial boot loader command file: ";
constexpr std::string_view MakeItWithLpcfile = "; make it with lpcfile from the firmware image";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// The loader takes at most 45 bytes in one UU-encoded line.
constexpr unsigned MaxDataLineBytes = 45;

bool IsTextByte(unsigned char c)
{
    // Printable ASCII plus CR, LF and tab; any other byte, including every byte above 7F hex,
    // counts as binary.
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
}

// A data line: a length character (32 + n, ` for 0), then 4 characters for each 3 bytes.
bool IsUuDataLine(std::string_view line)
{
    // Space through grave accent are the only characters UU encoding produces.
    const auto outsideAlphabet = [](char c) { return c < 0x20 || c > 0x60; };
    if (std::any_of(line.begin(), line.end(), outsideAlphabet))
        return false;
    // The mask turns the grave accent (60 hex) into 0. Example: # gives 3 bytes, so the line must
    // be 1 + 4 = 5 characters long.
    const unsigned count = static_cast<unsigned>(line[0] - 0x20) & 0x3F;
    return count <= MaxDataLineBytes && line.size() == 1 + 4 * ((count + 2) / 3);
}

bool IsDecimal(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A command is one upper-case letter and its operands after a space; a checksum line is
// "K" and a decimal sum.
bool IsCommandLine(std::string_view line, std::size_t space)
{
    // The space must come right after a single letter, so a lower-case or two-letter command
    // fails.
    if (space != 1 || line[0] < 'A' || line[0] > 'Z')
        return false;
    // Only K lines are checked beyond the letter: K 1234 passes, while K 12 34 and a bare "K " do
    // not.
    return line[0] != 'K' || IsDecimal(line.substr(2));
}

// The updater sends a line with no space (or a leading one) as data and any other as a command.
bool IsPlayableLine(std::string_view line)
{
    // Empty lines pass.
    if (line.empty())
        return true;
    const std::size_t space = line.find(' ');
    // A line with no space, or one starting with a space, is judged as data.
    if (space == std::string_view::npos || space == 0)
        return IsUuDataLine(line);
    return IsCommandLine(line, space);
}

// The 1-based line that holds the byte at offset: one more than the line ends before it.
std::size_t LineAt(std::string_view bytes, std::size_t offset)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const bool crOfCrLf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if ((bytes[i] == '\n' || bytes[i] == '\r') && !crOfCrLf)
            ++line;
    }
    return line;
}

std::string ByteText(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return text;
}

std::optional<TContentFault> BinaryFault(std::string_view bytes)
{
    // Tested before the binary scan because the mark's bytes fail IsTextByte and would otherwise
    // be reported as binary data at offset 0.
    if (bytes.starts_with(ByteOrderMark))
        return TContentFault{1,
                             std::string(CommandFileKind)
                                 + "it begins with a byte order mark, which the updater would send to the loader"};
    const auto binary = std::find_if(bytes.begin(), bytes.end(),
                                     [](char c) { return !IsTextByte(static_cast<unsigned char>(c)); });
    if (binary == bytes.end())
        return std::nullopt;
    const std::size_t offset = static_cast<std::size_t>(binary - bytes.begin());
    const std::size_t line = LineAt(bytes, offset);
    return TContentFault{line,
                         std::string(CommandFileKind) + "it holds binary data (byte "
                             + ByteText(static_cast<unsigned char>(*binary)) + " at offset " + std::to_string(offset)
                             + ")" + std::string(MakeItWithLpcfile)};
}

// A blank the window does not trim from a component name: it trims spaces only.
std::string_view KeptBlank(char c)
{
    // Only these characters make a leading or trailing character worth a fault; spaces are trimmed
    // elsewhere and give none.
    switch (c) {
    case '\t': return "a tab";
    case '\xA0': return "a non-breaking space";
    case '\v':
    case '\f': return "a control character";
    default: return {};
    }
}

std::string_view TrimSpaces(std::string_view text)
{
    // Text made only of spaces becomes empty.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithoutBlanks(std::string_view name)
{
    std::string shown;
    // Drops spaces and kept blanks so that the name in the message reads as the section it would
    // have to match.
    std::copy_if(name.begin(), name.end(), std::back_inserter(shown),
                 [](char c) { return c != ' ' && KeptBlank(c).empty(); });
    return shown;
}

void CheckComponents(std::string_view group, std::string_view value, std::size_t line,
                     std::vector<TContentFault>& faults)
{
    while (!value.empty()) {
        // Consumes the value one component at a time; after the last piece without a comma, value
        // becomes empty and the loop ends.
        const auto comma = value.find(',');
        const std::string_view component = TrimSpaces(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        // Empty components, as between two commas, are skipped.
        if (component.empty())
            continue;
        // The start is tested first, so a name with blanks at both ends is reported once, as
        // beginning with one. Example: the value "a ,<tab>b" yields one fault, for b beginning
        // with a tab.
        const bool atStart = !KeptBlank(component.front()).empty();
        const std::string_view blank = atStart ? KeptBlank(component.front()) : KeptBlank(component.back());
        if (blank.empty())
            continue;
        const std::string name = WithoutBlanks(component);
        faults.push_back({line,
                          "the component " + name + " of " + std::string(group) + (atStart ? " begins" : " ends")
                              + " with " + std::string(blank)
                              + ", which the updater keeps in its name: it never matches the section [" + name + "]"});
    }
}

}  // namespace

std::optional<TContentFault> CommandFileFault(const std::string& bytes)
{
    if (auto binary = BinaryFault(bytes))
        return binary;
    const std::vector<std::string> lines = SplitTextLines(bytes);
    if (lines.empty())
        return TContentFault{0, std::string(CommandFileKind) + "it is empty: nothing would be sent"};
    // Stops at the first line that cannot be played, so at most one fault is reported.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!IsPlayableLine(lines[i]))
            return TContentFault{
                i + 1,
                std::string(CommandFileKind) + "line " + std::to_string(i + 1)
                    + " is neither a command (a letter, a space, its numbers) nor a UU-encoded data line"
                    + std::string(MakeItWithLpcfile)};
    }
    return std::nullopt;
}

std::vector<TContentFault> RevisionListFaults(const TIniDocument& revisions)
{
    std::vector<TContentFault> faults;
    for (const std::string& section : revisions.SectionNames()) {
        const auto keys = revisions.KeyNames(section);
        const auto lines = revisions.KeyLines(section);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The first of two equal keys is the one read.
            const auto sameKey = [&](const std::string& earlier) { return SameName(earlier, keys[i]); };
            // Compares with the earlier keys through SameName, so a later duplicate is skipped
            // whatever its value.
            if (std::any_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), sameKey))
                continue;
            // A key without a value reads as empty and yields no fault.
            const std::string value = revisions.ReadString(section, keys[i], "");
            CheckComponents(keys[i], value, lines[i] + 1, faults);
        }
    }
    return faults;
}

std::vector<int> ListedRevisions(const TIniDocument& revisions)
{
    std::vector<int> numbers;
    for (const std::string& section : revisions.SectionNames()) {
        // Only section names that ParseInteger accepts are kept, in the order SectionNames gives.
        if (const auto number = ParseInteger(section))
            numbers.push_back(static_cast<int>(*number));
    }
    return numbers;
}
