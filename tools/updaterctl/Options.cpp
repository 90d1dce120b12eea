/*
 * Turns updaterctl's argument list into TOptions, or fails with a one-line reason. Arguments are
 * read left to right: flags set a field, --reply-timeout carries its value after "=", and value
 * options take the next argument and skip it. --help returns success at once, so later arguments
 * go unchecked and no index is needed. Otherwise an index given by --index or -r is required.
 * HelpText is the matching usage text.
 */
#include "tools/updaterctl/Options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace updaterctl {

namespace {

bool ReadIndex(const std::string& text, std::uint8_t& index)
{
    unsigned value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars into an unsigned refuses a sign, so "-1" and "+1" fail. "300" parses but is
    // refused by the range check, and "12x" by the end check.
    if (code != std::errc() || end != text.data() + text.size() || text.empty() || value > 255) {
        return false;
    }
    index = static_cast<std::uint8_t>(value);
    return true;
}

bool ReadSeconds(const std::string& text, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    // strtod accepts forms like "1e3" or leading blanks. isfinite refuses "inf" and "nan", and the
    // last test refuses zero and negatives. seconds is written even when the text is refused.
    return !text.empty() && *end == '\0' && std::isfinite(seconds) && seconds > 0;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& arguments, TOptions& options, std::string& error)
{
    bool indexGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // The next argument is looked at for every name, but only the value options below consume
        // it.
        const bool hasValue = i + 1 < arguments.size();
        const std::string value = hasValue ? arguments[i + 1] : std::string();
        if (name == "--help" || name == "-h") {
            options.Help = true;
            return true;
        }
        if (name == "--json") {
            options.Json = true;
        } else if (name == "--attach") {
            options.Session.Attach = true;
        } else if (name.starts_with("--reply-timeout=")) {
            // The "=" is always found, since the prefix ends with it. "--reply-timeout=" with
            // nothing after fails ReadSeconds, and the bare form "--reply-timeout 5" is an unknown
            // argument.
            const std::string seconds = name.substr(name.find('=') + 1);
            double value = 0;
            if (!ReadSeconds(seconds, value)) {
                error = "--reply-timeout needs a number of seconds above 0, not '" + seconds + "'";
                return false;
            }
            // Kept as text, checked but not converted.
            options.Session.ReplyTimeout = seconds;
        } else if (name == "--index" || name == "-r" || name == "--product" || name == "--script" || name == "--config"
                   || name == "--timeout") {
            if (!hasValue) {
                error = name + " needs a value";
                return false;
            }
            // Skips the value just read, so "--product --json" takes "--json" as the folder.
            ++i;
            if (name == "--product") {
                options.Session.Product = value;
            } else if (name == "--script") {
                options.Session.Script = value;
            } else if (name == "--config") {
                options.Session.Config = value;
            } else if (name == "--timeout" && !ReadSeconds(value, options.Session.TimeoutSeconds)) {
                error = "--timeout needs a number of seconds above 0, not '" + value + "'";
                return false;
            } else if ((name == "--index" || name == "-r")) {
                if (!ReadIndex(value, options.Session.Index)) {
                    error = "the index is a whole number 0..255, not '" + value + "'";
                    return false;
                }
                // A repeated --index is accepted, and the last one wins.
                indexGiven = true;
            }
        } else {
            error = "unknown argument '" + name + "' (see --help)";
            return false;
        }
    }
    if (!indexGiven) {
        error = "the index is missing: --index N (see --help)";
        return false;
    }
    return true;
}

std::string HelpText()
{
    return R"(Usage: updaterctl --index N [--product DIR] [--script FILE] [--config FILE]
                  [--reply-timeout=SECONDS] [--attach] [--timeout SECONDS] [--json]

Drives one updater through its remote-control channel of index N, for factory lines: creates
its status slot, starts DIR/updater -r=N -s [FILE] [-c=FILE] in a process group of its own,
presses START, prints progress and status lines as they come, and presses Quit when the run
has ended.

  --index N, -r N     channel index 0..255; one updater and one updaterctl per index
  --product DIR       the product folder holding the updater (default: the current folder)
  --script FILE       the script to run in place of the product's main script
  --config FILE       the link settings file in place of the product's Updater.ini
  --reply-timeout=SECONDS
                      passed on to the updater: how long an instruction may wait for the board
  --attach            do not start an updater: use the one of index N that runs already
                      (started after this program's status slot existed)
  --timeout SECONDS   press STOP when the run has not ended after SECONDS
  --json              one JSON object per line: {"kind", "bar", "percent", "text", "time"}
                      kind "progress" (bar 0 transfer, 1 components; only when it changes),
                      "status" (a status line or message), "end" (the run ended),
                      "result" (last line: "code" is the exit status, "text" the run's result
                      message or why there was none, "cause" the status line that followed
                      that message, "deviceId", "duration" in seconds from START to the end);
                      time is in seconds since updaterctl started
  --help              this text

The updater's own standard output is discarded; its status comes through the channel. Plain
output shows a progress line when a bar's percentage changes; on a terminal it is one line,
updated in place. Ctrl-C or SIGTERM presses STOP, waits for the run to end and exits with 2.
Without --timeout, a run that never ends is waited for without end.

Exit status:
  0  the run ended with "Program operation completed"
  1  the run failed
  2  the run was stopped (--timeout, or Ctrl-C / SIGTERM here)
  3  the updater could not start, or ended by itself (its status is in the message)
  4  the index is taken (by another updaterctl or updater)
  5  bad command line
)";
}

}  // namespace updaterctl
