#include "app/MainView.h"

#include <algorithm>
#include <array>

TRunControls RunControls(bool running)
{
    if (running) {
        return {.IdleControlsEnabled = false, .StartCaption = "&STOP"};
    }
    return {.IdleControlsEnabled = true, .StartCaption = "&START"};
}

int BarPosition(std::uint32_t percent)
{
    return static_cast<int>(std::min<std::uint32_t>(percent, 100));
}

std::string ConnectionText(const TLinkSettings& settings)
{
    const std::string remote = settings.RemoteIP + ":" + std::to_string(settings.RemotePort);
    switch (settings.ConType) {
    case ctNONE: return "Not connected.";
    case ctRS232: return settings.COMPort;
    case ctUDP: return "UDP (" + remote + " / Local port : " + std::to_string(settings.LocalPort) + ")";
    case ctTCP: return "TCP (" + remote + ")";
    }
    return {};
}

std::string CommunicationPanelText(const TLinkSettings& settings)
{
    return "Communication : " + ConnectionText(settings);
}

std::string DeviceIDPanelText(const std::string& deviceID)
{
    return "Device ID : " + deviceID;
}

std::string MessageBoxText(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (c == '\t') {
            result += "    ";
        } else if (c != '\r') {
            result += c;
        }
    }
    return result;
}

std::string InstalledProgramHint(const std::filesystem::path& programFolder)
{
    static const std::array<std::filesystem::path, 3> installed{"/usr/bin", "/usr/local/bin", "/bin"};
    const std::filesystem::path folder = programFolder.lexically_normal();
    if (std::find(installed.begin(), installed.end(), folder) == installed.end()) {
        return {};
    }
    return "The updater was started from " + folder.string()
        + ": start it through a product folder's link to it (FOLDER/updater), or run "
          "updater-demo for the demo.";
}
