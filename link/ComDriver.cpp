#include "link/ComDriver.h"

#include "link/IpAddress.h"
#include "link/LinkCause.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUdpSocket>

#include <utility>

namespace {

constexpr qint64 kReadChunk = 8192;
constexpr auto kPollPeriod = std::chrono::milliseconds(1000);

// Socket reads end at the first zero byte: the board's text never holds one.
std::string UpToZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    const qsizetype length = zero < 0 ? bytes.size() : zero;
    return std::string(bytes.constData(), static_cast<std::size_t>(length));
}

QHostAddress ToHostAddress(const std::string& text)
{
    if (const auto address = ParseIPv4(text))
        return QHostAddress(*address);
    return QHostAddress(QString::fromStdString(text));
}

}  // namespace

TComDriver::TComDriver(TUiDispatcher& dispatcher, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), alive_(std::make_shared<bool>(true)),
      udp_(std::make_unique<QUdpSocket>()), serial_(std::make_unique<TComPort2>())
{
    // The board sits on the local network: a system proxy must never carry its link.
    udp_->setProxy(QNetworkProxy::NoProxy);
    connect(udp_.get(), &QUdpSocket::readyRead, this, &TComDriver::UdpReadyRead);
    PrepareTcpClient();
    serial_->ReceiveMode = rmRAW;
    serial_->SetBaud(baud_);
    serial_->ReceiveCallBack = [this](const std::string& data) { SerialReceived(data); };
    serial_->OnLost = [this](const std::string& reason) { SerialLost(reason); };
    pollTimer_.setInterval(kPollPeriod);
    connect(&pollTimer_, &QTimer::timeout, this, &TComDriver::PollTick);
}

TComDriver::~TComDriver()
{
    *alive_ = false;
    pollTimer_.stop();
    udp_->disconnect(this);
    tcp_->disconnect(this);
    serial_->ReceiveCallBack = nullptr;
    serial_->OnLost = nullptr;
    DoClose(ctNONE);
}

void TComDriver::SetTimings(std::chrono::milliseconds pollPeriod, std::chrono::milliseconds reconnectDelay)
{
    ChangeOnUiThread([&] {
        pollTimer_.setInterval(pollPeriod);
        reconnectDelay_ = reconnectDelay;
    });
}

bool TComDriver::OnUiThread(const std::function<void()>& work)
{
    return dispatcher_.RunAndWait([alive = alive_, &work] {
        if (*alive)
            work();
    });
}

// A change whose wait is abandoned goes with the program that is ending: nobody is left to
// tell, and the next start applies the settings afresh.
void TComDriver::ChangeOnUiThread(const std::function<void()>& work)
{
    static_cast<void>(OnUiThread(work));
}

// --- settings -------------------------------------------------------------------------------

void TComDriver::ChangeSetting(const std::function<void()>& store)
{
    const bool wasOpen = DoIsOpen();
    if (wasOpen)
        DoClose(ConType());
    store();
    if (wasOpen)
        (void)DoOpen();
}

void TComDriver::SetComPort(const std::string& name)
{
    ChangeOnUiThread([&] {
        ChangeSetting([&] {
            std::lock_guard guard(lock_);
            comPort_ = name;
        });
    });
}

void TComDriver::SetBaudRate(std::uint32_t baud)
{
    ChangeOnUiThread([&] {
        ChangeSetting([&] {
            {
                std::lock_guard guard(lock_);
                baud_ = baud;
            }
            serial_->SetBaud(baud);
        });
    });
}

// A new transport starts with no known failure: its first one is reported.
void TComDriver::SetConType(TConnectionType type)
{
    ChangeOnUiThread([&] {
        lastCause_.clear();
        ChangeSetting([&] {
            std::lock_guard guard(lock_);
            conType_ = type;
        });
    });
}

// Handed over like the rest, so that sends and received data already queued are judged in the
// mode they were made in.
void TComDriver::SetBootMode(bool boot)
{
    ChangeOnUiThread([&] {
        std::lock_guard guard(lock_);
        bootMode_ = boot;
    });
}

void TComDriver::SetLocalIPPort(std::int32_t port)
{
    ChangeOnUiThread([&] {
        ChangeSetting([&] {
            std::lock_guard guard(lock_);
            localIPPort_ = port;
        });
    });
}

void TComDriver::SetRemoteIPPort(std::int32_t port)
{
    ChangeOnUiThread([&] {
        ChangeSetting([&] {
            std::lock_guard guard(lock_);
            remoteIPPort_ = port;
        });
    });
}

void TComDriver::SetRemoteIPAddress(const std::string& address)
{
    ChangeOnUiThread([&] {
        ChangeSetting([&] {
            std::lock_guard guard(lock_);
            remoteIPAddress_ = address;
        });
    });
}

TConnectionType TComDriver::ConType() const
{
    std::lock_guard guard(lock_);
    return conType_;
}

bool TComDriver::BootMode() const
{
    std::lock_guard guard(lock_);
    return bootMode_;
}

void TComDriver::SetPollSuspended(bool suspended)
{
    std::lock_guard guard(lock_);
    pollSuspended_ = suspended;
    if (suspended)
        present_ = true;
}

void TComDriver::SetAutoInit(bool autoInit)
{
    std::lock_guard guard(lock_);
    autoInit_ = autoInit;
}

void TComDriver::SetOnReceive(std::function<void()> handler)
{
    std::lock_guard guard(lock_);
    onReceive_ = std::move(handler);
}

void TComDriver::SetOnCause(std::function<void(const std::string&)> handler)
{
    std::lock_guard guard(lock_);
    onCause_ = std::move(handler);
}

void TComDriver::ReportCause(const std::string& cause)
{
    if (cause == lastCause_)
        return;
    lastCause_ = cause;
    if (cause.empty())
        return;
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = onCause_;
    }
    if (handler)
        handler(cause);
}

void TComDriver::SerialLost(const std::string& reason)
{
    const std::string port = Settings().ComPort;
    ReportCause(SerialLostCause(port, SerialDevicePath(port), reason));
}

// --- opening and closing --------------------------------------------------------------------

bool TComDriver::Open()
{
    bool opened = false;
    return OnUiThread([&] { opened = DoOpen(); }) && opened;
}

void TComDriver::Close()
{
    ChangeOnUiThread([&] { DoClose(ConType()); });
}

bool TComDriver::IsOpen()
{
    bool open = false;
    return OnUiThread([&] { open = DoIsOpen(); }) && open;
}

bool TComDriver::DoOpen()
{
    bool opened = false;
    switch (ConType()) {
    case ctRS232: opened = OpenSerial(); break;
    case ctUDP: opened = OpenUdp(); break;
    case ctTCP:
        // The connect notification starts the poll timer.
        return tcpConnecting_ || tcp_->state() != QAbstractSocket::UnconnectedState || StartTcpConnect();
    case ctNONE: DoClose(ctNONE); return false;
    }
    if (opened)
        pollTimer_.start();
    else
        pollTimer_.stop();
    return opened;
}

TComDriver::TSettings TComDriver::Settings() const
{
    std::lock_guard guard(lock_);
    return {comPort_, baud_, localIPPort_, remoteIPPort_, remoteIPAddress_};
}

// An empty port name counts as open: nothing is sent and nothing arrives.
bool TComDriver::OpenSerial()
{
    const TSettings settings = Settings();
    if (settings.ComPort.empty())
        return true;
    if (!serial_->Opened()) {
        serial_->Port = settings.ComPort;
        serial_->SetBaud(settings.Baud);
        try {
            serial_->Open();
        } catch (const EComError&) {
            // The callers word the failure; the cause goes beside their message.
            ReportCause(serial_->OpenFailureCause());
            return false;
        }
    }
    serial_->Purge();
    ReportCause("");
    return true;
}

bool TComDriver::OpenUdp()
{
    if (udp_->state() == QAbstractSocket::BoundState)
        return true;
    const std::int32_t port = Settings().LocalIPPort;
    if (port < 0 || port > 0xFFFF || !udp_->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
        ReportCause(UdpCause(port, udp_->errorString().toStdString()));
        udp_->close();
        return false;
    }
    ReportCause("");
    return true;
}

bool TComDriver::StartTcpConnect()
{
    const TSettings settings = Settings();
    if (settings.RemoteIPPort < 0 || settings.RemoteIPPort > 0xFFFF)
        return false;
    tcpConnecting_ = true;
    tcp_->connectToHost(ToHostAddress(settings.RemoteIPAddress), static_cast<quint16>(settings.RemoteIPPort));
    return true;
}

void TComDriver::PrepareTcpClient()
{
    tcp_ = std::make_unique<QTcpSocket>();
    tcp_->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = tcp_.get();
    connect(socket, &QTcpSocket::readyRead, this, &TComDriver::TcpReadyRead);
    connect(socket, &QTcpSocket::connected, this, &TComDriver::TcpConnected);
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { TcpError(socket, error); });
}

void TComDriver::DoClose(TConnectionType type)
{
    switch (type) {
    case ctRS232:
        serial_->Purge();
        serial_->Close();
        break;
    case ctUDP: udp_->close(); break;
    case ctTCP:
        tcpConnecting_ = false;
        reconnectAt_.reset();
        if (tcp_->state() != QAbstractSocket::UnconnectedState) {
            tcp_->flush();
            tcp_->abort();
        }
        break;
    case ctNONE:
        DoClose(ctRS232);
        DoClose(ctUDP);
        DoClose(ctTCP);
        break;
    }
    pollTimer_.stop();
}

bool TComDriver::DoIsOpen() const
{
    switch (ConType()) {
    case ctRS232: return serial_->Opened();
    case ctUDP: return udp_->state() == QAbstractSocket::BoundState;
    case ctTCP: return tcp_->state() == QAbstractSocket::ConnectedState;
    case ctNONE: break;
    }
    return false;
}

// --- sending --------------------------------------------------------------------------------

void TComDriver::Send(const std::string& text)
{
    dispatcher_.Post([this, alive = alive_, text] {
        if (*alive)
            DoSend(text);
    });
}

void TComDriver::WriteRaw(const std::string& text)
{
    dispatcher_.Post([this, alive = alive_, text] {
        if (*alive && BootMode())
            DoSend(text);
    });
}

void TComDriver::SendRequest(std::size_t index)
{
    PostVariableRequest(index, "");
}

// The value goes in front of the request text ("1yU"); the board's reply line sets it.
void TComDriver::WriteVariable(std::size_t index, std::uint16_t value)
{
    PostVariableRequest(index, std::to_string(value));
}

void TComDriver::PostVariableRequest(std::size_t index, std::string prefix)
{
    dispatcher_.Post([this, alive = alive_, index, prefix = std::move(prefix)] {
        if (!*alive || BootMode())
            return;
        std::string request;
        {
            std::lock_guard guard(lock_);
            if (index >= variables_.size())
                return;
            request = prefix + variables_[index]->RequestText();
        }
        DoSend(request);
    });
}

void TComDriver::DoSend(const std::string& text)
{
    if (!DoIsOpen())
        return;
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    switch (ConType()) {
    case ctRS232: serial_->Write(text); break;
    case ctUDP: {
        const TSettings settings = Settings();
        if (udp_->writeDatagram(bytes, ToHostAddress(settings.RemoteIPAddress),
                                static_cast<quint16>(settings.RemoteIPPort))
            < 0)
            DoClose(ctUDP);
        break;
    }
    case ctTCP: tcp_->write(bytes); break;
    case ctNONE: break;
    }
}

// --- receiving ------------------------------------------------------------------------------

void TComDriver::SerialReceived(const std::string& data)
{
    if (ConType() == ctRS232)
        Received(data);
}

// Only datagrams from the board's address and port count; the address is compared as a
// number, so "192.168.000.010" in the settings matches a sender 192.168.0.10.
void TComDriver::UdpReadyRead()
{
    while (udp_->hasPendingDatagrams()) {
        QByteArray bytes(kReadChunk, '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 length = udp_->readDatagram(bytes.data(), kReadChunk, &sender, &senderPort);
        if (length < 0)
            break;
        const TSettings settings = Settings();
        const std::optional<std::uint32_t> remote = ParseIPv4(settings.RemoteIPAddress);
        bool isIPv4 = false;
        const std::uint32_t from = sender.toIPv4Address(&isIPv4);
        if (ConType() != ctUDP || !isIPv4 || !remote || from != *remote || senderPort != settings.RemoteIPPort)
            continue;
        bytes.truncate(length);
        Received(UpToZero(bytes));
    }
}

void TComDriver::TcpReadyRead()
{
    while (tcp_->bytesAvailable() > 0) {
        const QByteArray bytes = tcp_->read(kReadChunk);
        if (ConType() == ctTCP && !bytes.isEmpty())
            Received(UpToZero(bytes));
    }
}

// Work handed to the user-interface thread runs after everything queued there before it; the
// sockets' own notifications may still be pending, so their queues are read here directly.
void TComDriver::CatchUp()
{
    ChangeOnUiThread([this] { ReadWaiting(); });
}

void TComDriver::ReadWaiting()
{
    switch (ConType()) {
    case ctRS232: serial_->ReadWaiting(); break;
    case ctUDP: UdpReadyRead(); break;
    case ctTCP:
        // Waiting for zero milliseconds on a socket with nothing to read would report a
        // time-out as a socket error, so the system is asked first.
        if (tcp_->state() == QAbstractSocket::ConnectedState
            && BytesWaiting(static_cast<int>(tcp_->socketDescriptor())) > 0)
            static_cast<void>(tcp_->waitForReadyRead(0));
        TcpReadyRead();
        break;
    case ctNONE: break;
    }
}

void TComDriver::TcpConnected()
{
    // A record waits for its acknowledgement: small writes must go out at once.
    tcp_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tcpConnecting_ = false;
    reconnectAt_.reset();
    pollTimer_.start();
    ReportCause("");
}

// The board closing the connection is no failure to retry: the link simply counts as not open,
// and later sends are dropped; the operator is told. Any other error discards the client
// (later, never inside its own signal) and retries.
void TComDriver::TcpError(QTcpSocket* socket, int error)
{
    const TSettings settings = Settings();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        ReportCause(TcpClosedCause(settings.RemoteIPAddress, settings.RemoteIPPort));
        return;
    }
    ReportCause(TcpCause(settings.RemoteIPAddress, settings.RemoteIPPort, socket->errorString().toStdString()));
    if (socket == tcp_.get()) {
        socket->disconnect(this);
        tcp_.release()->deleteLater();
        PrepareTcpClient();
    }
    tcpConnecting_ = false;
    reconnectAt_ = TClock::now() + reconnectDelay_;
    pollTimer_.start();
    emit TcpConnectFailed();
}

void TComDriver::Received(const std::string& data)
{
    std::vector<TLineParser::TMatch> matches;
    bool boot = false;
    {
        std::lock_guard guard(lock_);
        receiveText_ += data;
        boot = bootMode_;
        if (!boot) {
            matches = parser_.Parse(receiveText_);
            for (const TLineParser::TMatch& match : matches)
                if (match.Value)
                    variables_[match.Variable]->SetValueInRange(*match.Value);
        }
    }
    if (boot) {
        Notify();
        return;
    }
    // The values are stored before anyone is told, so a reader woken by the notification
    // sees them.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        pollTimer_.start();
        Notify();
    }
}

void TComDriver::Notify()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        handler = onReceive_;
    }
    if (handler)
        handler();
}

std::string TComDriver::TakeReceived()
{
    std::lock_guard guard(lock_);
    if (!bootMode_)
        return {};
    return std::exchange(receiveText_, {});
}

// --- presence polling -----------------------------------------------------------------------

void TComDriver::PollTick()
{
    if (reconnectAt_) {
        if (ConType() != ctTCP)
            reconnectAt_.reset();
        else if (TClock::now() >= *reconnectAt_) {
            reconnectAt_.reset();
            (void)DoOpen();
        }
        return;
    }
    bool suspended = false;
    bool autoInit = false;
    {
        std::lock_guard guard(lock_);
        suspended = pollSuspended_;
        autoInit = autoInit_;
    }
    if (suspended || !DoIsOpen())
        return;
    switch (pollState_) {
    case 0:
        RequestPresence();
        pollState_ = 1;
        break;
    case 1: {
        // An answer still in the transport's queue came within the poll period.
        ReadWaiting();
        const bool present = IsPresent();
        {
            std::lock_guard guard(lock_);
            present_ = present;
        }
        pollState_ = 0;
        if (present == lastPresence_)
            break;
        lastPresence_ = present;
        if (present && autoInit) {
            Initialise();
            pollState_ = 2;
        } else if (!present)
            PresenceLost();
        break;
    }
    default:
        if (InitialiseDone())
            pollState_ = 0;
        break;
    }
}

// --- modem-control lines --------------------------------------------------------------------

void TComDriver::SetDTR(bool on)
{
    ChangeOnUiThread([&] {
        if (ConType() == ctRS232)
            serial_->SetDTR(on);
    });
}

void TComDriver::SetRTS(bool on)
{
    ChangeOnUiThread([&] {
        if (ConType() == ctRS232)
            serial_->SetRTS(on);
    });
}

bool TComDriver::ReadModemLine(bool (TComPort2::*read)())
{
    bool on = false;
    return OnUiThread([&] { on = ConType() == ctRS232 && (serial_.get()->*read)(); }) && on;
}

bool TComDriver::GetCTS()
{
    return ReadModemLine(&TComPort2::GetCTS);
}

bool TComDriver::GetDSR()
{
    return ReadModemLine(&TComPort2::GetDSR);
}

bool TComDriver::GetRI()
{
    return ReadModemLine(&TComPort2::GetRing);
}

bool TComDriver::GetDCD()
{
    return ReadModemLine(&TComPort2::GetRLSD);
}

// --- variables ------------------------------------------------------------------------------

void TComDriver::SetVariables(std::vector<std::unique_ptr<TVariable>> variables)
{
    std::vector<std::string> prefixes;
    for (const auto& variable : variables)
        prefixes.push_back(variable->ReplyPrefix());
    std::lock_guard guard(lock_);
    variables_ = std::move(variables);
    parser_ = TLineParser(std::move(prefixes));
}

void TComDriver::StoreVariable(std::size_t index, std::uint16_t value)
{
    std::lock_guard guard(lock_);
    if (index < variables_.size())
        variables_[index]->SetValue(value);
}

std::uint16_t TComDriver::ReadVariable(std::size_t index) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index]->GetValue() : 0;
}

void TComDriver::WriteElement(std::size_t index, std::int32_t element, std::uint16_t value)
{
    std::lock_guard guard(lock_);
    if (index < variables_.size())
        variables_[index]->SetElement(element, value);
}

std::uint16_t TComDriver::ReadElement(std::size_t index, std::int32_t element) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index]->GetElement(element) : 0;
}

std::uint16_t TComDriver::VariableMin(std::size_t index) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index]->Min() : 0;
}

std::uint16_t TComDriver::VariableMax(std::size_t index) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index]->Max() : 0;
}

std::uint16_t TComDriver::VariableAttr(std::size_t index) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index]->Attribute() : 0;
}

const TVariable* TComDriver::GetVariable(std::size_t index) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index].get() : nullptr;
}
