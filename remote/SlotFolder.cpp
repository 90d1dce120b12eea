#include "remote/SlotFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

fs::path SlotFolderPath()
{
    const fs::path fallback = fs::path("/tmp") / ("updater-" + std::to_string(::geteuid()));
    // Where the variable is unset the updater points it at this same fallback folder for the
    // toolkit; a controller started without it must still find the updater's slots.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && fs::path(runtime) != fallback) {
        return fs::path(runtime) / "updater";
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
    struct stat info {};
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
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = folder.string() + " is writable by other users";
        return false;
    }
    return true;
}
