#include "tools/productcheck/ImageFileCheck.h"

#include <system_error>

#include "platform/ProductPath.h"
#include "records/LineTable.h"

namespace fs = std::filesystem;

std::optional<TProblem> CheckImageFile(const fs::path& image, THexImageRules rules)
{
    TLineTable lines;
    if (!LoadLineTable(image, lines))
        return TProblem{image, 0, "cannot be read"};
    if (lines.empty())
        return TProblem{image, 0, "is empty: nothing would be programmed"};
    if (const auto fault = CheckHexImage(lines, rules))
        return TProblem{image, fault->Line, fault->Cause};
    return std::nullopt;
}

std::optional<fs::path> CommandFileSource(const fs::path& commandFile)
{
    fs::path source = commandFile;
    source.replace_extension(".hex");
    source = ResolveProductPath(source.string());
    std::error_code error;
    // The comparison with commandFile keeps a file that is already named .hex from being given
    // back as its own source.
    if (source == commandFile || !fs::is_regular_file(source, error))
        return std::nullopt;
    return source;
}
