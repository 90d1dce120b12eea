/*
 * Reads the station's command line into TStationOptions in one pass, and holds its help text. At
 * most one plain argument is taken, as the station file. An unknown dashed argument, a second
 * plain argument or a bad --rounds value stops the parse with a message in error.
 */
#include "tools/updater-station/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace {

const std::string RoundsOption = "--rounds=";

bool ReadRounds(const std::string& text, int& rounds)
{
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), rounds);
    // The whole text must be a number above 0: "3x" stops early, "0" and "-2" are refused, and a
    // value past the int range fails with an error code.
    return code == std::errc() && end == text.data() + text.size() && rounds > 0;
}

}  // namespace

bool PlatformNamed(const std::vector<std::string>& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return argument == "-platform" || argument == "--platform"; });
}

bool ParseStationOptions(const std::vector<std::string>& arguments, TStationOptions& options, std::string& error)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.Help = true;
            // Help ends the parse at once, so a missing station file or later bad arguments are
            // not reported.
            return true;
        }
        if (argument == "--start") {
            options.Start = true;
        } else if (argument.starts_with(RoundsOption)) {
            if (!ReadRounds(argument.substr(RoundsOption.size()), options.Rounds)) {
                error = "--rounds needs a whole number above 0, not '" + argument.substr(RoundsOption.size()) + "'";
                return false;
            }
        } else if (argument == "-platform" || argument == "--platform") {
            // The value is skipped too, so in "-platform offscreen" the word offscreen is not
            // taken for the station file.
            ++i;  // the toolkit's, with its value
        } else if (argument.starts_with("-") || !options.StationFile.empty()) {
            error = "unknown argument '" + argument + "' (see --help)";
            return false;
        } else {
            options.StationFile = argument;
        }
    }
    if (options.StationFile.empty()) {
        error = "the station file is missing (see --help)";
        return false;
    }
    return true;
}

std::string StationHelpText()
{
    return R"(Usage: updater-station [--start] [--rounds=N] STATIONFILE

Programs many boards at one station: one card per bay of STATIONFILE, each bay running the
product's updater (updater -r=N -s) through its remote-control channel.

  --start       press Start all at launch
  --rounds=N    run every bay N times, then end (for factory automation); a board that
                leaves a reply unanswered 60 s (or ReplyTimeout= seconds) fails its run
  -platform P   the toolkit's platform, e.g. offscreen where there is no display
  --version     the program's version
  --help        this text

STATIONFILE (INI):
  [Station]  Product= (the product folder, relative to this file), Script=, Records=,
             ProgramOnConnect=0/1, ReplyTimeout= (seconds)
  [Bay1] ... [Bay32]  Name=, and Config= (a link settings file) or Device= (a serial device)

Exit status:
  0  closed, or with --rounds every run completed
  1  with --rounds, a run did not complete
  2  bad command line or station file, or no display
)";
}
