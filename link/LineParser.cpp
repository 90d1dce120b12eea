#include "link/LineParser.h"

#include <utility>

namespace {

constexpr std::size_t kKeptWithoutLineEnd = 10;
constexpr std::uint32_t kMax16 = 0xFFFF;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The whole text must be decimal digits. A number above 16 bits (however long) gives nullopt.
bool ReadDecimal(const std::string& text, std::size_t from, std::optional<std::uint16_t>& value)
{
    std::uint32_t number = 0;
    bool fits = true;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
        number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (number > kMax16) {
            fits = false;
            number = kMax16;  // stays small while the rest is checked for digits
        }
    }
    value = fits ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(number)) : std::nullopt;
    return true;
}

}  // namespace

TLineParser::TLineParser(std::vector<std::string> replyPrefixes) : prefixes_(std::move(replyPrefixes)) { }

std::vector<TLineParser::TMatch> TLineParser::Parse(std::string& text) const
{
    std::vector<TMatch> matches;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        if (auto match = MatchLine(text.substr(start, end - start)))
            matches.push_back(*match);
        start = end + 2;
    }
    text.erase(0, start);
    if (text.size() > kKeptWithoutLineEnd)
        text.erase(0, text.size() - kKeptWithoutLineEnd);
    return matches;
}

std::optional<TLineParser::TMatch> TLineParser::MatchLine(const std::string& line) const
{
    for (std::size_t i = 0; i < prefixes_.size(); ++i) {
        const std::string& prefix = prefixes_[i];
        if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!IsDigit(line[prefix.size()]))
            continue;
        TMatch match{i, std::nullopt};
        if (ReadDecimal(line, prefix.size(), match.Value))
            return match;
    }
    return std::nullopt;
}
