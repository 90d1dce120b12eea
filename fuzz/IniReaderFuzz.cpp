// Arbitrary bytes as an INI document: reading must never fail, and what was read must hold
// the reader's own promises.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The one-pass section reader that scripts run from gives what the document gives.
void CompareSectionLines(std::string_view text, const TIniDocument& document, const std::string& section)
{
    const TIniSectionLines lines = ReadSectionLines(text, section);
    const auto keys = document.KeyNames(section);
    Check(lines.Keys == keys);
    Check(lines.ValueIndex.size() == keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Check(lines.Values.at(lines.ValueIndex[i]) == document.ReadString(section, keys[i], ""));
    }
}

void ExerciseSection(TIniDocument& document, const std::string& section)
{
    Check(document.SectionExists(section));
    const auto keys = document.KeyNames(section);
    for (const auto& key : keys) {
        Check(document.ValueExists(section, key));
        Check(document.ReadString(section, key, "").size() <= TIniDocument::MaxValueLength);
        static_cast<void>(document.ReadInteger(section, key, 0));
        static_cast<void>(ParseInteger(key));
    }
    if (!keys.empty()) {
        // Updating a key that exists rewrites its line in place.
        const auto lineCount = document.Lines().size();
        document.WriteString(section, keys.front(), "v1");
        Check(document.Lines().size() == lineCount);
        Check(document.ReadString(section, keys.front(), "") == "v1");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = TIniDocument::FromText(text);
    const TIniDocument original = document;
    for (const auto& section : original.SectionNames()) {
        CompareSectionLines(text, original, section);
        ExerciseSection(document, section);
    }
    static_cast<void>(ParseInteger(text));
    // Writing and reading again gives the same lines.
    Check(TIniDocument::FromText(document.ToText()).Lines() == document.Lines());
    return 0;
}
