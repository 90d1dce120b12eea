#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace updaterctl {

struct TOptions {
    std::uint8_t Index = 0;
    std::filesystem::path Product = ".";  // the folder that holds the updater
    std::string Script;                   // given to the updater as its ScriptFile
    std::string Config;                   // given as -c=
    bool Attach = false;                  // the updater runs already
    double TimeoutSeconds = 0;            // 0: no time-out
    bool Json = false;
    bool Help = false;
};

// False, with the reason in `error`, for a command line that cannot be run.
[[nodiscard]] bool ParseOptions(const std::vector<std::string>& arguments, TOptions& options,
                                std::string& error);

[[nodiscard]] std::string HelpText();

}  // namespace updaterctl
