#include "sequencer/MemoryMap.h"

#include "platform/IniFile.h"

#include <string>

TMemoryMap DefaultMemoryMap()
{
    TMemoryMap map{};
    for (std::size_t i = 0; i < map.size(); ++i) {
        map[i] = MemoryMapKeys[i].Default;
    }
    return map;
}

TMemoryMap LoadMemoryMap(const std::filesystem::path& file)
{
    TIniDocument document;
    std::string error;
    if (!LoadIniFile(file, document, error)) {
        return DefaultMemoryMap();
    }
    return ReadMemoryMap(document);
}

TMemoryMap ReadMemoryMap(const TIniDocument& document)
{
    TMemoryMap map = DefaultMemoryMap();
    for (std::size_t i = 0; i < map.size(); ++i) {
        const std::string text = document.ReadString("INFO", MemoryMapKeys[i].Key, "");
        if (const auto value = ParseInteger(text)) {
            // A negative value is taken as the 32-bit word it writes ("-1" is $FFFFFFFF).
            map[i] = static_cast<std::uint32_t>(*value);
        }
    }
    return map;
}
