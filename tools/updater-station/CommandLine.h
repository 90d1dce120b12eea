#pragma once

#include <string>
#include <vector>

// updater-station [--start] [--rounds=N] STATIONFILE; Qt's own options (-platform NAME) are
// taken by the toolkit before these are read.
struct TStationOptions {
    std::string StationFile;
    bool Start = false;
    int Rounds = 0;  // 0: run until closed
    bool Help = false;
};

[[nodiscard]] bool ParseStationOptions(const std::vector<std::string>& arguments, TStationOptions& options,
                                       std::string& error);
[[nodiscard]] std::string StationHelpText();
// Whether "-platform" is among the arguments, as Qt reads it.
[[nodiscard]] bool PlatformNamed(const std::vector<std::string>& arguments);

// Exit statuses.
inline constexpr int ExitAllCompleted = 0;
inline constexpr int ExitRunNotCompleted = 1;
inline constexpr int ExitBadStart = 2;  // command line, station file or display
