#include "platform/ProductPath.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool Exists(const fs::path& path)
{
    std::error_code code;
    return fs::exists(path, code);
}

// The entry of `folder` whose name equals `name` but for letter case; when several do, the
// first by byte order, so the choice does not depend on the order the folder lists them in.
std::optional<fs::path> FindIgnoringCase(const fs::path& folder, const fs::path& name)
{
    std::error_code code;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, code);
    if (code) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    for (const auto& entry : entries) {
        const std::string candidate = entry.path().filename().string();
        if (SameNameIgnoringCase(candidate, name.string()) && (!best || candidate < *best)) {
            best = candidate;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return fs::path(*best);
}

}  // namespace

fs::path ResolveProductPath(std::string_view reference, const fs::path& base)
{
    std::string written(reference);
    std::replace(written.begin(), written.end(), '\\', '/');
    const fs::path asWritten = base.empty() ? fs::path(written) : base / written;
    if (Exists(asWritten)) {
        return asWritten;
    }
    fs::path resolved = asWritten.root_path();
    for (const auto& component : asWritten.relative_path()) {
        const fs::path exact = resolved / component;
        if (component.empty() || component == "." || component == ".." || Exists(exact)) {
            resolved = exact;
            continue;
        }
        const auto match = FindIgnoringCase(resolved, component);
        if (!match) {
            return asWritten;
        }
        resolved /= *match;
    }
    return resolved;
}
