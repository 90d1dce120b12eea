#pragma once

#include "link/Transport.h"

#include <QObject>
#include <QUdpSocket>

// The board over UDP: bound on the local port on every interface, datagrams sent to the board's
// address and port, and only the board's datagrams taken.
class TUdpLink : public QObject, public TTransport {
    Q_OBJECT
public:
    explicit TUdpLink(TTransportEvents events);
    ~TUdpLink() override;

    [[nodiscard]] TLinkOpen Open(const TTransportSettings& settings) override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override;
    void Send(const std::string& bytes) override;
    void ReadWaiting() override;

private:
    TTransportEvents events_;
    TTransportSettings settings_;
    QUdpSocket socket_;
};
