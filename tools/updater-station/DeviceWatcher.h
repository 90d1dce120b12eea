#pragma once

#include <QFileSystemWatcher>
#include <QObject>

#include <sys/types.h>

#include <filesystem>
#include <optional>

// Whether a device path is there: a serial adapter's /dev/serial/by-id link comes and goes with
// the adapter. The folder of the path is watched (and, while it is missing, as by-id is when no
// adapter is plugged, the nearest folder above it), and the path itself is checked on each
// change. A link whose target is gone counts as absent. A device unplugged and plugged again
// between two checks still counts as gone and back: its link is a new file (the file system
// may give it the old one's inode number, never its change time).
struct TFileIdentity {
    dev_t Device;
    ino_t Inode;
    time_t ChangeSeconds;
    long ChangeNanoseconds;

    bool operator==(const TFileIdentity&) const = default;
};

class TDeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit TDeviceWatcher(std::filesystem::path device, QObject* parent = nullptr);

    [[nodiscard]] bool Present() const { return identity_.has_value(); }

signals:
    void Appeared();
    void Vanished();

private:
    void Check();
    void WatchFolders();
    // The path's own file (not its target) while the device is there; nothing when it is not.
    [[nodiscard]] std::optional<TFileIdentity> Identity() const;

    std::filesystem::path device_;
    QFileSystemWatcher watcher_;
    std::optional<TFileIdentity> identity_;
};
