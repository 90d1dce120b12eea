#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A station file: the product every bay programs and the bays themselves. Paths in it are
// relative to the file's folder; Load makes them absolute.
//
//   [Station]
//   Product=demo-product       the product folder (holding its updater)
//   Script=                    optional: the script in place of the product's main one
//   Records=                   optional: the record store, passed to each updater as --records=
//   ProgramOnConnect=0         1: a Device= bay starts by itself when its device appears
//   ReplyTimeout=              optional seconds, passed to each updater as --reply-timeout=
//   [Bay1]
//   Name=Left
//   Device=/dev/serial/by-id/usb-...   or   Config=left.ini (a link settings file, passed as -c=)

struct TBaySettings {
    std::string Name;
    std::filesystem::path Config;  // exactly one of these two is set
    std::filesystem::path Device;
};

struct TStationSettings {
    std::filesystem::path Product;
    std::filesystem::path Script;
    std::string Records;  // a file path made absolute, or a postgresql:// URL as written
    bool ProgramOnConnect = false;
    std::string ReplyTimeout;
    std::vector<TBaySettings> Bays;
};

inline constexpr std::size_t MaxBays = 32;

// Unattended rounds have nobody to press Stop: unless the station file bounds the wait for the
// board itself, a board that leaves a reply unanswered this long (seconds) fails its run, and the
// station goes on with its rounds.
inline constexpr const char* UnattendedReplyTimeout = "60";
void BoundUnattendedRuns(TStationSettings& settings);

// False with a message naming the file and, where one is at fault, the key.
[[nodiscard]] bool LoadStationFile(const std::filesystem::path& file, TStationSettings& settings, std::string& error);
