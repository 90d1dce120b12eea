/*
 * Converts text between the core's single-byte strings and QString. FromAnsi tries a strict UTF-8
 * decode when any byte is above 0x7F. If that decode fails, it maps each byte to one UTF-16 unit.
 * ToAnsi maps each UTF-16 unit to one byte, using the same 32-entry table in reverse.
 */
#include "app/AnsiText.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace {

// Bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined (kept as U+0080..U+009F).
constexpr std::array<char16_t, 32> HighControls{0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t FromByte(unsigned char byte)
{
    // Only bytes 0x80..0x9F go through the table, indexed by byte - 0x80 (0x9A uses entry 0x1A); a
    // zero entry lets the byte through as its own code unit.
    if (byte >= 0x80 && byte <= 0x9F && HighControls[byte - 0x80] != 0) {
        return HighControls[byte - 0x80];
    }
    return byte;
}

char ToByte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return static_cast<char>(unit);
    }
    // This is a linear search of the 32 entries; a match gives byte 0x80 + index, and a zero entry
    // also takes back the bare unit 0x80 + index that FromByte produced for it.
    for (std::size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == unit || (HighControls[i] == 0 && unit == 0x80 + i)) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

}  // namespace

QString FromAnsi(const std::string& text)
{
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        // The decoder is stateless, so each call starts fresh; on any invalid sequence the partly
        // replaced result is dropped and the whole text is redone byte by byte below.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        if (!utf8.hasError()) {
            return decoded;
        }
    }
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        result.append(QChar(FromByte(static_cast<unsigned char>(c))));
    }
    return result;
}

std::string ToAnsi(const QString& text)
{
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        result += ToByte(c.unicode());
    }
    return result;
}
