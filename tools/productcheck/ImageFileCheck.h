#pragma once

#include <filesystem>
#include <optional>

#include "records/HexImageCheck.h"
#include "tools/productcheck/ProductCheck.h"

// What keeps an Intel HEX image from being programmed, as the updater's own check before its
// transfer finds it (the first fault, with its line); none when the image can go.
[[nodiscard]] std::optional<TProblem> CheckImageFile(const std::filesystem::path& image, THexImageRules rules);

// The image an Lm command file was made from, when it lies beside it under the same name with
// .hex (letter case resolved); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> CommandFileSource(const std::filesystem::path& commandFile);
