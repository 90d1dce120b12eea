/*
 * Turns a flash image into the lines of a serial boot loader command file. MakeCommandFile first
 * checks through CheckFits that the image ends below the boot loader. It then widens the image
 * with FF to a 256-byte aligned start and to whole blocks. After the unlock, prepare and erase
 * lines for the covered sectors, each block gets its write, prepare and copy lines. AppendWrite
 * builds each write with its UU-encoded lines from UuEncodeLine and the running K checksums, and
 * SectorRange turns flash addresses into sector numbers of the part.
 */
#include "tools/lpcfile/CommandFile.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace lpcfile {

namespace {

constexpr std::size_t BytesPerLine = 45;
constexpr std::size_t LinesPerChecksum = 20;
constexpr std::uint32_t CopyAlignment = 256;
const std::string UnlockCommand = "U 23130";

// A value of 0 would map to a space, so the grave accent takes its place; 1 gives '!' and 63 gives
// '_'.
char Uu(unsigned value)
{
    return value == 0 ? '`' : static_cast<char>(0x20 + value);
}

std::string Hex(std::uint64_t value)
{
    // Room for 0x, up to 16 hex digits and the terminator.
    char text[20];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

bool CheckFits(const TFlashImage& image, const TLpcPart& part, std::string& error)
{
    // End() is one past the last byte, so the range shown is inclusive.
    const std::string range = Hex(image.Base) + ".." + Hex(image.End() - 1);
    if (image.End() > part.FlashEnd()) {
        error = "the image (" + range + ") does not fit: the flash of " + part.Name + " ends at "
            + Hex(part.FlashEnd() - 1);
        return false;
    }
    // Checked after the flash end, so an image running past the whole flash gets that message
    // rather than this one.
    if (image.End() > part.BootStart) {
        error = "the image (" + range + ") overlaps the boot loader's sector at " + Hex(part.BootStart) + ".."
            + Hex(part.FlashEnd() - 1);
        return false;
    }
    return true;
}

std::string SectorRange(const TLpcPart& part, std::uint32_t first, std::uint32_t last)
{
    // Dereferences without a check, so both addresses must lie inside one of the part's sectors.
    return std::to_string(*part.SectorOf(first)) + " " + std::to_string(*part.SectorOf(last));
}

void AppendWrite(const std::uint8_t* bytes, std::uint32_t count, const TLpcPart& part, std::vector<std::string>& lines)
{
    // Every block goes to the same RAM buffer, which the following C line copies out before the
    // next W overwrites it.
    lines.push_back("W " + std::to_string(part.RamBuffer) + " " + std::to_string(count));
    std::size_t inGroup = 0;
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < count; at += BytesPerLine) {
        const std::size_t n = std::min<std::size_t>(BytesPerLine, count - at);
        lines.push_back(UuEncodeLine(bytes + at, n));
        // The sum is kept in 32 bits across the lines of one group and restarts after each K line.
        sum = std::accumulate(bytes + at, bytes + at + n, sum);
        if (++inGroup == LinesPerChecksum || at + n == count) {
            lines.push_back("K " + std::to_string(sum));
            inGroup = 0;
            sum = 0;
        }
    }
}

}  // namespace

std::string UuEncodeLine(const std::uint8_t* bytes, std::size_t count)
{
    // The first character carries the byte count. Each group of three bytes then becomes four
    // 6-bit characters, and a short last group is padded with zeros, so the line holds 1 + 4 *
    // ceil(count / 3) characters.
    std::string line(1, Uu(static_cast<unsigned>(count)));
    for (std::size_t i = 0; i < count; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
        const unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
        // Example: bytes 41, 42, 43 hex give the 6-bit values 16, 20, 9 and 3, so the whole line
        // for them is #04)#.
        line += Uu(b0 >> 2);
        line += Uu(((b0 & 0x03) << 4) | (b1 >> 4));
        line += Uu(((b1 & 0x0F) << 2) | (b2 >> 6));
        line += Uu(b2 & 0x3F);
    }
    return line;
}

bool MakeCommandFile(const TFlashImage& image, const TLpcPart& part, std::vector<std::string>& lines,
                     std::string& error)
{
    // Cleared first so that the list describes only this image.
    lines.clear();
    if (!CheckFits(image, part, error))
        return false;
    // The copy command takes a flash address on a 256-byte boundary and whole blocks: the
    // image is padded on both sides with FF, which leaves erased flash as it is.
    const std::uint32_t base = image.Base / CopyAlignment * CopyAlignment;
    // Example: an image at 0x1234 gets base 0x1200 and 0x34 leading FF bytes.
    std::vector<std::uint8_t> bytes(image.Base - base, 0xFF);
    bytes.insert(bytes.end(), image.Bytes.begin(), image.Bytes.end());
    // Rounds the length up to a multiple of BlockSize; with 4096-byte blocks, 100 bytes become
    // 4096.
    bytes.resize((bytes.size() + part.BlockSize - 1) / part.BlockSize * part.BlockSize, 0xFF);
    // Computed in 64 bits so that base plus the padded length cannot wrap. It is clamped to
    // BootStart because the padding may run past the boot loader, whose sector is kept out of
    // prepare and erase.
    const std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(base + bytes.size(), part.BootStart)
                                                          - 1);

    lines.push_back(UnlockCommand);
    // Each erase and each copy gets its own prepare before it, so P appears here before E and
    // again before every C.
    lines.push_back("P " + SectorRange(part, base, last));
    lines.push_back("E " + SectorRange(part, base, last));
    for (std::uint32_t offset = 0; offset < bytes.size(); offset += part.BlockSize) {
        const std::uint32_t flash = base + offset;
        // The image itself ends below BootStart, but the FF padding of the last block can cross
        // it; the error then asks for a smaller block.
        if (flash + part.BlockSize > part.BootStart) {
            error = "the last block of " + std::to_string(part.BlockSize) + " bytes at " + Hex(flash)
                + " would reach into the boot loader's sector; give a smaller --block";
            return false;
        }
        AppendWrite(bytes.data() + offset, part.BlockSize, part, lines);
        lines.push_back("P " + SectorRange(part, flash, flash + part.BlockSize - 1));
        lines.push_back("C " + std::to_string(flash) + " " + std::to_string(part.RamBuffer) + " "
                        + std::to_string(part.BlockSize));
    }
    return true;
}

}  // namespace lpcfile
