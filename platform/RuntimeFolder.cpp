#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr mode_t PrivateMode = 0700;

// The value EnsureRuntimeFolder gave the variable; set once at start-up, before other threads.
std::string& ValueWeSet()
{
    static std::string value;
    return value;
}

std::string Reason(const fs::path& folder, int error)
{
    return folder.string() + ": " + std::generic_category().message(error);
}

}  // namespace

bool MakePrivateFolder(const fs::path& folder, std::string& error)
{
    if (::mkdir(folder.c_str(), PrivateMode) != 0 && errno != EEXIST) {
        error = Reason(folder, errno);
        return false;
    }
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0) {
        error = Reason(folder, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = folder.string() + ": not a folder of this user";
        return false;
    }
    // Others may have left files in a folder that was open to them: it is not made private
    // after the fact.
    if ((info.st_mode & 07777) != PrivateMode) {
        error = folder.string() + ": not mode 0700";
        return false;
    }
    return true;
}

fs::path EnsureRuntimeFolder(std::string& error)
{
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != '\0') {
        return set;
    }
    fs::path folder = "/tmp/updater-" + std::to_string(::geteuid());
    if (!MakePrivateFolder(folder, error)) {
        std::string pattern = "/tmp/updater-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error += "; " + Reason(pattern, errno);
            return {};
        }
        folder = pattern;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ValueWeSet() = folder.string();
    error.clear();
    return folder;
}

fs::path UserRuntimeFolder()
{
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set == nullptr || *set == '\0' || ValueWeSet() == set) {
        return {};
    }
    return set;
}
