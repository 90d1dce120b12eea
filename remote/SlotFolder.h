#pragma once

#include <filesystem>
#include <string>

// The folder that holds the socket files of the remote-control slots: one per user, only that
// user may enter it. $XDG_RUNTIME_DIR/updater, or /tmp/updater-<uid> when the user left that
// variable unset or empty (also after the updater gave it a value for the toolkit).
[[nodiscard]] std::filesystem::path SlotFolderPath();

// Creates the folder (mode 0700) when it is missing. False, with the reason in `error`, when
// it cannot be made or is not safe: not a folder of its own (a symbolic link), owned by another
// user, or of a mode other than 0700. Such a folder is refused, never replaced: a controller
// looks for the slots in this one place.
[[nodiscard]] bool PrepareSlotFolder(const std::filesystem::path& folder, std::string& error);
