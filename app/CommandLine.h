#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ScriptFile and -c= arguments name files in the folder the program was started from:
// a name without folder, or after "./", is taken in `currentFolder`; a relative folder stays
// relative to it. Nullopt when no file is there.
[[nodiscard]] std::optional<std::filesystem::path> ResolveArgumentPath(std::string_view argument,
                                                                       const std::filesystem::path& currentFolder);

// Where a ScriptFile or -c= argument is looked for, by the rule above; a name that is empty
// leaves the folder itself.
[[nodiscard]] std::filesystem::path ArgumentPath(std::string_view argument, const std::filesystem::path& currentFolder);

// The line put before the usage text when an argument names no file: what was not found and
// where it was looked for. `configuration` for the text after "-c=".
[[nodiscard]] std::string MissingFileLine(std::string_view argument, bool configuration,
                                          const std::filesystem::path& currentFolder);

// The index after "-r=": a whole decimal number 0..255, nothing else.
[[nodiscard]] std::optional<std::uint8_t> ParseRemoteIndex(std::string_view text);

// The seconds after "--reply-timeout=": a decimal number above 0, with up to three decimals
// ("2.5"); nothing else.
[[nodiscard]] std::optional<std::chrono::milliseconds> ParseReplyTimeout(std::string_view text);

// The usage text, with the program file's name (no folder, no extension) in it.
[[nodiscard]] std::string UsageMessage(std::string_view programName);

// "--help" and "--version" anywhere on the command line are answered before anything starts.
enum class TEarlyRequest { erNone, erHelp, erVersion };
[[nodiscard]] TEarlyRequest FindEarlyRequest(const std::vector<std::string>& arguments);

// The usage with the switches, the exit statuses and how to run unattended.
[[nodiscard]] std::string HelpText(std::string_view programName);

// Without "-s" the program needs a display; `display` says whether one was named.
[[nodiscard]] bool WindowWithoutDisplay(const std::vector<std::string>& arguments, bool display);
// One line: why no window can be shown, and the remedy.
[[nodiscard]] std::string NoDisplayMessage(std::string_view programName,
                                           std::string_view reason = "no display to show the window on");
