#pragma once

#include "link/ComPort2.h"
#include "link/Transport.h"

// The board on a serial port, in raw mode, 8 data bits, no parity, one stop bit. An empty port
// name counts as open: nothing is sent and nothing arrives.
class TSerialLink : public TTransport {
public:
    explicit TSerialLink(TTransportEvents events);
    ~TSerialLink() override;

    [[nodiscard]] TLinkOpen Open(const TTransportSettings& settings) override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override;
    void Send(const std::string& bytes) override;
    void ReadWaiting() override;

    void SetDTR(bool on) override;
    void SetRTS(bool on) override;
    [[nodiscard]] bool GetCTS() override;
    [[nodiscard]] bool GetDSR() override;
    [[nodiscard]] bool GetRI() override;
    [[nodiscard]] bool GetDCD() override;

private:
    void Lost(const std::string& reason);

    TTransportEvents events_;
    TComPort2 port_;
};
