#pragma once

#include <string>
#include <vector>

#include "tools/boardsim/BoardConfig.h"

namespace boardsim {

struct TProgramOptions {
    TBoardConfig Board;
    std::string LogPath;  // empty: no log; "-": standard error
    bool Help = false;
};

// Reads the command line (without the program name). False with a message on a bad option.
[[nodiscard]] bool ParseOptions(const std::vector<std::string>& args, TProgramOptions& options, std::string& error);
std::string HelpText();

}  // namespace boardsim
