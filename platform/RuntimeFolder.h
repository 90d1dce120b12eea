#pragma once

#include <filesystem>
#include <string>

// Root shells, containers and services often run without XDG_RUNTIME_DIR. The toolkit then
// complains on standard error and the program's private sockets have no agreed place. This
// sets it, when unset, to a folder of this user's only: /tmp/updater-<uid>, mode 0700, refused
// when it is a link or belongs to someone else (a fresh /tmp/updater-XXXXXX is made then).
// Returns the folder in use; empty when none could be made, `error` then says why.
std::filesystem::path EnsureRuntimeFolder(std::string& error);

// The same check on a given folder: created when missing, then it must be a real folder of
// this user, of mode 0700. False with the reason otherwise.
[[nodiscard]] bool MakePrivateFolder(const std::filesystem::path& folder, std::string& error);

// XDG_RUNTIME_DIR as the user gave it: empty when unset, also after EnsureRuntimeFolder set it.
[[nodiscard]] std::filesystem::path UserRuntimeFolder();
