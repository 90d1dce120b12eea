#pragma once

#include "link/ComDriverTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TIniDocument;

// How the updater reaches the board; section [Config] of "Updater.ini" or of a -c= file.
struct TLinkSettings {
    std::string COMPort = "COM1";
    TConnectionType ConType = ctRS232;
    std::string RemoteIP = "192.168.0.10";
    std::int32_t RemotePort = 10500;
    std::int32_t LocalPort = 10500;

    bool operator==(const TLinkSettings&) const = default;
};

inline constexpr std::string_view LinkSettingsSection = "Config";

// Four decimal numbers 0..255 separated by ".".
[[nodiscard]] bool IsValidRemoteIP(std::string_view text);
// "COM..." (mapped to a serial device by the link) or a device path under /dev/.
[[nodiscard]] bool IsValidCOMPort(std::string_view text);
// A device written by its name alone, as Linux lists it ("ttyUSB0"), is that device under
// /dev/; every other text is returned as written.
[[nodiscard]] std::string DevicePathOfBareName(std::string_view text);

// A value of the settings file that could not be used, and the one used in its place.
struct TLinkSettingCorrection {
    std::string Key;
    std::string Found;
    std::string Used;

    bool operator==(const TLinkSettingCorrection&) const = default;
};
// The status line that names a correction.
[[nodiscard]] std::string CorrectionLine(const TLinkSettingCorrection& correction);

// Reads the settings from a loaded document; a value that is not valid takes its default.
// Returns the values that had to be replaced, in the order of the keys.
[[nodiscard]] std::vector<TLinkSettingCorrection> ReadLinkSettings(const TIniDocument& document,
                                                                   TLinkSettings& settings);

// Whether a run can open a link with these settings.
[[nodiscard]] bool CheckLinkSettings(const TLinkSettings& settings);

// Writes the five values into [Config] of `file`, keeping every other section and key. A file
// that exists but cannot be read is not replaced: its content would be lost.
[[nodiscard]] bool SaveLinkSettings(const std::filesystem::path& file, const TLinkSettings& settings,
                                    std::string& error);
