#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A text file's lines as views into one copy of its bytes: a line costs the bytes it holds and
// one offset, where a list of strings costs a string object and an allocation per line, three to
// four times a short record's size. Lines end with CR LF, LF or CR alone; a last line without an
// end is a line too, and an end at the very end of the text opens no further line. A text holds
// at most 4 GiB less one byte (MaxTextSize).
class TLineTable {
public:
    static constexpr std::size_t MaxTextSize = UINT32_MAX;

    TLineTable() = default;
    explicit TLineTable(std::string text);

    [[nodiscard]] std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string_view operator[](std::size_t index) const;
    void clear();

private:
    std::string text_;
    // Where each line begins in text_, then where the next one would: a line ends where the
    // next begins, less its line end.
    std::vector<std::uint32_t> starts_;
};

// Reads the file's lines; false when it is not a regular file that can be read, or is larger
// than MaxTextSize.
[[nodiscard]] bool LoadLineTable(const std::filesystem::path& file, TLineTable& lines);
