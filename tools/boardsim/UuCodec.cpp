/*
 * Converts between bytes and UU-encoded text lines of at most 45 bytes. Two local helpers map each
 * 6-bit value to a character and back, and the line functions handle the length character and the
 * groups of three bytes.
 */
#include "tools/boardsim/UuCodec.h"

namespace boardsim {

namespace {

char Encode6(unsigned value)
{
    // Zero becomes '`' (96) instead of a space, so an encoded line contains no spaces.
    return value == 0 ? '`' : static_cast<char>(32 + value);
}

bool Decode6(char c, unsigned& value)
{
    // Both ' ' and '`' decode to 0, because (96 − 32) & 0x3F is 0.
    if (c < 32 || c > 96)
        return false;
    value = static_cast<unsigned>(c - 32) & 0x3F;
    return true;
}

}  // namespace

std::string UuEncodeLine(const std::uint8_t* bytes, std::size_t count)
{
    // The length character is 32 + count: for 45 bytes it is 'M', followed by 60 characters.
    std::string line(1, Encode6(static_cast<unsigned>(count)));
    for (std::size_t i = 0; i < count; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
        const unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
        line += Encode6(b0 >> 2);
        line += Encode6(((b0 & 0x03) << 4) | (b1 >> 4));
        line += Encode6(((b1 & 0x0F) << 2) | (b2 >> 6));
        line += Encode6(b2 & 0x3F);
    }
    return line;
}

bool UuDecodeLine(const std::string& line, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    unsigned count = 0;
    if (line.empty() || !Decode6(line[0], count) || count > 45)
        return false;
    bytes.assign(count, 0);
    // A short line clears ok, but decoding still goes on so that bytes keeps its declared length.
    bool ok = line.size() >= 1 + 4 * ((count + 2) / 3);
    for (std::size_t group = 0; 3 * group < count; ++group) {
        unsigned v[4]{};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = 1 + 4 * group + k;
            if (at >= line.size() || !Decode6(line[at], v[k]))
                ok = false;
        }
        const std::uint8_t decoded[3]{static_cast<std::uint8_t>(v[0] << 2 | v[1] >> 4),
                                      static_cast<std::uint8_t>((v[1] & 0x0F) << 4 | v[2] >> 2),
                                      static_cast<std::uint8_t>((v[2] & 0x03) << 6 | v[3])};
        for (std::size_t k = 0; k < 3 && 3 * group + k < count; ++k)
            bytes[3 * group + k] = decoded[k];
    }
    return ok;
}

}  // namespace boardsim
