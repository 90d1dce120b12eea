#pragma once

#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Points XDG_RUNTIME_DIR at a fresh folder for the life of the object, so that the slots of a
// test (and of the programs it starts) meet nobody else's.
class TRuntimeFolder {
public:
    TRuntimeFolder()
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            old_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
    }
    ~TRuntimeFolder()
    {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

    // Where the slots' socket files are.
    [[nodiscard]] std::filesystem::path Slots() const { return folder_.Path() / "updater"; }

private:
    TTempFolder folder_{"remote-runtime"};
    std::optional<std::string> old_;
};
