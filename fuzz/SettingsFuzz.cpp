// Any text as the three settings files: Updater.ini's [Config], Product.ini's version and
// RamMapping.ini's [INFO]. Reading never faults; what was read is valid or the defaults.
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "sequencer/LinkSettings.h"
#include "sequencer/MemoryMap.h"
#include "sequencer/ProductFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Values that are not valid take their defaults, so settings read and then checked always
// hold a valid address and port name.
void CheckLinkSettingsRead(const TIniDocument& document)
{
    TLinkSettings settings;
    static_cast<void>(ReadLinkSettings(document, settings));
    Check(IsValidRemoteIP(settings.RemoteIP));
    Check(IsValidCOMPort(settings.COMPort));
    static_cast<void>(CheckLinkSettings(settings));
}

// A version is major.minor, each 0..255, or an error with a message; never a fault.
void CheckProductVersion(const TIniDocument& document)
{
    try {
        const std::uint16_t version = ParseProductVersion(document.ReadString("INFO", "Version", "0.00"));
        static_cast<void>(version);
    } catch (const EUpdaterError& error) {
        Check(std::string_view(error.what()).size() > 0);
    }
}

void CheckMemoryMap(const TIniDocument& document)
{
    const TMemoryMap map = ReadMemoryMap(document);
    const TMemoryMap defaults = DefaultMemoryMap();
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (!document.ValueExists("INFO", MemoryMapKeys[i].Key)) {
            Check(map[i] == defaults[i]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TIniDocument document = TIniDocument::FromText(text);
    CheckLinkSettingsRead(document);
    CheckProductVersion(document);
    CheckMemoryMap(document);
    return 0;
}
