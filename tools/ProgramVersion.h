#pragma once

#include <cstdio>
#include <cstring>

// Every program of the package answers --version, anywhere on its command line, with its name
// and the project's version, as the updater does.
[[nodiscard]] inline bool AnswerVersion(int argc, char** argv, const char* programName)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", programName, UPDATER_VERSION);
            return true;
        }
    }
    return false;
}
