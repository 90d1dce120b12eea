#pragma once

#include "remote/ControllerSession.h"

#include <string>
#include <vector>

namespace updaterctl {

struct TOptions {
    TControllerOptions Session;
    bool Json = false;
    bool Help = false;
};

// False, with the reason in `error`, for a command line that cannot be run.
[[nodiscard]] bool ParseOptions(const std::vector<std::string>& arguments, TOptions& options, std::string& error);

[[nodiscard]] std::string HelpText();

}  // namespace updaterctl
