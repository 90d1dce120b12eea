/*
 * Draws the board's fault decisions from one splitmix64 state that advances on every draw, so each
 * call shifts all later outcomes; config_ is only a reference and must outlive this object.
 */
#include "tools/boardsim/Faults.h"

namespace boardsim {

TFaults::TFaults(const TBoardConfig& config) : config_(config), state_(config.Seed) { }

std::uint64_t TFaults::Next()
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool TFaults::Chance(double rate)
{
    if (rate <= 0)
        return false;
    // 53 random bits as a fraction in [0, 1)
    const double draw = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return draw < rate;
}

std::string TFaults::Noise()
{
    if (!Chance(config_.NoiseRate))
        return {};
    const int count = 1 + static_cast<int>(Next() % 4);
    std::string noise;
    while (static_cast<int>(noise.size()) < count) {
        // Values run 1 to 255, so NUL never appears; a rejected character is drawn again and not
        // counted.
        const auto c = static_cast<char>(1 + Next() % 255);
        if (c != ':' && c != '.' && c != '\r' && c != '\n')
            noise += c;
    }
    return noise;
}

}  // namespace boardsim
