#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writes the bytes to a temporary file beside `file`, syncs it and renames it over `file`, so the
// old file stays whole when anything fails. The file's permission bits are kept, and a symbolic
// link is written through, not replaced. The error text names the file, the step and the reason.
// Temporary files that a killed process left beside `file` are removed first.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);
