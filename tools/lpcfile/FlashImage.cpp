/*
 * Loads a raw binary or an Intel HEX file into a TFlashImage, a base address with contiguous
 * bytes, and can patch the image's vector table checksum. LoadIntelHex first gathers bytes by
 * absolute address in an ordered map. It then lays them out from the lowest to the highest
 * address, with FF in the gaps. MakeBootable changes the loaded image in place, and only when the
 * image starts at address 0.
 */
#include "tools/lpcfile/FlashImage.h"

#include <fstream>
#include <iterator>
#include <map>

#include "records/HexImageCheck.h"
#include "records/IntelHex.h"
#include "records/LineTable.h"

namespace lpcfile {

namespace {

constexpr std::uint32_t VectorTableBytes = 32;
constexpr std::uint32_t ChecksumWordOffset = 0x14;
constexpr std::uint64_t AddressSpace = 0x100000000ULL;
// Bounds the span from the lowest to the highest HEX address that is laid out, and with it the
// buffer allocated below.
constexpr std::uint64_t MaxSpan = 64u << 20;

std::uint32_t WordLE(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // Little-endian; the top byte is widened to 32 bits before the 24-bit shift so it is not
    // shifted as a signed int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

enum THexType : std::uint8_t { htDATA = 0, htEND = 1, htSEGMENT = 2, htLINEAR = 4 };

}  // namespace

bool LoadBinary(const std::filesystem::path& file, std::uint32_t address, TFlashImage& image, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    image.Base = address;
    // Reads the whole file byte for byte; whether it fits the part is checked later, when the
    // command file is made.
    image.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (image.Bytes.empty()) {
        error = file.string() + " is empty";
        return false;
    }
    return true;
}

bool LoadIntelHex(const std::filesystem::path& file, TFlashImage& image, std::string& error)
{
    TLineTable lines;
    if (!LoadLineTable(file, lines)) {
        error = "cannot read " + file.string();
        return false;
    }
    // The image the updater would refuse to send is refused here the same way.
    if (const auto fault = CheckHexImage(lines)) {
        error = DescribeImageFault(file.string(), *fault);
        return false;
    }
    std::map<std::uint64_t, std::uint8_t> bytes;
    // Upper part of the address from the last segment or linear record; it stays in effect for all
    // following data records.
    std::uint64_t upper = 0;
    bool ended = false;
    // Stops at the end-of-file record, so anything after it is ignored.
    for (std::size_t n = 0; n < lines.size() && !ended; ++n) {
        HexRecord record;
        if (!ParseRecord(lines[n], record))
            continue;  // a blank line: every other one is a whole record
        switch (record.RecType) {
        case htDATA:
            for (std::size_t i = 0; i < record.Count; ++i) {
                const std::uint64_t at = upper + record.Address + i;
                if (at >= AddressSpace) {
                    error = file.string() + ":" + std::to_string(n + 1) + ": data beyond the 32-bit address space";
                    return false;
                }
                // A later record for the same address replaces the earlier byte.
                bytes[at] = record.Data[i];
            }
            break;
        case htEND: ended = true; break;
        // Segment base is the value times 16, so 1000 hex gives 10000 hex; the linear base below
        // is the value times 65536.
        case htSEGMENT: upper = std::uint64_t{ReadWordBE(record.Data)} << 4; break;
        case htLINEAR: upper = std::uint64_t{ReadWordBE(record.Data)} << 16; break;
        default: break;  // the start addresses mean nothing to the flash
        }
    }
    if (bytes.empty()) {
        error = file.string() + " holds no data";
        return false;
    }
    // Checked before the buffer is allocated, so data at both 0 and FFFFFFF0 hex is refused
    // instead of asking for 4 GiB.
    if (bytes.rbegin()->first - bytes.begin()->first >= MaxSpan) {
        error = file.string() + " spans more than 64 MiB: no flash is that large";
        return false;
    }
    image.Base = static_cast<std::uint32_t>(bytes.begin()->first);
    // Example: bytes at 100 and 103 hex give Base 100 hex and four bytes, the middle two FF.
    image.Bytes.assign(bytes.rbegin()->first - image.Base + 1, 0xFF);
    for (const auto& [address, value] : bytes)
        image.Bytes[address - image.Base] = value;
    return true;
}

bool MakeBootable(TFlashImage& image, std::uint32_t& word)
{
    if (image.Base != 0)
        return false;
    // A shorter image is padded with FF so that all eight words can be read and the checksum word
    // written.
    if (image.Bytes.size() < VectorTableBytes)
        image.Bytes.resize(VectorTableBytes, 0xFF);
    // Sum of the seven other words, wrapping modulo 2^32.
    std::uint32_t others = 0;
    for (std::uint32_t at = 0; at < VectorTableBytes; at += 4)
        if (at != ChecksumWordOffset)
            others += WordLE(image.Bytes, at);
    // Unsigned negation: if the others sum to 10 hex, the word is FFFFFFF0 hex and the total of
    // all eight wraps to 0.
    word = 0u - others;
    // Stored little-endian at offset 14 hex.
    for (std::uint32_t i = 0; i < 4; ++i)
        image.Bytes[ChecksumWordOffset + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return true;
}

}  // namespace lpcfile
