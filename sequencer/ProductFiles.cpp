/*
 * Loads the product folder at start-up in a fixed order: Product.ini, the device list, the
 * revision file, the ID list, the link settings and the memory map. A failure in any of the first
 * four stops loading with a message for the operator. The last two fall back to defaults and
 * report what they replaced through OnStatusLine. The setup dialog's setters change the loaded
 * link settings, and SaveLinkSettings writes them only after LoadLinkSettings has run.
 */
#include "sequencer/ProductFiles.h"

#include "files/CryptedStringList.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/ProductPath.h"
#include "sequencer/DeviceTypeChooser.h"

#include <charconv>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* InvalidInstallation = "Invalid installation.\r\nPlease reinstall the software and try again.";
constexpr const char* IncorrectDeviceList = "Incorrect device list file.";
constexpr const char* IncorrectDeviceID = "Incorrect device ID file.";
constexpr const char* CorruptConfiguration = "Corrupt configuration detected. Using default settings.";
constexpr const char* BadCommunicationSettings =
    "Bad communication settings.\r\nPlease check settings in the Port/Setup menu.";

// After leading blanks, the whole rest must be an unsigned decimal: "5 " or "x" throw
// NotAnInteger, and "300" throws out of range.
std::uint8_t VersionPart(const std::string& part)
{
    // Leading blanks are accepted, as the platform's integer conversion does.
    const auto first = part.find_first_not_of(" \t");
    // Text that is empty or only blanks sets begin to end, so the empty check below rejects it.
    const char* begin = part.data() + (first == std::string::npos ? part.size() : first);
    const char* end = part.data() + part.size();
    unsigned value = 0;
    const auto [stop, code] = std::from_chars(begin, end, value);
    if (begin == end || code != std::errc() || stop != end) {
        throw EConvertError::NotAnInteger(part);
    }
    if (value > 255) {
        throw EConvertError("Version part '" + part + "' is out of range 0..255");
    }
    return static_cast<std::uint8_t>(value);
}

// The line added under a start-up message: which file, where, and what is wrong with it.
std::string FileLine(const fs::path& file, const std::string& problem)
{
    return "\r\nFile " + file.string() + ": " + problem;
}

bool Exists(const fs::path& file)
{
    std::error_code code;
    return fs::exists(file, code);
}

}  // namespace

// Splits at the first dot, so "1.2.3" fails because its minor part "2.3" does not fully convert.
std::uint16_t ParseProductVersion(const std::string& text)
{
    const auto dot = text.find('.');
    if (dot == std::string::npos) {
        throw EConvertError("'" + text + "' is not a valid version: major.minor expected");
    }
    const std::uint8_t major = VersionPart(text.substr(0, dot));
    const std::uint8_t minor = VersionPart(text.substr(dot + 1));
    // With both parts at most 255 the largest result is 255 * 256 + 255 = 65535, so it fits 16
    // bits; "1.5" gives 261.
    return static_cast<std::uint16_t>(major * 256 + minor);
}

TProductFiles::TProductFiles(fs::path programFolder) : programFolder_(std::move(programFolder)) { }

bool TProductFiles::LoadProduct(std::string& resultMessage)
{
    if (!LoadProductInfo(resultMessage)) {
        return false;
    }
    if (!machineList_.LoadFromFile(product_.DevFile, ListFileKey)) {
        // Each failure message joins a fixed heading with a line naming the file and the list's
        // own error.
        resultMessage = IncorrectDeviceList + FileLine(product_.DevFile, machineList_.Error());
        return false;
    }
    if (!LoadRevisionFile(resultMessage)) {
        return false;
    }
    if (!idList_.LoadFromFile(product_.IDFile, ListFileKey)) {
        resultMessage = IncorrectDeviceID + FileLine(product_.IDFile, idList_.Error());
        return false;
    }
    WarnOfEmptyLists();
    // The chooser gets the machine list only once every list has loaded.
    if (chooser_ != nullptr) {
        chooser_->SetMachineList(machineList_);
    }
    LoadLinkSettings();
    std::vector<std::string> mapNotes;
    // Notes about RamMapping.ini become status lines, but loading still succeeds.
    memoryMap_ = LoadMemoryMap(ResolveProductPath("RamMapping.ini", programFolder_), &mapNotes);
    for (const std::string& note : mapNotes) {
        StatusLine(note);
    }
    return true;
}

bool TProductFiles::LoadProductInfo(std::string& resultMessage)
{
    const fs::path file = ResolveProductPath("Product.ini", programFolder_);
    // Exists discards filesystem errors, so a path that cannot be checked counts as missing.
    if (!Exists(file)) {
        // Where it was looked for: the folder of the program file, which is not the current
        // folder when the program was found on the PATH.
        resultMessage = std::string(InvalidInstallation) + "\r\n\"Product.ini\" not found in " + programFolder_.string()
            + ", the folder of the program file";
        return false;
    }
    TIniDocument document;
    if (!LoadIniFile(file, document, resultMessage)) {
        return false;
    }
    const fs::path folder = file.parent_path();
    // Each file key is resolved against the folder where Product.ini was found, with the given
    // file name as fallback.
    const auto path = [&](const char* key, const char* fallback) {
        return ResolveProductPath(document.ReadString("INFO", key, fallback), folder);
    };
    try {
        product_.CompanyName = document.ReadString("INFO", "CompanyName", "");
        product_.ProductName = document.ReadString("INFO", "ProductName", "");
        // When Version is absent, the fallback "0.00" gives 0; a malformed version ends loading
        // with the exception's text as the message.
        product_.Version = ParseProductVersion(document.ReadString("INFO", "Version", "0.00"));
    } catch (const EUpdaterError& e) {
        resultMessage = e.what();
        return false;
    }
    product_.MainScript = path("MainScript", "script.ini");
    product_.DevFile = path("DevFile", "Dev.lst");
    product_.RevFile = path("RevFile", "Rev.lst");
    product_.IDFile = path("IDFile", "ID.lst");
    product_.ReadIDScript = path("ReadIDScript", "ReadID.ini");
    // Cleared first so a reload keeps no earlier value; a timeout of "0" or "-5" leaves it empty.
    product_.ReplyTimeout.reset();
    if (const auto timeout = ParseInteger(document.ReadString("INFO", "ReplyTimeout", "")); timeout && *timeout > 0)
        product_.ReplyTimeout = std::chrono::milliseconds(*timeout);
    return true;
}

bool TProductFiles::LoadRevisionFile(std::string& resultMessage)
{
    revisionFile_ = std::make_unique<TCryptedIniFile>(product_.RevFile, ListFileKey);
    try {
        // Any std::exception from Load becomes the operator's message.
        revisionFile_->Load();
    } catch (const std::exception& e) {
        resultMessage = e.what();
        return false;
    }
    return true;
}

// A list that never was enciphered reads as no lines at all: every board would be refused
// later with no hint why.
void TProductFiles::WarnOfEmptyLists() const
{
    const std::string hint = " (list files must be enciphered: listcrypt encode PLAIN FILE)";
    if (machineList_.Count() == 0) {
        StatusLine("Warning: the device list " + product_.DevFile.string() + " holds no device type" + hint);
    }
    if (idList_.Count() == 0) {
        StatusLine("Warning: the device ID list " + product_.IDFile.string() + " holds no identifier" + hint);
    }
}

fs::path TProductFiles::SettingsFile() const
{
    return ResolveProductPath("Updater.ini", programFolder_);
}

void TProductFiles::LoadLinkSettings()
{
    const bool named = !ConfigFile.empty();
    const fs::path file = named ? ConfigFile : SettingsFile();
    // Defaults are in place and the loaded flag is set even when no file is read, so a later save
    // writes these defaults.
    linkSettings_ = TLinkSettings();
    linkSettingsLoaded_ = true;
    // Only the default Updater.ini may be absent without a word; a -c= file that does not exist
    // goes on to LoadIniFile, and its failure is reported.
    if (!named && !Exists(file)) {
        return;
    }
    TIniDocument document;
    std::string error;
    if (!LoadIniFile(file, document, error)) {
        linkSettings_ = TLinkSettings();
        StatusLine(CorruptConfiguration);
        StatusLine(error);
        return;
    }
    const auto corrections = ReadLinkSettings(document, linkSettings_);
    // One heading line, then one line for each replaced value in key order.
    if (!corrections.empty()) {
        StatusLine(CorruptConfiguration);
    }
    for (const TLinkSettingCorrection& correction : corrections) {
        StatusLine(CorrectionLine(correction));
    }
}

void TProductFiles::StatusLine(const std::string& text) const
{
    if (OnStatusLine) {
        OnStatusLine(text);
    }
}

fs::path TProductFiles::StartScript() const
{
    if (!CommandLineScript.empty()) {
        return CommandLineScript;
    }
    // Only MainScript's file name is used; its folder is replaced by the program folder.
    return ResolveProductPath(product_.MainScript.filename().string(), programFolder_);
}

void TProductFiles::SetCOMPort(const std::string& port)
{
    linkSettings_.COMPort = port;
    linkSettings_.ConType = ctRS232;
}

bool TProductFiles::CheckLinkSettings(std::string& resultMessage) const
{
    // The leading :: calls the free function from LinkSettings.h rather than this member.
    if (::CheckLinkSettings(linkSettings_)) {
        return true;
    }
    resultMessage = BadCommunicationSettings;
    return false;
}

bool TProductFiles::SaveLinkSettings(std::string& error) const
{
    // Before LoadProduct has reached the link settings, or when it failed earlier, nothing is
    // written and the save counts as done.
    if (!linkSettingsLoaded_) {
        return true;
    }
    return ::SaveLinkSettings(SettingsFile(), linkSettings_, error);
}
