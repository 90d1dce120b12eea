#pragma once

#include <cstdint>
#include <string>

#include "tools/boardsim/BoardConfig.h"

namespace boardsim {

// Seeded fault decisions. The generator is a plain splitmix64, so the same seed and the same
// input give the same faults on every machine and library.
class TFaults {
public:
    explicit TFaults(const TBoardConfig& config);

    bool RefuseLine() { return Chance(config_.RefuseRate); }
    bool ErrorLine() { return Chance(config_.ErrorRate); }
    bool DropReply() { return Chance(config_.DropRate); }
    // Empty, or 1-4 bytes that can never be mistaken for a record, an acknowledgement or a line end.
    std::string Noise();

private:
    bool Chance(double rate);
    std::uint64_t Next();

    const TBoardConfig& config_;
    std::uint64_t state_;
};

}  // namespace boardsim
