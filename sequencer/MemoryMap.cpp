/*
 * Builds the table of fourteen target RAM addresses. DefaultMemoryMap copies each key's default in
 * table order. ReadMemoryMap starts from those defaults and replaces each [INFO] value that parses
 * as an integer. LoadMemoryMap reads the file first and puts the file name in front of each note.
 */
#include "sequencer/MemoryMap.h"

#include "platform/IniFile.h"

#include <cstdio>
#include <string>
#include <system_error>

TMemoryMap DefaultMemoryMap()
{
    TMemoryMap map{};
    for (std::size_t i = 0; i < map.size(); ++i) {
        map[i] = MemoryMapKeys[i].Default;
    }
    return map;
}

TMemoryMap LoadMemoryMap(const std::filesystem::path& file, std::vector<std::string>* notes)
{
    TIniDocument document;
    std::string error;
    std::error_code missing;
    if (!LoadIniFile(file, document, error)) {
        // Only a file that exists but fails to load gets a note; an absent file is optional and
        // quietly gives every default.
        if (notes != nullptr && std::filesystem::exists(file, missing))
            notes->push_back(file.string() + ": " + error + "; every address takes its default");
        return DefaultMemoryMap();
    }
    std::vector<std::string> found;
    const TMemoryMap map = ReadMemoryMap(document, &found);
    if (notes != nullptr) {
        for (const std::string& note : found)
            notes->push_back(file.string() + ": " + note);
    }
    return map;
}

TMemoryMap ReadMemoryMap(const TIniDocument& document, std::vector<std::string>* notes)
{
    TMemoryMap map = DefaultMemoryMap();
    for (std::size_t i = 0; i < map.size(); ++i) {
        const TMemoryMapKey& key = MemoryMapKeys[i];
        const std::string text = document.ReadString("INFO", key.Key, "");
        // A key that is absent is not noted, because ValueExists is checked first; a key that is
        // present but does not parse keeps its default and is noted.
        if (const auto value = ParseInteger(text)) {
            // A negative value is taken as the 32-bit word it writes ("-1" is $FFFFFFFF).
            map[i] = static_cast<std::uint32_t>(*value);
        } else if (notes != nullptr && document.ValueExists("INFO", key.Key)) {
            char used[16];
            // "%08X" pads to eight hexadecimal digits, as in 0x40007FFF; those ten characters and
            // the terminator fit in 16.
            std::snprintf(used, sizeof used, "0x%08X", static_cast<unsigned>(key.Default));
            notes->push_back(std::string(key.Key) + " is \"" + text + "\", not a 32-bit number; " + used + " is used");
        }
    }
    return map;
}
