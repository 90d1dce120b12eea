/*
 * Turns command-line words into paths, parsed values and message texts. ArgumentPath rewrites
 * Windows separators, splits the name from its folder and passes it to ResolveProductPath.
 * ResolveArgumentPath and MissingFileLine both build on it, so the path a missing-file line
 * reports is the one that was checked. The parsers accept plain decimal digits only and return
 * nullopt for anything else. FindEarlyRequest, WindowWithoutDisplay and the text builders let
 * startup answer --help, --version or a missing display.
 */
#include "app/CommandLine.h"

#include "platform/ProductPath.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

fs::path ArgumentPath(std::string_view argument, const fs::path& currentFolder)
{
    // Command lines written for Windows: ".\script.ini", "sub\other.ini".
    std::string written(argument);
    // Backslashes become slashes so rfind finds the last separator either way: ".\sub\a.ini"
    // becomes "./sub/a.ini", with folder "./sub/" and name "a.ini".
    std::replace(written.begin(), written.end(), '\\', '/');
    const auto slash = written.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : written.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? written : written.substr(slash + 1);
    // A trailing separator, as in "sub\", leaves no name; the folder is returned under
    // currentFolder without going through ResolveProductPath.
    if (name.empty()) {
        return (currentFolder / folder).lexically_normal();
    }
    // Only a bare name or "./name" hands just the name to ResolveProductPath; any other folder
    // hands over the whole rewritten text, such as "sub/other.ini". lexically_normal drops "." and
    // "x/.." parts without touching the disk.
    return ResolveProductPath((folder.empty() || folder == "./") ? name : written, currentFolder).lexically_normal();
}

std::optional<fs::path> ResolveArgumentPath(std::string_view argument, const fs::path& currentFolder)
{
    // With no name, this is the folder itself with a separator, which is no file.
    const fs::path full = ArgumentPath(argument, currentFolder);
    // Filesystem errors land in `code` instead of being thrown, and a failed check reads as false,
    // so an unreadable path counts as missing.
    std::error_code code;
    // A directory of that name is refused as well as a missing one.
    if (!full.has_filename() || !fs::exists(full, code) || fs::is_directory(full, code)) {
        return std::nullopt;
    }
    return full;
}

std::string MissingFileLine(std::string_view argument, bool configuration, const fs::path& currentFolder)
{
    std::string line = std::string(configuration ? "Configuration file \"" : "Script file \"") + std::string(argument)
        + "\" not found: looked for " + ArgumentPath(argument, currentFolder).string();
    // "-c FILE": the switch takes its file after an equals sign.
    if (!configuration && argument == "-c") {
        // This is reached only for a script argument: a bare "-c" was taken as a ScriptFile name.
        line += "; use -c=FILE";
    }
    return line;
}

std::optional<std::uint8_t> ParseRemoteIndex(std::string_view text)
{
    // Allowing at most three characters keeps value at 999 or less before the range check. "007"
    // is accepted as 7, while "", "+1" and " 1" are refused.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 256..999 fit in three digits but not in a byte.
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<std::chrono::milliseconds> ParseReplyTimeout(std::string_view text)
{
    constexpr std::size_t MaxWholeDigits = 7;  // over 100 days
    const auto point = text.find('.');
    // Without a point, substr(0, npos) is the whole text and the fraction stays empty.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A point needs one to three digits after it and at least one before, so "2." and ".5" are
    // refused, as is any sign or exponent.
    if (whole.empty() || whole.size() > MaxWholeDigits || fraction.size() > 3 || !digits(whole) || !digits(fraction)
        || (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    // Seven digits times 1000, plus 999, fits easily in 64 bits.
    std::int64_t milliseconds = 0;
    for (const char c : whole)
        milliseconds = milliseconds * 10 + (c - '0');
    // The first decimal counts hundreds of milliseconds: "2.05" gives 2000 + 0*100 + 5*10 = 2050.
    std::int64_t scale = 100;
    milliseconds *= 1000;
    for (const char c : fraction) {
        milliseconds += (c - '0') * scale;
        scale /= 10;
    }
    // "0" and "0.000" are refused; a zero timeout cannot be given.
    if (milliseconds <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

std::string UsageMessage(std::string_view programName)
{
    // Lines end in CRLF here, while HelpText uses bare newlines.
    return "Bad command line.\r\nUsage :\r\n  " + std::string(programName)
        + " [ScriptFile] [-c=ConfigFile] [-r=RemoteIndex] [-s] [-x]\r\n"
          "\t\t- ScriptFile : main script to be executed\r\n"
          "\t\t- ConfigFile : communication configuration file\r\n"
          "\t\t- r : means Remote mode (with mailslots)\r\n"
          "\t\t- s : means Silent mode\r\n"
          "\t\t- x : means AutoStart mode";
}

TEarlyRequest FindEarlyRequest(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        // Arguments are scanned left to right and the first of the two found wins; only exact
        // matches count, so "--help=x" is not taken.
        if (argument == "--help") {
            return TEarlyRequest::erHelp;
        }
        if (argument == "--version") {
            return TEarlyRequest::erVersion;
        }
    }
    return TEarlyRequest::erNone;
}

std::string HelpText(std::string_view programName)
{
    const std::string name(programName);
    return "Usage: " + name
        + " [ScriptFile] [-c=ConfigFile] [-r=RemoteIndex] [-s] [-x]\n"
          "       "
        + name
        + " --help | --version\n"
          "\n"
          "  ScriptFile      main script to run in place of the product's own\n"
          "  -c=ConfigFile   read the link settings from ConfigFile ([Config] section)\n"
          "  -r=RemoteIndex  remote mode: controlled through the slots of index 0..255\n"
          "  -s              silent mode: window minimised, no message boxes; status lines\n"
          "                  and messages go to standard output; no display needed\n"
          "  -x              start a run at once and end the program when it is over\n"
          "  --records=STORE keep a record of each run in STORE: an SQLite file, or\n"
          "                  postgresql://user@host/database (also Records= in [Config])\n"
          "  --reply-timeout=SECONDS  end the run with \"No answer from the board.\" when\n"
          "                  the board leaves any reply unanswered that long (in place\n"
          "                  of ReplyTimeout in Product.ini; without either: no limit)\n"
          "\n"
          "ScriptFile and ConfigFile are taken in the current folder; \".\\\" and backslashes\n"
          "are accepted as in the product's own files.\n"
          "\n"
          "Exit status:\n"
          "  0  the last run completed (\"Program operation completed\"), or no run was made\n"
          "  1  a run ended any other way: failed, an instruction no handler takes, aborted,\n"
          "     stopped, or ended by a signal; it stays 1 for the rest of the process\n"
          "  2  the product description could not be loaded\n"
          "  3  bad command line: a ScriptFile or -c= file that does not exist, or neither\n"
          "     a display nor -s\n"
          "  4  -r= given and the control slot of that index could not be created\n"
          "\n"
          "Unattended: "
        + name
        + " -s -x, bounded by timeout(1) if the board may never answer;\n"
          "a run stopped this way ends with status 1:\n"
          "  timeout --preserve-status 600 "
        + name + " -s -x\n";
}

bool WindowWithoutDisplay(const std::vector<std::string>& arguments, bool display)
{
    // This is true only when no display is known and no argument is exactly "-s"; "-s" inside a
    // longer argument does not count.
    return !display && std::find(arguments.begin(), arguments.end(), "-s") == arguments.end();
}

std::string NoDisplayMessage(std::string_view programName, std::string_view reason)
{
    const std::string name(programName);
    return name + ": " + std::string(reason) + ": run unattended with \"" + name
        + " -s -x\", or start it where a display is set (DISPLAY or WAYLAND_DISPLAY)";
}
