#pragma once

#include "link/Transport.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// The board over TCP, as a client. Opening starts a connect without waiting for it; a connect
// that fails is tried again after the reconnect delay until the link is closed. A board that
// closes the connection leaves the link not open, and is not called again.
class TTcpLink : public QObject, public TTransport {
    Q_OBJECT
public:
    explicit TTcpLink(TTransportEvents events);
    ~TTcpLink() override;

    // True while a connect is under way, too.
    [[nodiscard]] TLinkOpen Open(const TTransportSettings& settings) override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override;
    void Send(const std::string& bytes) override;
    void ReadWaiting() override;

signals:
    // A connect failed or the connection broke; a new connect is scheduled.
    void ConnectFailed();

private:
    [[nodiscard]] bool StartConnect();
    void PrepareClient();
    void Connected();
    void Error(QTcpSocket* socket, int error);
    void Reconnect();

    TTransportEvents events_;
    TTransportSettings settings_;
    std::unique_ptr<QTcpSocket> socket_;
    QTimer reconnect_;
    bool connecting_ = false;
};
