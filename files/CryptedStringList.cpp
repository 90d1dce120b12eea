#include "files/CryptedStringList.h"

#include "platform/AtomicFile.h"
#include "platform/Errors.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>

namespace {

constexpr std::string_view LineBreakBytes = "\r\n";

// XOR with a running key; the same call enciphers and deciphers.
void ApplyKeyStream(std::string& bytes, std::uint8_t key)
{
    for (char& byte : bytes) {
        byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^ key);
        key = static_cast<std::uint8_t>(key + 1);
    }
}

// Every run of CR and LF bytes ends one line; what follows the last run is not a line.
std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(LineBreakBytes, start);
        if (end == std::string_view::npos)
            break;
        lines.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(LineBreakBytes, end);
    }
    return lines;
}

// Only plain decimal digits that fit 32 bits: a sign, a blank or a larger number is refused,
// since a checksum line that is not exactly a sum of this file cannot be trusted.
std::uint32_t ParseStoredChecksum(const std::string& line)
{
    std::uint32_t value = 0;
    const char* const end = line.data() + line.size();
    const auto [stop, error] = std::from_chars(line.data(), end, value);
    if (line.empty() || error != std::errc() || stop != end)
        throw EConvertError::NotAnInteger(line);
    return value;
}

std::string SystemReason(int error)
{
    return std::generic_category().message(error);
}

std::string ReadWholeFile(const std::filesystem::path& file)
{
    struct FileCloser {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };
    const std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream)
        throw EFileError("Cannot open file '" + file.string() + "': " + SystemReason(errno));

    std::string content;
    char block[2048];
    std::size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, stream.get())) > 0)
        content.append(block, count);
    if (std::ferror(stream.get()))
        throw EFileError("Cannot read file '" + file.string() + "': " + SystemReason(errno));
    return content;
}

}  // namespace

std::string ListFileFault(std::string_view bytes, std::uint8_t key)
{
    if (bytes.empty())
        return "empty: not even a checksum line";
    std::string plain(bytes);
    ApplyKeyStream(plain, key);
    const std::size_t lastBreak = plain.find_last_of(LineBreakBytes);
    if (lastBreak == std::string::npos)
        return "no line break once deciphered: written in plain text, or with another key";
    if (lastBreak + 1 < plain.size())
        return std::to_string(plain.size() - lastBreak - 1) + " bytes after the last line break";
    TCryptedStringList list;
    try {
        list.LoadFromBytes(bytes, key, "");
    } catch (const EConvertError&) {
        return "the last line is no checksum: written with another key, or damaged";
    } catch (const EUpdaterError&) {
        return "the checksum does not match the lines: damaged";
    }
    return {};
}

void TCryptedStringList::LoadFromFile(const std::filesystem::path& file, std::uint8_t key)
{
    LoadFromBytes(ReadWholeFile(file), key, file.string());
}

void TCryptedStringList::LoadFromBytes(std::string_view bytes, std::uint8_t key, std::string_view name)
{
    std::string plain(bytes);
    ApplyKeyStream(plain, key);
    Lines = SplitLines(plain);
    checksum_ = 0;
    if (Lines.empty())
        return;

    const std::string storedText = std::move(Lines.back());
    Lines.pop_back();
    checksum_ = ComputeChecksum();
    if (ParseStoredChecksum(storedText) != checksum_)
        throw EUpdaterError("File '" + std::string(name) + "' is corrupt");
}

void TCryptedStringList::SaveToFile(const std::filesystem::path& file, std::uint8_t key)
{
    checksum_ = ComputeChecksum();
    std::string bytes;
    try {
        bytes = EncodeToBytes(key);
    } catch (const EUpdaterError& error) {
        throw EFileError("Cannot write file '" + file.string() + "': " + error.what());
    }
    std::string error;
    if (!WriteFileAtomically(file, bytes, error))
        throw EFileError(error);
}

std::string TCryptedStringList::EncodeToBytes(std::uint8_t key) const
{
    std::string plain;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].find_first_of(LineBreakBytes) != std::string::npos)
            throw EUpdaterError("line " + std::to_string(i + 1) + " holds a line break");
        plain += Lines[i];
        plain += LineBreakBytes;
    }
    plain += std::to_string(ComputeChecksum());
    plain += LineBreakBytes;
    ApplyKeyStream(plain, key);
    return plain;
}

std::uint32_t TCryptedStringList::ComputeChecksum() const
{
    std::uint32_t sum = 0;
    for (const std::string& line : Lines)
        for (const char byte : line)
            sum += static_cast<std::uint8_t>(byte);
    return sum;
}
