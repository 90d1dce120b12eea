#pragma once

#include "link/LinkOpen.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Where the board is, as the link settings say; each transport reads the part it needs.
struct TTransportSettings {
    std::string ComPort;
    std::uint32_t Baud = 9600;
    std::int32_t LocalIPPort = 10000;
    std::int32_t RemoteIPPort = 10500;
    std::string RemoteIPAddress = "192.168.0.10";
    // A TCP connect that failed is tried again after this long.
    std::chrono::milliseconds ReconnectDelay{10000};
};

// What a transport tells its owner, on the user-interface thread.
struct TTransportEvents {
    // Bytes from the board, in the order they came.
    std::function<void(const std::string& data)> Received;
    // The link failed after it was opened (a refused or broken connection, a vanished port):
    // the port or address and the system's reason.
    std::function<void(const std::string& cause)> Failed;
    // The link works again after a failure.
    std::function<void()> Recovered;
};

// One way to the board: the serial port, UDP or TCP. Lives on the user-interface thread and is
// used there only; the driver hands every call over to it.
class TTransport {
public:
    virtual ~TTransport() = default;

    // Opening an open transport keeps it as it is.
    [[nodiscard]] virtual TLinkOpen Open(const TTransportSettings& settings) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;
    // Dropped when not open.
    virtual void Send(const std::string& bytes) = 0;
    // Hands on at once what waits in the system's queue, without waiting for its notification.
    virtual void ReadWaiting() = 0;

    // The serial port's modem lines; elsewhere nothing happens and the lines read off.
    virtual void SetDTR(bool on) { static_cast<void>(on); }
    virtual void SetRTS(bool on) { static_cast<void>(on); }
    [[nodiscard]] virtual bool GetCTS() { return false; }
    [[nodiscard]] virtual bool GetDSR() { return false; }
    [[nodiscard]] virtual bool GetRI() { return false; }
    [[nodiscard]] virtual bool GetDCD() { return false; }
};
