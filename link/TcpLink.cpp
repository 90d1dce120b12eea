#include "link/TcpLink.h"

#include "link/ComPort2.h"
#include "link/LinkCause.h"
#include "link/SocketSupport.h"

#include <QNetworkProxy>

namespace {

constexpr qint64 kReadChunk = 8192;

}  // namespace

TTcpLink::TTcpLink(TTransportEvents events) : events_(std::move(events))
{
    PrepareClient();
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, &TTcpLink::Reconnect);
}

TTcpLink::~TTcpLink()
{
    socket_->disconnect(this);
    Close();
}

TLinkOpen TTcpLink::Open(const TTransportSettings& settings)
{
    if (connecting_ || socket_->state() != QAbstractSocket::UnconnectedState)
        return {.IsOpen = true, .Cause = {}};
    settings_ = settings;
    return {.IsOpen = StartConnect(), .Cause = {}};
}

bool TTcpLink::StartConnect()
{
    if (settings_.RemoteIPPort < 0 || settings_.RemoteIPPort > 0xFFFF)
        return false;
    connecting_ = true;
    socket_->connectToHost(ToHostAddress(settings_.RemoteIPAddress), static_cast<quint16>(settings_.RemoteIPPort));
    return true;
}

// The board sits on the local network: a system proxy must never carry its link.
void TTcpLink::PrepareClient()
{
    socket_ = std::make_unique<QTcpSocket>();
    socket_->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = socket_.get();
    connect(socket, &QTcpSocket::readyRead, this, &TTcpLink::ReadWaiting);
    connect(socket, &QTcpSocket::connected, this, &TTcpLink::Connected);
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { Error(socket, error); });
}

void TTcpLink::Close()
{
    connecting_ = false;
    reconnect_.stop();
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->flush();
        socket_->abort();
    }
}

bool TTcpLink::IsOpen() const
{
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void TTcpLink::Send(const std::string& bytes)
{
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Waiting for zero milliseconds on a socket with nothing to read would report a time-out as a
// socket error, so the system is asked first.
void TTcpLink::ReadWaiting()
{
    if (IsOpen() && BytesWaiting(static_cast<int>(socket_->socketDescriptor())) > 0)
        static_cast<void>(socket_->waitForReadyRead(0));
    while (socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->read(kReadChunk);
        if (!bytes.isEmpty())
            events_.Received(UpToZero(bytes));
    }
}

void TTcpLink::Connected()
{
    // A record waits for its acknowledgement: small writes must go out at once.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connecting_ = false;
    reconnect_.stop();
    events_.Recovered();
}

// The board closing the connection is no failure to retry: the link simply counts as not open,
// and later sends are dropped; the operator is told. Any other error discards the client
// (later, never inside its own signal) and retries.
void TTcpLink::Error(QTcpSocket* socket, int error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        events_.Failed(TcpClosedCause(settings_.RemoteIPAddress, settings_.RemoteIPPort));
        return;
    }
    events_.Failed(TcpCause(settings_.RemoteIPAddress, settings_.RemoteIPPort, socket->errorString().toStdString()));
    if (socket == socket_.get()) {
        socket->disconnect(this);
        socket_.release()->deleteLater();
        PrepareClient();
    }
    connecting_ = false;
    reconnect_.start(settings_.ReconnectDelay);
    emit ConnectFailed();
}

void TTcpLink::Reconnect()
{
    if (!connecting_ && socket_->state() == QAbstractSocket::UnconnectedState)
        static_cast<void>(StartConnect());
}
