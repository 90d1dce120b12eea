/*
 * Reports when a device path appears or vanishes. It watches the folder that holds the path and
 * compares the path's identity on each folder change. The identity is first taken at construction,
 * so Check reports only changes made after that.
 */
#include "tools/updater-station/DeviceWatcher.h"

#include <sys/stat.h>

#include <system_error>

namespace fs = std::filesystem;

TDeviceWatcher::TDeviceWatcher(fs::path device, QObject* parent) : QObject(parent), device_(std::move(device))
{
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &TDeviceWatcher::Check);
    WatchFolders();
    identity_ = Identity();
}

std::optional<TFileIdentity> TDeviceWatcher::Identity() const
{
    struct stat link { };
    std::error_code code;
    // exists follows a symlink, so a link pointing at nothing counts as absent, while lstat
    // identifies the link itself. A link made anew on replugging gets a new inode or change time.
    if (!fs::exists(device_, code) || ::lstat(device_.c_str(), &link) != 0) {
        return std::nullopt;
    }
    return TFileIdentity{link.st_dev, link.st_ino, link.st_ctim.tv_sec, link.st_ctim.tv_nsec};
}

// The device's folder, or while it is missing the nearest folder above it that exists: a folder
// that appears later is noticed there, and then watched itself.
void TDeviceWatcher::WatchFolders()
{
    std::error_code code;
    for (fs::path folder = device_.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::is_directory(folder, code)) {
            watcher_.addPath(QString::fromStdString(folder.string()));
            return;
        }
        // The root is its own parent, so without this test the loop would not end on an absolute
        // path.
        if (folder == folder.root_path()) {
            return;
        }
    }
}

void TDeviceWatcher::Check()
{
    WatchFolders();
    const auto identity = Identity();
    if (identity == identity_) {
        return;
    }
    const bool wasPresent = identity_.has_value();
    identity_ = identity;
    // If the device was replaced between two checks, both signals go out, Vanished first.
    if (wasPresent) {
        emit Vanished();
    }
    if (identity) {
        emit Appeared();
    }
}
