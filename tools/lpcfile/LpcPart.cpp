/*
 * Describes the flash layout of the built-in microcontroller and of parts given on the command
 * line, and checks that a description can be used for a command file. Layout and ParseSectorList
 * both place sectors back to back from address 0. SectorOf maps an address back to a sector index.
 * CheckPart requires the boot loader to begin where the last sector ends.
 */
#include "tools/lpcfile/LpcPart.h"

#include <cstdlib>
#include <sstream>

namespace lpcfile {

namespace {

// Each (count, size) pair adds count sectors of that size right after the previous ones.
std::vector<TSector> Layout(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> groups)
{
    std::vector<TSector> sectors;
    std::uint32_t address = 0;
    for (const auto& [count, size] : groups)
        for (std::uint32_t i = 0; i < count; ++i, address += size)
            sectors.push_back({address, size});
    return sectors;
}

// The parts the simulated board models. On the LPC2148 the boot loader takes the top 12 KiB
// of the 512 KiB flash; the loader itself uses RAM below 40000200 hex.
const std::vector<TLpcPart>& Parts()
{
    // The three groups end at 8000, 78000 and 7D000 hex, so BootStart matches the end of the
    // sectors as CheckPart requires. With the 3000 hex bytes of the boot loader, the flash ends at
    // 80000 hex.
    static const std::vector<TLpcPart> parts{
        {"lpc2148", Layout({{8, 0x1000}, {14, 0x8000}, {5, 0x1000}}), 0x7D000, 0x3000, 0x40000200, 4096},
    };
    return parts;
}

// Takes the text by value so a K or k suffix can be stripped in place. After that only decimal
// digits are allowed, at most seven of them, and zero is refused; 4K gives 4096 and 512 gives 512.
bool ToSize(std::string text, std::uint32_t& size)
{
    std::uint32_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) {
        unit = 1024;
        text.pop_back();
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 7)
        return false;
    size = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)) * unit;
    return size != 0;
}

}  // namespace

std::optional<std::uint32_t> TLpcPart::SectorOf(std::uint32_t address) const
{
    for (std::uint32_t i = 0; i < Sectors.size(); ++i)
        if (address >= Sectors[i].Start && address - Sectors[i].Start < Sectors[i].Size)
            return i;
    return std::nullopt;
}

std::optional<TLpcPart> BuiltInPart(const std::string& name)
{
    // Exact, case-sensitive match on the name; the entry is returned by value.
    for (const auto& part : Parts())
        if (part.Name == name)
            return part;
    return std::nullopt;
}

std::vector<std::string> BuiltInPartNames()
{
    std::vector<std::string> names;
    for (const auto& part : Parts())
        names.push_back(part.Name);
    return names;
}

bool ParseSectorList(const std::string& text, std::vector<TSector>& sectors, std::string& error)
{
    sectors.clear();
    std::istringstream in(text);
    // 64-bit so that the end of the last sector can be compared with 4 GiB without wrapping.
    std::uint64_t address = 0;
    for (std::string group; std::getline(in, group, ',');) {
        // A group without x is a single sector: 8x4K gives eight 4096-byte sectors, 12K one sector
        // of 12288 bytes, and an empty group fails ToSize.
        const auto x = group.find('x');
        std::uint32_t count = 1, size = 0;
        const bool ok = x == std::string::npos ? ToSize(group, size)
                                               : ToSize(group.substr(0, x), count) && ToSize(group.substr(x + 1), size);
        if (!ok) {
            error = "bad sector group '" + group + "' (write COUNTxSIZE, e.g. 8x4K)";
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i, address += size) {
            // The cap of 4096 sectors also keeps a huge count from growing the vector without
            // bound.
            if (address + size > 0x100000000ULL || sectors.size() >= 4096) {
                error = "the sector list '" + text + "' is larger than the address space";
                return false;
            }
            sectors.push_back({static_cast<std::uint32_t>(address), size});
        }
    }
    // An empty text yields no groups and ends here.
    if (sectors.empty()) {
        error = "the sector list is empty";
        return false;
    }
    return true;
}

bool CheckPart(const TLpcPart& part, std::string& error)
{
    if (part.Sectors.empty()) {
        error = "the part has no sectors (give --sectors)";
        return false;
    }
    const TSector& last = part.Sectors.back();
    if (part.BootStart != last.Start + last.Size) {
        error = "the boot loader must start where the sectors end";
        return false;
    }
    if (part.BlockSize != 256 && part.BlockSize != 512 && part.BlockSize != 1024 && part.BlockSize != 4096) {
        error = "the block size must be 256, 512, 1024 or 4096 bytes";
        return false;
    }
    if (part.RamBuffer % 4 != 0) {
        error = "the RAM buffer address must be a multiple of 4";
        return false;
    }
    return true;
}

}  // namespace lpcfile
