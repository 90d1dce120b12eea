#pragma once

#include "files/CryptedIniFile.h"
#include "instructions/IDList.h"
#include "instructions/MachineList.h"
#include "sequencer/LinkSettings.h"
#include "sequencer/MemoryMap.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class TDeviceTypeChooser;

// Section [INFO] of "Product.ini". The file keys are full paths.
struct TProductInfo {
    std::string CompanyName;
    std::string ProductName;
    std::uint16_t Version = 0;  // major * 256 + minor
    std::filesystem::path MainScript;
    std::filesystem::path DevFile;
    std::filesystem::path RevFile;
    std::filesystem::path IDFile;
    std::filesystem::path ReadIDScript;
    // ReplyTimeout, in milliseconds: the longest wait for any reply of the board. None when
    // absent, not a number, or not above 0: replies are then waited for as long as they take.
    std::optional<std::chrono::milliseconds> ReplyTimeout;
};

// "major.minor", each part a decimal 0..255 ("1.5" and "1.05" both have minor 5).
// Throws EConvertError naming the text that is wrong.
[[nodiscard]] std::uint16_t ParseProductVersion(const std::string& text);

// Everything the product folder describes: the product, its three lists, the link settings and
// the target's memory map, loaded once at start-up in a fixed order.
class TProductFiles {
public:
    TProductFiles() = default;
    explicit TProductFiles(std::filesystem::path programFolder);
    // Where "Product.ini", "Updater.ini" and "RamMapping.ini" are; set before loading.
    void SetProgramFolder(std::filesystem::path folder) { programFolder_ = std::move(folder); }

    // From the command line: a script to run in place of MainScript, and a settings file to
    // read in place of "Updater.ini". Empty when none was given.
    std::filesystem::path CommandLineScript;
    std::filesystem::path ConfigFile;
    // --reply-timeout: replaces the product's ReplyTimeout.
    std::optional<std::chrono::milliseconds> CommandLineReplyTimeout;
    [[nodiscard]] std::optional<std::chrono::milliseconds> ReplyTimeout() const
    {
        return CommandLineReplyTimeout ? CommandLineReplyTimeout : product_.ReplyTimeout;
    }

    // Status lines for the operator, such as the note that the link settings were corrected.
    std::function<void(const std::string&)> OnStatusLine;
    void SetDeviceTypeChooser(TDeviceTypeChooser* chooser) { chooser_ = chooser; }

    // The first failure stops the loading and leaves the operator's message in `resultMessage`.
    [[nodiscard]] bool LoadProduct(std::string& resultMessage);

    [[nodiscard]] const std::filesystem::path& ProgramFolder() const { return programFolder_; }
    [[nodiscard]] const TProductInfo& Product() const { return product_; }
    [[nodiscard]] const TIDList& IDList() const { return idList_; }
    [[nodiscard]] const TMachineList& MachineList() const { return machineList_; }
    // Null until the product has been loaded.
    [[nodiscard]] TCryptedIniFile* RevisionFile() { return revisionFile_.get(); }
    [[nodiscard]] const TMemoryMap& MemoryMap() const { return memoryMap_; }

    // START runs the command line's script, else MainScript's file name in the program folder.
    [[nodiscard]] std::filesystem::path StartScript() const;
    [[nodiscard]] const std::filesystem::path& ReadIDScript() const { return product_.ReadIDScript; }

    [[nodiscard]] const TLinkSettings& LinkSettings() const { return linkSettings_; }
    // From the setup dialog, in this order; a port name also selects RS232.
    void SetCOMPort(const std::string& port);
    void SetConType(TConnectionType type) { linkSettings_.ConType = type; }
    void SetRemoteIP(const std::string& address) { linkSettings_.RemoteIP = address; }
    void SetLocalPort(std::int32_t port) { linkSettings_.LocalPort = port; }
    void SetRemotePort(std::int32_t port) { linkSettings_.RemotePort = port; }
    // Before a run: false with the operator's message when no link can be opened.
    [[nodiscard]] bool CheckLinkSettings(std::string& resultMessage) const;

    // Writes the link settings to "Updater.ini" in the program folder, also when they were read
    // from a -c= file. Settings that were never loaded are not written (true, nothing done).
    [[nodiscard]] bool SaveLinkSettings(std::string& error) const;

private:
    [[nodiscard]] bool LoadProductInfo(std::string& resultMessage);
    [[nodiscard]] bool LoadRevisionFile(std::string& resultMessage);
    void LoadLinkSettings();
    void WarnOfEmptyLists() const;
    [[nodiscard]] std::filesystem::path SettingsFile() const;
    void StatusLine(const std::string& text) const;

    std::filesystem::path programFolder_;
    TProductInfo product_;
    TIDList idList_;
    TMachineList machineList_;
    std::unique_ptr<TCryptedIniFile> revisionFile_;
    TDeviceTypeChooser* chooser_ = nullptr;
    TLinkSettings linkSettings_;
    bool linkSettingsLoaded_ = false;
    TMemoryMap memoryMap_ = DefaultMemoryMap();
};
