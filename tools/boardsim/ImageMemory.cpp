/*
 * Keeps written bytes in 4096-byte pages that are made on first write and filled with FF, so
 * untouched bytes of a page and pages never made both read as FF. Each successful Write also
 * widens the span that covers written addresses.
 */
#include "tools/boardsim/ImageMemory.h"

#include <algorithm>

namespace boardsim {

bool TImageMemory::Write(std::uint32_t address, std::uint8_t value)
{
    const std::uint32_t page = address / PageSize;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        // When the page table is full, a write to a new page fails and leaves the span unchanged.
        if (pages_.size() >= MaxPages)
            return false;
        it = pages_.emplace(page, std::array<std::uint8_t, PageSize>{}).first;
        it->second.fill(0xFF);
    }
    it->second[address % PageSize] = value;
    Widen(address);
    return true;
}

void TImageMemory::Widen(std::uint32_t address)
{
    if (span_.Length == 0) {
        span_ = {address, 1};
        return;
    }
    // The end is computed in 64 bits, so a write to FFFFFFFF gives an end of 2^32 without
    // wrapping.
    const std::uint64_t end = std::max(span_.Start + span_.Length, std::uint64_t{address} + 1);
    span_.Start = std::min<std::uint64_t>(span_.Start, address);
    span_.Length = end - span_.Start;
}

std::uint8_t TImageMemory::Read(std::uint32_t address) const
{
    const auto it = pages_.find(address / PageSize);
    return it == pages_.end() ? 0xFF : it->second[address % PageSize];
}

std::vector<std::uint8_t> TImageMemory::Read(std::uint32_t address, std::uint32_t count) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes.push_back(Read(address + i));
    return bytes;
}

std::uint16_t TImageMemory::Sum16(std::uint32_t base, std::uint32_t length) const
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += Read(base + i);
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

}  // namespace boardsim
