#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace boardsim {

// A sparse 32-bit memory; bytes never written read as FF. Bounded to MaxPages pages.
class TImageMemory {
public:
    static constexpr std::uint32_t PageSize = 4096;
    static constexpr std::size_t MaxPages = 4096;  // 16 MiB

    // The addresses from the lowest to the highest byte written since the last Clear.
    struct TSpan {
        std::uint64_t Start = 0;
        std::uint64_t Length = 0;  // up to 2^32
    };

    void Clear()
    {
        pages_.clear();
        span_ = {};
    }
    [[nodiscard]] bool Write(std::uint32_t address, std::uint8_t value);
    std::uint8_t Read(std::uint32_t address) const;
    std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t count) const;
    // Sum modulo 65536 of the bytes in [base, base + length).
    std::uint16_t Sum16(std::uint32_t base, std::uint32_t length) const;
    TSpan WrittenSpan() const { return span_; }

private:
    void Widen(std::uint32_t address);

    std::map<std::uint32_t, std::array<std::uint8_t, PageSize>> pages_;
    TSpan span_;
};

}  // namespace boardsim
