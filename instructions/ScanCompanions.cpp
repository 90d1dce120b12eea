#include "instructions/ScanCompanions.h"

#include "platform/ProductPath.h"

namespace {

// The companions share the scan file's name without its extension (the whole name when it has
// none).
std::string Stem(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of('/');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

}  // namespace

TScanCompanions ScanCompanions(const std::string& scanPath)
{
    const std::string stem = Stem(scanPath);
    return {ResolveProductPath(stem + ".tdo").string(), ResolveProductPath(stem + ".mask").string()};
}
