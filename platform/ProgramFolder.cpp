#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const fs::path& file)
{
    std::error_code code;
    return fs::is_regular_file(file, code) && ::access(file.c_str(), X_OK) == 0;
}

// The lexical folder: "." and ".." are folded, links are left as they are.
fs::path FolderOf(const fs::path& file)
{
    return file.lexically_normal().parent_path();
}

std::optional<fs::path> SearchPath(std::string_view name, const fs::path& currentFolder, std::string_view searchPath)
{
    std::size_t start = 0;
    for (;;) {
        const auto colon = searchPath.find(':', start);
        const std::string_view entry = searchPath.substr(start, colon - start);
        // An empty entry means the current folder.
        const fs::path folder = entry.empty() ? currentFolder : currentFolder / fs::path(entry);
        const fs::path candidate = folder / fs::path(name);
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        start = colon + 1;
    }
}

fs::path RunningImageFolder()
{
    std::error_code code;
    const fs::path image = fs::read_symlink("/proc/self/exe", code);
    return code ? fs::path() : image.parent_path();
}

}  // namespace

fs::path ProgramFolderFrom(std::string_view argv0, const fs::path& currentFolder, std::string_view searchPath)
{
    if (argv0.find('/') != std::string_view::npos) {
        const fs::path file = currentFolder / fs::path(argv0);
        if (IsExecutableFile(file)) {
            return FolderOf(file);
        }
    } else if (!argv0.empty()) {
        if (const auto file = SearchPath(argv0, currentFolder, searchPath)) {
            return FolderOf(*file);
        }
    }
    return RunningImageFolder();
}

fs::path ProgramFolder(std::string_view argv0)
{
    std::error_code code;
    const fs::path current = fs::current_path(code);
    const char* path = std::getenv("PATH");
    return ProgramFolderFrom(argv0, current, path != nullptr ? path : "");
}
