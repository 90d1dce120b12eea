#include "sequencer/LinkSettings.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace {

bool IsDecimalByte(std::string_view part)
{
    if (part.empty() || part.size() > 3) {
        return false;
    }
    unsigned value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 255;
}

bool IsPort(std::int32_t value)
{
    return value >= 0 && value <= 65535;
}

}  // namespace

bool IsValidRemoteIP(std::string_view text)
{
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find('.');
        const bool last = part == 3;
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        if (!IsDecimalByte(text.substr(0, dot))) {
            return false;
        }
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return true;
}

bool IsValidCOMPort(std::string_view text)
{
    return text.starts_with("COM") || text.starts_with("/dev/");
}

// "com3" is a Windows name mistyped, not a Linux device: it stays invalid.
std::string DevicePathOfBareName(std::string_view text)
{
    const auto deviceCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    };
    const bool bare = !text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))
        && std::all_of(text.begin(), text.end(), deviceCharacter);
    const bool windowsName = text.size() >= 3 && std::equal(text.begin(), text.begin() + 3, "COM", [](char a, char b) {
                                 return std::toupper(static_cast<unsigned char>(a)) == b;
                             });
    if (!bare || windowsName) {
        return std::string(text);
    }
    return "/dev/" + std::string(text);
}

std::string CorrectionLine(const TLinkSettingCorrection& correction)
{
    return correction.Key + ": found \"" + correction.Found + "\", using \"" + correction.Used + "\"";
}

std::vector<TLinkSettingCorrection> ReadLinkSettings(const TIniDocument& document, TLinkSettings& settings)
{
    const TLinkSettings defaults;
    const auto section = LinkSettingsSection;
    std::vector<TLinkSettingCorrection> corrections;
    // What the file holds is named as written, also for a number it could not hold.
    const auto take = [&](std::string_view key, auto& field, auto value, bool valid, auto fallback,
                          const std::string& usedText) {
        field = valid ? value : fallback;
        if (!valid) {
            corrections.push_back({std::string(key), document.ReadString(section, key, ""), usedText});
        }
    };

    const std::string port = DevicePathOfBareName(document.ReadString(section, "COMPort", defaults.COMPort));
    take("COMPort", settings.COMPort, port, IsValidCOMPort(port), defaults.COMPort, defaults.COMPort);

    // Only the four link types exist; anything above is a damaged file.
    const std::int32_t type = document.ReadInteger(section, "ConType", defaults.ConType);
    take("ConType", settings.ConType, static_cast<TConnectionType>(type & 0xFF), type >= ctNONE && type <= ctTCP,
         defaults.ConType, std::to_string(defaults.ConType));

    const std::string ip = document.ReadString(section, "RemoteIP", defaults.RemoteIP);
    take("RemoteIP", settings.RemoteIP, ip, IsValidRemoteIP(ip), defaults.RemoteIP, defaults.RemoteIP);

    const std::int32_t remotePort = document.ReadInteger(section, "RemotePort", defaults.RemotePort);
    take("RemotePort", settings.RemotePort, remotePort, IsPort(remotePort), defaults.RemotePort,
         std::to_string(defaults.RemotePort));

    const std::int32_t localPort = document.ReadInteger(section, "LocalPort", defaults.LocalPort);
    take("LocalPort", settings.LocalPort, localPort, IsPort(localPort), defaults.LocalPort,
         std::to_string(defaults.LocalPort));
    return corrections;
}

bool CheckLinkSettings(const TLinkSettings& settings)
{
    switch (settings.ConType) {
    case ctNONE: return false;
    case ctRS232: return !settings.COMPort.empty();
    case ctUDP: return IsValidRemoteIP(settings.RemoteIP) && settings.LocalPort != 0 && settings.RemotePort != 0;
    case ctTCP: return IsValidRemoteIP(settings.RemoteIP) && settings.RemotePort != 0;
    }
    return true;
}

bool SaveLinkSettings(const std::filesystem::path& file, const TLinkSettings& settings, std::string& error)
{
    TIniDocument document;
    std::error_code code;
    const bool present = std::filesystem::exists(file, code) || code;
    if (present && !LoadIniFile(file, document, error)) {
        return false;
    }
    const auto section = LinkSettingsSection;
    document.WriteString(section, "COMPort", settings.COMPort);
    document.WriteInteger(section, "ConType", settings.ConType);
    document.WriteString(section, "RemoteIP", settings.RemoteIP);
    document.WriteInteger(section, "RemotePort", settings.RemotePort);
    document.WriteInteger(section, "LocalPort", settings.LocalPort);
    return SaveIniFileAtomically(file, document, error);
}
