#pragma once

#include "link/LinkOpen.h"
#include "platform/Errors.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Raised by the serial port: a port that cannot be opened, a malformed terminator.
class EComError : public EUpdaterError {
public:
    using EUpdaterError::EUpdaterError;
};

enum TReceiveMode : std::uint8_t { rmRAW = 0, rmTERM = 1 };

// One installed serial port, as the setup dialog shows it.
struct TComPortInfo {
    std::string Name;          // the device path, such as /dev/ttyUSB0
    std::string Description;   // the driver's or the product's description, may be empty
    std::string Manufacturer;  // may be empty
    std::string UsbId;         // "VVVV:PPPP" in hex for USB adapters, else empty
    std::string SerialNumber;  // the adapter's, may be empty
};

std::vector<TComPortInfo> ListComPortInfos();
// Settings written on Windows name ports "COMn": that is /dev/ttyS(n-1) here. Any other name
// (a /dev/ path, or a bare name such as ttyUSB0) is left to the serial layer as it is.
std::string SerialDevicePath(const std::string& port);
// Bytes waiting in a descriptor's system queue; 0 when it cannot tell.
[[nodiscard]] int BytesWaiting(int descriptor);

// rmTERM: cuts the first unit, its terminator included, off the front of the accumulated bytes.
[[nodiscard]] std::optional<std::string> TakeTerminatedUnit(std::string& accumulator, const std::string& terminator);

// The serial port: opened exclusively at 8 data bits, no parity, one stop bit and flow control
// off, written without waiting, DTR and RTS driven only by SetDTR and SetRTS. Lives on the
// user-interface thread; received bytes and the loss of the device are delivered there. A
// pseudo-terminal has no modem lines: they read as off and setting them does nothing.
class TComPort2 : public QObject {
    Q_OBJECT
public:
    explicit TComPort2(QObject* parent = nullptr);
    ~TComPort2() override;

    std::string Port;
    TReceiveMode ReceiveMode = rmTERM;

    std::function<void(const std::string& data)> ReceiveCallBack;
    // The open port went away (an unplugged adapter, a closed pseudo-terminal): it has been
    // closed; `reason` is the system's.
    std::function<void(const std::string& reason)> OnLost;

    [[nodiscard]] bool Opened() const { return port_.isOpen(); }
    [[nodiscard]] std::uint32_t Baud() const { return baud_; }
    // Applied at once on an open port.
    void SetBaud(std::uint32_t baud);
    // "#13#10" for CR LF.
    [[nodiscard]] std::string Terminator() const;
    void SetTerminator(const std::string& text);

    // Opens Port; when it cannot, the cause names the port and the system's reason.
    [[nodiscard]] TLinkOpen TryOpen();
    // Raises EComError "TCOMPORT : cannot open " + Port + CR LF + the system's reason.
    void Open();
    void Close();
    // Flushes both queues, then drops DTR and RTS.
    void Purge();
    void Write(const std::string& data);
    // Hands on at once what waits in the system's queue, without waiting for its notification.
    void ReadWaiting();
    void SetDTR(bool on);
    void SetRTS(bool on);
    [[nodiscard]] bool GetCTS();
    [[nodiscard]] bool GetDSR();
    [[nodiscard]] bool GetRing();
    [[nodiscard]] bool GetRLSD();

private:
    void ApplyLineSettings();
    void PortError(QSerialPort::SerialPortError error);
    void Lost(const std::string& reason);
    void DataAvailable();
    void WatchForHangUp();
    [[nodiscard]] bool HungUp();
    [[nodiscard]] QSerialPort::PinoutSignals ReadLines();

    QSerialPort port_;
    QTimer hangUpPoll_;
    std::uint32_t baud_ = 9600;
    std::string terminator_ = "\r\n";
    std::string accumulator_;
    std::string openFailureReason_;
    bool noModemLines_ = false;
};
