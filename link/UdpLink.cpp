#include "link/UdpLink.h"

#include "link/IpAddress.h"
#include "link/LinkCause.h"
#include "link/SocketSupport.h"

#include <QNetworkProxy>

#include <optional>

namespace {

constexpr qint64 kDatagramSize = 8192;

}  // namespace

TUdpLink::TUdpLink(TTransportEvents events) : events_(std::move(events))
{
    // The board sits on the local network: a system proxy must never carry its link.
    socket_.setProxy(QNetworkProxy::NoProxy);
    connect(&socket_, &QUdpSocket::readyRead, this, &TUdpLink::ReadWaiting);
}

TUdpLink::~TUdpLink()
{
    socket_.disconnect(this);
    Close();
}

TLinkOpen TUdpLink::Open(const TTransportSettings& settings)
{
    if (IsOpen())
        return {.IsOpen = true, .Cause = {}};
    settings_ = settings;
    const std::int32_t port = settings.LocalIPPort;
    if (port < 0 || port > 0xFFFF || !socket_.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
        TLinkOpen failed{.IsOpen = false, .Cause = UdpCause(port, socket_.errorString().toStdString())};
        socket_.close();
        return failed;
    }
    return {.IsOpen = true, .Cause = {}};
}

void TUdpLink::Close()
{
    socket_.close();
}

bool TUdpLink::IsOpen() const
{
    return socket_.state() == QAbstractSocket::BoundState;
}

// A datagram the system refuses closes the link: later sends are dropped.
void TUdpLink::Send(const std::string& bytes)
{
    const QByteArray datagram(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (socket_.writeDatagram(datagram, ToHostAddress(settings_.RemoteIPAddress),
                              static_cast<quint16>(settings_.RemoteIPPort))
        < 0)
        Close();
}

// Only datagrams from the board's address and port count; the address is compared as a
// number, so "192.168.000.010" in the settings matches a sender 192.168.0.10.
void TUdpLink::ReadWaiting()
{
    const std::optional<std::uint32_t> remote = ParseIPv4(settings_.RemoteIPAddress);
    while (socket_.hasPendingDatagrams()) {
        QByteArray bytes(kDatagramSize, '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 length = socket_.readDatagram(bytes.data(), kDatagramSize, &sender, &senderPort);
        if (length < 0)
            break;
        bool isIPv4 = false;
        const std::uint32_t from = sender.toIPv4Address(&isIPv4);
        if (!isIPv4 || !remote || from != *remote || senderPort != settings_.RemoteIPPort)
            continue;
        bytes.truncate(length);
        events_.Received(UpToZero(bytes));
    }
}
