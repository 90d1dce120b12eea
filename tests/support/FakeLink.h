#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "link/ComLink.h"

// A link without a transport: it records what the sequencer does with it and delivers text
// that a test hands it as if the board had sent it. Any thread may call it.
class TFakeLink : public TComLink {
public:
    struct TSnapshot {
        TConnectionType ConType = ctNONE;
        bool BootMode = false;
        bool Open = false;
        std::uint32_t Baud = 9600;
        int Opens = 0;
        int Closes = 0;
        std::string Sent;
    };

    [[nodiscard]] TSnapshot Snapshot() const;
    // Appends text to what was received and raises the receive notification on this thread.
    void Deliver(const std::string& text);
    // Called with every text written in boot mode, outside the link's lock.
    void SetOnWrite(std::function<void(const std::string&)> onWrite);

    void SetComPort(const std::string& name) override;
    void SetBaudRate(std::uint32_t baud) override;
    void SetConType(TConnectionType type) override;
    void SetBootMode(bool boot) override;
    void SetLocalIPPort(std::int32_t port) override;
    void SetRemoteIPPort(std::int32_t port) override;
    void SetRemoteIPAddress(const std::string& address) override;
    [[nodiscard]] TConnectionType ConType() const override;
    [[nodiscard]] bool BootMode() const;
    [[nodiscard]] TLinkOpen Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() override;
    void Send(const std::string& text);
    void WriteRaw(const std::string& text) override;
    std::string TakeReceived() override;
    void SetOnReceive(std::function<void()> handler) override;
    void WriteVariable(std::size_t, std::uint16_t) override { }
    [[nodiscard]] std::uint16_t ReadVariable(std::size_t) const override { return 0; }
    void RequestPresence() override { }
    [[nodiscard]] bool IsPresent() const override { return false; }
    void SetDTR(bool) override { }
    void SetRTS(bool) override { }
    [[nodiscard]] bool GetCTS() override { return false; }
    [[nodiscard]] bool GetDSR() override { return false; }
    [[nodiscard]] bool GetRI() override { return false; }
    [[nodiscard]] bool GetDCD() override { return false; }

private:
    mutable std::mutex lock_;
    TSnapshot state_;
    std::string received_;
    std::function<void()> onReceive_;
    std::function<void(const std::string&)> onWrite_;
};
