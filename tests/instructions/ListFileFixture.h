#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

// A list of type TList and its file `fileName` in a fresh folder; Load() writes the lines as
// an enciphered list file and loads it.
template <typename TList>
class TListFileFixture : public ::testing::Test {
protected:
    explicit TListFileFixture(const char* fileName) : file_(folder_ / fileName) { }

    bool Load(const std::vector<std::string>& lines)
    {
        listfile::Write(file_, listfile::Bytes(lines));
        return list_.LoadFromFile(file_, 0xC3);
    }

    TTempFolder temp_{"listfile"};
    const std::filesystem::path folder_ = temp_.Path();
    const std::filesystem::path file_;
    TList list_;
};
