/*
 * Reads a station INI file into TStationSettings and checks it, stopping at the first fault.
 * LoadStationFile resets the settings, loads the document, requires a [Station] section, then has
 * one TReader read [Station] and every bay section in turn. Relative paths are resolved against
 * the file's own folder, which is made absolute first. The reader writes straight into the
 * caller's error string, so a false from any step leaves a message naming the file, the section
 * and, where one is at fault, the key.
 */
#include "tools/updater-station/StationFile.h"

#include "platform/IniFile.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

const std::string StationSection = "Station";

// An empty name stays an empty path, so optional keys read as unset. An absolute name replaces the
// folder, and lexically_normal folds dots without touching the disk: folder /st with ../p gives
// /p.
fs::path Beside(const fs::path& folder, const std::string& name)
{
    return name.empty() ? fs::path() : (folder / name).lexically_normal();
}

// Bay sections are [Bay1], [Bay2], ...: "Bay" and a number, in any letter case.
bool IsBaySection(const std::string& name)
{
    // The size check turns away a bare "Bay". Everything after the three letters must be digits,
    // so Bay01 passes and Bay1a does not.
    return name.size() > 3 && SameName(name.substr(0, 3), "Bay")
        && name.find_first_not_of("0123456789", 3) == std::string::npos;
}

bool IsSeconds(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The whole text must parse and be above zero: "2.5" passes, while "0", "-1", "5s" and an
    // empty text fail.
    return !text.empty() && *end == '\0' && seconds > 0;
}

class TReader {
public:
    TReader(const fs::path& file, const TIniDocument& document, std::string& error)
        : file_(file.string()), folder_(file.parent_path()), document_(document), error_(error)
    {
    }

    bool ReadStation(TStationSettings& settings)
    {
        const std::string product = Value(StationSection, "Product");
        if (product.empty()) {
            return Fail(StationSection, "Product", "the product folder is missing");
        }
        settings.Product = Beside(folder_, product);
        if (!fs::is_directory(settings.Product)) {
            return Fail(StationSection, "Product", "no folder " + settings.Product.string());
        }
        settings.Script = Beside(folder_, Value(StationSection, "Script"));
        if (!settings.Script.empty() && !fs::is_regular_file(settings.Script)) {
            return Fail(StationSection, "Script", "no file " + settings.Script.string());
        }
        const std::string records = Value(StationSection, "Records");
        // A value holding "://" is kept as written. Anything else is resolved as a path like
        // Product, and an empty value stays empty.
        settings.Records = records.find("://") != std::string::npos ? records : Beside(folder_, records).string();
        settings.ProgramOnConnect = document_.ReadInteger(StationSection, "ProgramOnConnect", 0) != 0;
        settings.ReplyTimeout = Value(StationSection, "ReplyTimeout");
        if (!settings.ReplyTimeout.empty() && !IsSeconds(settings.ReplyTimeout)) {
            return Fail(StationSection, "ReplyTimeout",
                        "a number of seconds above 0, not '" + settings.ReplyTimeout + "'");
        }
        return true;
    }

    bool ReadBays(std::vector<TBaySettings>& bays)
    {
        for (const std::string& section : document_.SectionNames()) {
            if (!IsBaySection(section)) {
                continue;
            }
            // Checked before the next bay is read, so with 32 bays read, a 33rd bay section fails.
            // Sections that are not bay sections, [Station] among them, are skipped.
            if (bays.size() == MaxBays) {
                return Fail(section, "", "more than " + std::to_string(MaxBays) + " bays");
            }
            TBaySettings bay;
            if (!ReadBay(section, bay)) {
                return false;
            }
            bays.push_back(std::move(bay));
        }
        if (bays.empty()) {
            return Fail("", "", "no bay: add a section [Bay1] with Name= and Config= or Device=");
        }
        return true;
    }

private:
    bool ReadBay(const std::string& section, TBaySettings& bay)
    {
        bay.Name = Value(section, "Name");
        if (bay.Name.empty()) {
            bay.Name = section;
        }
        const std::string config = Value(section, "Config");
        const std::string device = Value(section, "Device");
        // Both empty or both set is a fault. The key named is Config when both are missing and
        // Device when both are given.
        if (config.empty() == device.empty()) {
            return Fail(section, config.empty() ? "Config" : "Device",
                        config.empty() ? "a bay needs Config= or Device=" : "a bay takes Config= or Device=, not both");
        }
        if (!device.empty()) {
            // Kept as written, not resolved: it is watched, and may point elsewhere next time.
            bay.Device = fs::path(device).is_absolute() ? fs::path(device) : Beside(folder_, device);
            return true;
        }
        bay.Config = Beside(folder_, config);
        if (!fs::is_regular_file(bay.Config)) {
            return Fail(section, "Config", "no file " + bay.Config.string());
        }
        return true;
    }

    std::string Value(const std::string& section, const std::string& key) const
    {
        return document_.ReadString(section, key, "");
    }

    bool Fail(const std::string& section, const std::string& key, const std::string& why)
    {
        // The message is built as file, section, key, reason, e.g. /st/station.ini: [Bay2]
        // Config=: no file /st/left.ini. It always returns false, so callers can return it
        // directly.
        error_ = file_;
        if (!section.empty()) {
            error_ += ": [" + section + "]";
        }
        if (!key.empty()) {
            error_ += " " + key + "=";
        }
        error_ += ": " + why;
        return false;
    }

    std::string file_;
    fs::path folder_;
    const TIniDocument& document_;
    std::string& error_;
};

}  // namespace

bool LoadStationFile(const fs::path& file, TStationSettings& settings, std::string& error)
{
    settings = TStationSettings();
    TIniDocument document;
    if (!LoadIniFile(file, document, error)) {
        return false;
    }
    // Made absolute so that folder_, and every path resolved from it, is absolute whatever the
    // working folder.
    const fs::path absolute = fs::absolute(file);
    TReader reader(absolute, document, error);
    if (!document.SectionExists(StationSection)) {
        error = absolute.string() + ": no section [Station]";
        return false;
    }
    return reader.ReadStation(settings) && reader.ReadBays(settings.Bays);
}

void BoundUnattendedRuns(TStationSettings& settings)
{
    // Only fills an empty value: a ReplyTimeout from the station file wins.
    if (settings.ReplyTimeout.empty()) {
        settings.ReplyTimeout = UnattendedReplyTimeout;
    }
}
