// The deciphered lines of the three list files, any text: the device list, the identifier list
// and the revision file are read without a fault, and what was read can be found again.
#include "instructions/IDList.h"
#include "instructions/MachineList.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

void CheckDeviceList(const std::vector<std::string>& lines)
{
    TMachineList machines;
    const bool read = machines.ParseLines(lines, "Dev.lst");
    Check(read || !machines.Error().empty());
    for (std::int32_t i = 0; i < machines.Count(); ++i) {
        Check(machines.IndexOfType(machines.Items(i).Type) >= 0);
    }
}

void CheckIdentifierList(const std::vector<std::string>& lines)
{
    TIDList ids;
    const bool read = ids.ParseLines(lines, "ID.lst");
    Check(read || !ids.Error().empty());
    for (std::int32_t i = 0; i < ids.Count(); ++i) {
        Check(ids.IndexOf(ids.Items(i).Identifier) >= 0);
    }
}

// The revision file is an INI document over the deciphered lines: every section's groups and
// components, as the component list reads them.
void CheckRevisionFile(const std::vector<std::string>& lines)
{
    const TIniDocument document = TIniDocument::FromLines(lines);
    for (const auto& section : document.SectionNames()) {
        for (const auto& key : document.KeyNames(section)) {
            Check(document.ValueExists(section, key));
            Check(document.ReadString(section, key, "").size() <= TIniDocument::MaxValueLength);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> lines = Lines({reinterpret_cast<const char*>(data), size});
    CheckDeviceList(lines);
    CheckIdentifierList(lines);
    CheckRevisionFile(lines);
    return 0;
}
