#pragma once

#include "link/ComLink.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Stands in for the Qt driver so the response buffer can be tested and timed without an event
// loop: always open, Arrive() plays the driver's receive path, Written() is what reached the
// wire. Plain C++, for tests that do not link Qt.
class TRecordingLink : public TComLink {
public:
    void Arrive(const std::string& bytes)
    {
        std::function<void()> handler;
        {
            std::lock_guard guard(lock_);
            received_ += bytes;
            handler = onReceive_;
        }
        if (handler)
            handler();
    }
    std::vector<std::string> Written() const
    {
        std::lock_guard guard(lock_);
        return written_;
    }
    TConnectionType LastConType = ctRS232;
    TConnectionType* ConTypeSeen = nullptr;  // outlives the fake, for the owner's destructor

    void SetComPort(const std::string&) override { }
    void SetBaudRate(std::uint32_t) override { }
    void SetConType(TConnectionType type) override
    {
        LastConType = type;
        if (ConTypeSeen)
            *ConTypeSeen = type;
    }
    void SetBootMode(bool) override { }
    void SetLocalIPPort(std::int32_t) override { }
    void SetRemoteIPPort(std::int32_t) override { }
    void SetRemoteIPAddress(const std::string&) override { }
    TConnectionType ConType() const override { return LastConType; }
    TLinkOpen Open() override { return {.IsOpen = true, .Cause = {}}; }
    void Close() override { }
    bool IsOpen() override { return true; }
    void WriteRaw(const std::string& text) override
    {
        std::lock_guard guard(lock_);
        written_.push_back(text);
    }
    std::string TakeReceived() override
    {
        std::lock_guard guard(lock_);
        return std::exchange(received_, {});
    }
    void SetOnReceive(std::function<void()> handler) override
    {
        std::lock_guard guard(lock_);
        onReceive_ = std::move(handler);
    }
    void WriteVariable(std::size_t, std::uint16_t) override { }
    std::uint16_t ReadVariable(std::size_t) const override { return 0; }
    void RequestPresence() override { }
    bool IsPresent() const override { return false; }
    void SetDTR(bool) override { }
    void SetRTS(bool) override { }
    bool GetCTS() override { return false; }
    bool GetDSR() override { return false; }
    bool GetRI() override { return false; }
    bool GetDCD() override { return false; }

private:
    mutable std::mutex lock_;
    std::string received_;
    std::vector<std::string> written_;
    std::function<void()> onReceive_;
};
