#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TIniDocument;

// The target's RAM regions, as fourteen 32-bit addresses in the order every handler takes them.
using TMemoryMap = std::array<std::uint32_t, 14>;

struct TMemoryMapKey {
    std::string_view Key;
    std::uint32_t Default;
};

// Interrupt vectors, the BootExt loader, what BootExt shares with RozuReve, RozuReve's own
// variables, what RozuReve shares with BootExt and RozuReve's globals: consecutive regions.
inline constexpr std::array<TMemoryMapKey, 14> MemoryMapKeys{{
    {"MAP_VARS_ROZUREVE_GLOBAL_END", 0x40007FFF},
    {"MAP_VARS_ROZUREVE_GLOBAL_START", 0x40007F80},
    {"MAP_VARS_ROZUREVE2EXT_END", 0x40007F7F},
    {"MAP_VARS_ROZUREVE2EXT_START", 0x40007D80},
    {"MAP_VARS_ROZUREVE_END", 0x40007D7F},
    {"MAP_VARS_ROZUREVE_START", 0x40007580},
    {"MAP_VARS_BOOTEXT2MINI_END", 0x4000757F},
    {"MAP_VARS_BOOTEXT2MINI_START", 0x40007500},
    {"MAP_FUNC_BOOTEXT2MINI_END", 0x400074FF},
    {"MAP_FUNC_BOOTEXT2MINI_START", 0x40007400},
    {"MAP_BOOTEXT_END", 0x400073FF},
    {"MAP_BOOTEXT_START", 0x40000040},
    {"MAP_RAM_ITVECTORS_END", 0x4000003F},
    {"MAP_RAM_ITVECTORS_START", 0x40000000},
}};

[[nodiscard]] TMemoryMap DefaultMemoryMap();

// Section [INFO] of the optional memory map file. A missing or unreadable file gives every
// default; a key that is missing or not a number (decimal, "$" or "0x" hexadecimal) gives its own.
// What was found and not used goes to `notes`, when given, one line each: the file, the key,
// the value found and the value used.
[[nodiscard]] TMemoryMap LoadMemoryMap(const std::filesystem::path& file, std::vector<std::string>* notes = nullptr);
// The same from a document already read; the notes then name only the key.
[[nodiscard]] TMemoryMap ReadMemoryMap(const TIniDocument& document, std::vector<std::string>* notes = nullptr);
