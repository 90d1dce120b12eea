#pragma once

#include <filesystem>
#include <string>

// The folder that holds the socket files of the remote-control slots: one per user, only that
// user may enter it. $XDG_RUNTIME_DIR/updater, or /tmp/updater-<uid> when that variable is
// unset or empty.
[[nodiscard]] std::filesystem::path SlotFolderPath();

// Creates the folder (mode 0700) when it is missing. False, with the reason in `error`, when
// it cannot be made or is not safe: not a folder of its own (a symbolic link), owned by another
// user, or writable by group or others.
[[nodiscard]] bool PrepareSlotFolder(const std::filesystem::path& folder, std::string& error);
