/*
 * Turns record fields into upper-case hexadecimal record text and back. EncodeRecord lays out
 * count, address high and low byte, type and data, then appends the Checksum of those bytes
 * through HexBytes. DecodeRecord runs ParseHexBytes on the text after ':', then checks length,
 * count and checksum in that order before it fills the record. Printable and OneWireCrc8 stand
 * apart from the records: one renders raw bytes for the log, the other computes a CRC over a byte
 * buffer.
 */
#include "tools/boardsim/Codec.h"

namespace boardsim {

namespace {

int NibbleOf(char c)
{
    // Either case is accepted; any other character gives -1, which ParseHexBytes treats as
    // failure.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::uint8_t Checksum(const std::vector<std::uint8_t>& bytes)
{
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    // Example: count 00, address 0000 and type 01 sum to 1, and (256 - 1) % 256 gives FF; the
    // outer % 256 makes a sum of 0 give 00 rather than 256.
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

}  // namespace

std::string HexByte(std::uint8_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0x0F]};
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes)
        text += HexByte(b);
    return text;
}

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    // An odd length fails before bytes is cleared; a bad digit fails later, leaving bytes with
    // only the pairs before it.
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = NibbleOf(text[i]);
        const int low = NibbleOf(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::string EncodeRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return ":" + HexBytes(bytes) + HexByte(Checksum(bytes));
}

std::string EncodeRecord(std::uint8_t type, std::uint16_t address)
{
    return EncodeRecord(type, address, {});
}

bool DecodeRecord(const std::string& line, TRecord& record, std::string& why)
{
    if (line.empty() || line[0] != ':') {
        why = "not a record (no leading ':')";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ParseHexBytes(line.substr(1), bytes)) {
        why = "not an even number of hexadecimal digits";
        return false;
    }
    // Five bytes is the least any record has: count, two address bytes, type and checksum.
    if (bytes.size() < 5) {
        why = "record too short";
        return false;
    }
    // Example: count 02 needs 7 bytes, that is 14 digits after ':'.
    if (bytes.size() != static_cast<std::size_t>(bytes[0]) + 5) {
        why = "count " + HexByte(bytes[0]) + " does not match the length of the line";
        return false;
    }
    const std::uint8_t received = bytes.back();
    // The checksum byte is dropped before recomputing, so it never ends up in Data.
    bytes.pop_back();
    if (Checksum(bytes) != received) {
        why = "bad checksum " + HexByte(received) + ", expected " + HexByte(Checksum(bytes));
        return false;
    }
    record.Address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.Type = bytes[3];
    record.Data.assign(bytes.begin() + 4, bytes.end());
    return true;
}

std::string Printable(const std::string& bytes, std::size_t limit)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F)
            text += static_cast<char>(c);
        else
            text += "<" + HexByte(c) + ">";
    }
    if (bytes.size() > limit)
        text += "...(" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

std::uint8_t OneWireCrc8(const std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t in = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Bits are fed least significant first and the register shifts right.
            const bool mix = ((crc ^ in) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            in >>= 1;
        }
    }
    return crc;
}

}  // namespace boardsim
