#pragma once

#include <cstdint>
#include <optional>
#include <set>

// The remote indexes this station's bays hold. A bay takes the first index from `from` on that
// no other bay holds; whether another station or updater holds it shows only when the bay
// tries it (the session then says the index is taken, and the bay asks again from the next).
class TIndexPool {
public:
    [[nodiscard]] std::optional<std::uint8_t> Take(unsigned from)
    {
        for (unsigned index = from; index <= 255; ++index) {
            if (held_.insert(index).second) {
                return static_cast<std::uint8_t>(index);
            }
        }
        return std::nullopt;
    }
    void Give(std::uint8_t index) { held_.erase(index); }

private:
    std::set<unsigned> held_;
};
