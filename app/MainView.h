#pragma once

#include "sequencer/LinkSettings.h"

#include <cstdint>
#include <filesystem>
#include <string>

// What the main window shows, derived at each timer tick from the sequencer's state. Texts are
// Windows-1252, as the settings hold them.

// While a run goes on only STOP (and the window's close box) stays usable.
struct TRunControls {
    bool IdleControlsEnabled = true;  // Mode menu, Quit, Read ID
    const char* StartCaption = "&START";
};
[[nodiscard]] TRunControls RunControls(bool running);

// A progress bar holds 0..100; a larger percentage shows a full bar.
[[nodiscard]] int BarPosition(std::uint32_t percent);

// The link as the status bar names it; empty for a link type the program does not know.
[[nodiscard]] std::string ConnectionText(const TLinkSettings& settings);
[[nodiscard]] std::string CommunicationPanelText(const TLinkSettings& settings);
[[nodiscard]] std::string DeviceIDPanelText(const std::string& deviceID);

// A message as a box shows it: LF line ends, and each tab as four spaces, so that the lines of
// the usage text keep their indent without tab stops.
[[nodiscard]] std::string MessageBoxText(const std::string& text);

// The program started from the folder the package installs it in, not through a product
// folder's link to it: where to start it instead. Empty for any other folder.
[[nodiscard]] std::string InstalledProgramHint(const std::filesystem::path& programFolder);
