#include "records/LineTable.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace {

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

}  // namespace

TLineTable::TLineTable(std::string text) : text_(std::move(text))
{
    // Counted first so the offsets are allocated once, at their final size.
    starts_.reserve(static_cast<std::size_t>(std::count_if(text_.begin(), text_.end(), IsLineEnd)) + 2);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (!IsLineEnd(text_[i]))
            continue;
        if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n')
            ++i;
        starts_.push_back(static_cast<std::uint32_t>(start));
        start = i + 1;
    }
    if (start < text_.size())
        starts_.push_back(static_cast<std::uint32_t>(start));
    if (!starts_.empty())
        starts_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::string_view TLineTable::operator[](std::size_t index) const
{
    const std::size_t start = starts_[index];
    std::size_t end = starts_[index + 1];
    if (end > start && text_[end - 1] == '\n')
        --end;
    if (end > start && text_[end - 1] == '\r')
        --end;
    return std::string_view(text_).substr(start, end - start);
}

void TLineTable::clear()
{
    text_ = std::string();
    starts_ = std::vector<std::uint32_t>();
}

bool LoadLineTable(const std::filesystem::path& file, TLineTable& lines)
{
    lines.clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    const auto size = std::filesystem::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    if (error || !in || size > TLineTable::MaxTextSize)
        return false;
    // Read at its known size: a stream iterator would grow the text by doubling, up to twice it.
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size)
        return false;
    lines = TLineTable(std::move(text));
    return true;
}
