#pragma once

#include "link/ComPort2.h"

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

// A serial port as the setup dialog offers it: what the system knows of it, and whether the
// operator may open it.
struct TSerialPortEntry {
    TComPortInfo Port;
    // The /dev/serial/by-id/ name that leads to the port: it stays the same whichever order
    // adapters are plugged in. Empty when there is none.
    std::string StableName;
    bool PermissionDenied = false;
    std::string OwnerGroup;  // the device's group, empty when unknown
};

// The installed serial ports and the operator's own pseudo-terminals (a simulated board, a
// socat pair), other than the terminal this program runs in.
[[nodiscard]] std::vector<TSerialPortEntry> InstalledSerialPorts();

// Fills in the stable name and the permission of a port from the device files.
void ExamineDevice(TSerialPortEntry& entry, const std::filesystem::path& byIdFolder);

// The list's line: the name, then the description, manufacturer, USB identifiers and the
// stable name, and a mark when the port cannot be opened.
[[nodiscard]] QString PortEntryText(const TSerialPortEntry& entry);
// What an operator who may not open the port has to do; empty when the port can be opened.
[[nodiscard]] QString PortPermissionHint(const TSerialPortEntry& entry);

// By name, numbers within names by value (ttyS2 before ttyS10).
void SortPorts(std::vector<TSerialPortEntry>& ports);
