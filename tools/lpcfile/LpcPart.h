#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lpcfile {

struct TSector {
    std::uint32_t Start = 0;
    std::uint32_t Size = 0;
};

// What the command file needs to know of a microcontroller: its flash sectors (from address 0,
// the boot loader's own sector excluded), where the boot loader sits in flash, the RAM address
// that data is written to before it is copied, and how many bytes one copy moves.
struct TLpcPart {
    std::string Name;
    std::vector<TSector> Sectors;
    std::uint32_t BootStart = 0;
    std::uint32_t BootSize = 0;
    std::uint32_t RamBuffer = 0;
    std::uint32_t BlockSize = 4096;

    [[nodiscard]] std::uint32_t FlashEnd() const { return BootStart + BootSize; }
    // Index of the sector holding address; none beyond the last sector.
    [[nodiscard]] std::optional<std::uint32_t> SectorOf(std::uint32_t address) const;
};

// The built-in parts, by lower-case name ("lpc2148").
[[nodiscard]] std::optional<TLpcPart> BuiltInPart(const std::string& name);
[[nodiscard]] std::vector<std::string> BuiltInPartNames();

// "8x4K,14x32K,5x4K": counts and sizes (K = 1024, or plain bytes), laid out from address 0.
[[nodiscard]] bool ParseSectorList(const std::string& text, std::vector<TSector>& sectors, std::string& error);

// A part is usable when its sectors are contiguous, the boot loader starts at their end, the
// block size is one the copy command takes and the RAM buffer is word-aligned.
[[nodiscard]] bool CheckPart(const TLpcPart& part, std::string& error);

}  // namespace lpcfile
