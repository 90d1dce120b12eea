#pragma once

#include "link/ComDriverTypes.h"
#include "link/ComLink.h"
#include "link/LineParser.h"
#include "link/Transport.h"
#include "platform/UiDispatcher.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The link driver: carries text to and from the board over the transport the settings name
// (serial port, UDP or TCP). Normal mode reads the board's reply lines as variables; boot mode
// hands everything received to the owner through OnReceive and TakeReceived.
//
// The transport lives on the user-interface thread, where every receive path runs. Calls from
// other threads are handed over to it through the dispatcher in the order they are made (opens,
// closes and setters wait for it; sends do not), so the bytes of each direction keep their
// order. The state the other threads read is guarded by one mutex.
class TComDriver : public QObject, public TComLink {
    Q_OBJECT
public:
    // Create it on the user-interface thread, and destroy it there.
    explicit TComDriver(TUiDispatcher& dispatcher, QObject* parent = nullptr);
    ~TComDriver() override;

    void SetComPort(const std::string& name) override;
    void SetBaudRate(std::uint32_t baud) override;
    void SetConType(TConnectionType type) override;
    void SetBootMode(bool boot) override;
    void SetLocalIPPort(std::int32_t port) override;
    void SetRemoteIPPort(std::int32_t port) override;
    void SetRemoteIPAddress(const std::string& address) override;
    [[nodiscard]] TConnectionType ConType() const override;

    [[nodiscard]] TLinkOpen Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() override;

    void WriteRaw(const std::string& text) override;
    std::string TakeReceived() override;
    void SetOnReceive(std::function<void()> handler) override;
    void SetOnCause(std::function<void(const std::string&)> handler) override;
    void CatchUp() override;

    void WriteVariable(std::size_t index, std::uint16_t value) override;
    [[nodiscard]] std::uint16_t ReadVariable(std::size_t index) const override;

    void SetDTR(bool on) override;
    void SetRTS(bool on) override;
    [[nodiscard]] bool GetCTS() override;
    [[nodiscard]] bool GetDSR() override;
    [[nodiscard]] bool GetRI() override;
    [[nodiscard]] bool GetDCD() override;

    // A failed TCP connect is tried again after 10 s unless a test shortens it.
    void SetReconnectDelay(std::chrono::milliseconds delay);

signals:
    // A TCP connect failed or the connection broke; a new connect is scheduled.
    void TcpConnectFailed();

protected:
    // The specialisation's variables, in list order; their reply prefixes are what the line
    // parser looks for.
    void SetVariables(std::vector<std::unique_ptr<TVariable>> variables);
    // Stores without the range test (clearing a value before asking for it).
    void StoreVariable(std::size_t index, std::uint16_t value);
    // Sends the variable's request text, in normal mode.
    void SendRequest(std::size_t index);

private:
    // Runs work on the user-interface thread and waits; false when the wait was abandoned (the
    // program is ending) and the work never ran.
    [[nodiscard]] bool OnUiThread(const std::function<void()>& work);
    void ChangeOnUiThread(const std::function<void()>& work);

    [[nodiscard]] bool BootMode() const;
    [[nodiscard]] TTransportSettings Settings() const;
    [[nodiscard]] std::unique_ptr<TTransport> MakeTransport(TConnectionType type);
    [[nodiscard]] TLinkOpen DoOpen();
    void DoClose();
    [[nodiscard]] bool DoIsOpen() const;
    // Closes an open link around a change of settings, then opens it again.
    void ChangeSetting(const std::function<void()>& store);
    // Stores a link setting that way, on the user-interface thread.
    void StoreSetting(const std::function<void(TTransportSettings&)>& store);
    // Sends prefix + the variable's request text on the user-interface thread, in normal mode.
    void PostVariableRequest(std::size_t index, std::string prefix);
    void DoSend(const std::string& text);
    // A modem line of the serial port, read on the user-interface thread; off over UDP and TCP.
    [[nodiscard]] bool ReadModemLine(bool (TTransport::*read)());

    void Received(const std::string& data);
    void Notify();
    // Tells the owner why the link failed, once for as long as the cause stays the same; a
    // link that works again forgets it.
    void ReportCause(const std::string& cause);

    TUiDispatcher& dispatcher_;
    std::shared_ptr<bool> alive_;  // work still queued for a destroyed driver is skipped

    // Touched on the user-interface thread only.
    std::unique_ptr<TTransport> transport_;
    std::string lastCause_;

    mutable std::mutex lock_;  // guards everything below
    std::string receiveText_;
    TTransportSettings settings_;
    TConnectionType conType_ = ctNONE;
    bool bootMode_ = false;
    std::function<void()> onReceive_;
    std::function<void(const std::string&)> onCause_;
    std::vector<std::unique_ptr<TVariable>> variables_;
    TLineParser parser_{{}};
};
