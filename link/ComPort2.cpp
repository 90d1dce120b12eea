#include "link/ComPort2.h"

#include "link/LinkCause.h"

#include <QSerialPortInfo>

#include <poll.h>
#include <sys/ioctl.h>

#include <cstdio>

namespace {

constexpr auto kHangUpPollPeriod = std::chrono::milliseconds(50);
const char* const kIllegalTerminator =
    "Illegal terminator String.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const char* const kEmptyTerminator = "Terminator String cannot be empty!";

// One part of a terminator text: a character code in decimal, 0 to 255; leading zeros are
// allowed however many there are ("#0013" is CR).
bool ParseCharCode(const std::string& part, char& code)
{
    constexpr unsigned kMaxCode = 255;
    if (part.empty())
        return false;
    unsigned value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kMaxCode)
            return false;
    }
    code = static_cast<char>(value);
    return true;
}

std::string UsbId(const QSerialPortInfo& info)
{
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", info.vendorIdentifier(), info.productIdentifier());
    return text;
}

}  // namespace

std::vector<TComPortInfo> ListComPortInfos()
{
    std::vector<TComPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back({.Name = info.systemLocation().toStdString(),
                         .Description = info.description().toStdString(),
                         .Manufacturer = info.manufacturer().toStdString(),
                         .UsbId = UsbId(info),
                         .SerialNumber = info.serialNumber().toStdString()});
    }
    return ports;
}

std::string SerialDevicePath(const std::string& port)
{
    if (port.size() < 4 || (port.compare(0, 3, "COM") != 0 && port.compare(0, 3, "com") != 0))
        return port;
    unsigned number = 0;
    for (std::size_t i = 3; i < port.size(); ++i) {
        if (port[i] < '0' || port[i] > '9' || number > 9999)
            return port;
        number = number * 10 + static_cast<unsigned>(port[i] - '0');
    }
    if (number == 0)
        return port;
    return "/dev/ttyS" + std::to_string(number - 1);
}

TComPort2::TComPort2(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &TComPort2::DataAvailable);
    connect(&port_, &QSerialPort::errorOccurred, this, &TComPort2::PortError);
    hangUpPoll_.setInterval(kHangUpPollPeriod);
    connect(&hangUpPoll_, &QTimer::timeout, this, &TComPort2::WatchForHangUp);
}

TComPort2::~TComPort2()
{
    Close();
}

void TComPort2::SetBaud(std::uint32_t baud)
{
    baud_ = baud;
    if (Opened())
        ApplyLineSettings();
}

std::string TComPort2::Terminator() const
{
    std::string text;
    for (const char c : terminator_)
        text += "#" + std::to_string(static_cast<unsigned char>(c));
    return text;
}

// The first character is taken to be the "#" and skipped; each "#" then starts a code.
void TComPort2::SetTerminator(const std::string& text)
{
    terminator_.clear();
    std::string rest = text.empty() ? std::string() : text.substr(1);
    while (!rest.empty()) {
        const std::size_t hash = rest.find('#');
        const std::string part = rest.substr(0, hash);
        rest = hash == std::string::npos ? std::string() : rest.substr(hash + 1);
        char code = 0;
        if (!ParseCharCode(part, code)) {
            terminator_ = "\r\n";
            throw EComError(kIllegalTerminator);
        }
        terminator_ += code;
    }
    if (terminator_.empty())
        throw EComError(kEmptyTerminator);
}

TLinkOpen TComPort2::TryOpen()
{
    if (Opened())
        return {.IsOpen = true, .Cause = {}};
    const std::string device = SerialDevicePath(Port);
    port_.setPortName(QString::fromStdString(device));
    openFailureReason_.clear();
    if (!port_.open(QIODevice::ReadWrite)) {
        openFailureReason_ = port_.errorString().toStdString();
        const bool permission = port_.error() == QSerialPort::PermissionError;
        port_.clearError();
        return {.IsOpen = false,
                .Cause = SerialOpenCause(Port, device, openFailureReason_, permission ? GroupToJoinFor(device) : "")};
    }
    ApplyLineSettings();
    noModemLines_ = false;
    Purge();
    hangUpPoll_.start();
    return {.IsOpen = true, .Cause = {}};
}

void TComPort2::Open()
{
    if (!TryOpen())
        throw EComError("TCOMPORT : cannot open " + Port + "\r\n" + openFailureReason_);
}

void TComPort2::Close()
{
    if (!Opened())
        return;
    hangUpPoll_.stop();
    port_.close();
    port_.clearError();
}

// A device that vanished keeps failing every read: the port is closed at once and its owner
// told. Other errors belong to the call that met them.
void TComPort2::PortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError && Opened())
        Lost(port_.errorString().toStdString());
}

void TComPort2::Lost(const std::string& reason)
{
    Close();
    if (OnLost)
        OnLost(reason);
}

// Line errors are not reported to the owner; a failed setting leaves the port as it was.
void TComPort2::ApplyLineSettings()
{
    const bool applied = port_.setBaudRate(static_cast<qint32>(baud_)) && port_.setDataBits(QSerialPort::Data8)
        && port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop)
        && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!applied)
        port_.clearError();
}

void TComPort2::Purge()
{
    if (!Opened())
        return;
    port_.clear(QSerialPort::AllDirections);
    SetDTR(false);
    SetRTS(false);
}

void TComPort2::Write(const std::string& data)
{
    if (Opened())
        port_.write(data.data(), static_cast<qint64>(data.size()));
}

void TComPort2::SetDTR(bool on)
{
    if (Opened() && !port_.setDataTerminalReady(on))
        port_.clearError();
}

void TComPort2::SetRTS(bool on)
{
    if (Opened() && !port_.setRequestToSend(on))
        port_.clearError();
}

bool TComPort2::GetCTS()
{
    return Opened() && ReadLines().testFlag(QSerialPort::ClearToSendSignal);
}

bool TComPort2::GetDSR()
{
    return Opened() && ReadLines().testFlag(QSerialPort::DataSetReadySignal);
}

bool TComPort2::GetRing()
{
    return Opened() && ReadLines().testFlag(QSerialPort::RingIndicatorSignal);
}

bool TComPort2::GetRLSD()
{
    return Opened() && ReadLines().testFlag(QSerialPort::DataCarrierDetectSignal);
}

// A pseudo-terminal cannot report its lines; it is then taken to have none.
QSerialPort::PinoutSignals TComPort2::ReadLines()
{
    if (noModemLines_)
        return QSerialPort::NoSignal;
    const QSerialPort::PinoutSignals lines = port_.pinoutSignals();
    if (port_.error() != QSerialPort::NoError) {
        port_.clearError();
        noModemLines_ = true;
        return QSerialPort::NoSignal;
    }
    return lines;
}

// A device that went away does not always wake a read: an unplugged adapter or a
// pseudo-terminal whose other end closed reads as hung up at the next look.
bool TComPort2::HungUp()
{
    pollfd device{static_cast<int>(port_.handle()), POLLIN, 0};
    return ::poll(&device, 1, 0) == 1 && (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TComPort2::WatchForHangUp()
{
    if (Opened() && HungUp())
        Lost("the device hung up (unplugged, or its other end closed)");
}

int BytesWaiting(int descriptor)
{
    int count = 0;
    if (descriptor < 0 || ::ioctl(descriptor, FIONREAD, &count) != 0)
        return 0;
    return count;
}

// A wait of zero milliseconds on a port with nothing to read reports a time-out error, so the
// system is asked first. A port that hung up is left to the line poll, which says so.
void TComPort2::ReadWaiting()
{
    if (!Opened() || HungUp())
        return;
    if (BytesWaiting(static_cast<int>(port_.handle())) > 0)
        static_cast<void>(port_.waitForReadyRead(0));
    DataAvailable();
}

// rmTERM hands over at most one terminated unit per arrival; the rest waits for the next one.
void TComPort2::DataAvailable()
{
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty() || !Opened() || !ReceiveCallBack)
        return;
    const std::string data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (ReceiveMode == rmRAW) {
        ReceiveCallBack(data);
        return;
    }
    accumulator_ += data;
    if (const auto unit = TakeTerminatedUnit(accumulator_, terminator_))
        ReceiveCallBack(*unit);
}

// An empty terminator (left by a rejected "#") ends no unit: the bytes wait for a real one.
std::optional<std::string> TakeTerminatedUnit(std::string& accumulator, const std::string& terminator)
{
    const std::size_t pos = terminator.empty() ? std::string::npos : accumulator.find(terminator);
    if (pos == std::string::npos)
        return std::nullopt;
    const std::size_t length = pos + terminator.size();
    std::string unit = accumulator.substr(0, length);
    accumulator.erase(0, length);
    return unit;
}
