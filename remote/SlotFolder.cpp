#include "remote/SlotFolder.h"

#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

fs::path SlotFolderPath()
{
    const fs::path fallback = fs::path("/tmp") / ("updater-" + std::to_string(::geteuid()));
    // Where the variable is unset the updater points it at a folder of its own for the
    // toolkit; a controller started without it must still find the updater's slots.
    const fs::path runtime = UserRuntimeFolder();
    if (!runtime.empty() && runtime != fallback) {
        return runtime / "updater";
    }
    return fallback;
}

bool PrepareSlotFolder(const fs::path& folder, std::string& error)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // lstat: a link planted in /tmp by another user must not lead our sockets elsewhere.
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0) {
        error = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = folder.string() + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = folder.string() + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = folder.string() + " has mode " + mode + ", not 0700";
        return false;
    }
    return true;
}
