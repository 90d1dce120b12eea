#pragma once

#include <cstdint>
#include <string>

// The status lines that say why the link failed: which port or address, and the system's own
// reason. The messages of the handlers ("Unable to open selected port...") stay as they are;
// these come beside them.

// "Serial port /dev/ttyUSB0: Permission denied". `port` is the name as configured; the device
// path follows it when they differ ("COM1 (/dev/ttyS0)"). With `ownerGroup` (a permission
// failure on a device of that group) the line ends with how to get access.
[[nodiscard]] std::string SerialOpenCause(const std::string& port, const std::string& device, const std::string& reason,
                                          const std::string& ownerGroup);

// A serial port that went away while open (an unplugged adapter, a closed pseudo-terminal).
[[nodiscard]] std::string SerialLostCause(const std::string& port, const std::string& device,
                                          const std::string& reason);

// "TCP 127.0.0.1:10500: Connection refused".
[[nodiscard]] std::string TcpCause(const std::string& address, std::int32_t port, const std::string& reason);
[[nodiscard]] std::string TcpClosedCause(const std::string& address, std::int32_t port);

// "UDP local port 10500: The bound address is already in use".
[[nodiscard]] std::string UdpCause(std::int32_t localPort, const std::string& reason);

// The group that owns the device, when this user may not read and write it, is not in that
// group, and the group may; empty otherwise.
[[nodiscard]] std::string GroupToJoinFor(const std::string& device);
