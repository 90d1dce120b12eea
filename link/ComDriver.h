#pragma once

#include "link/ComDriverTypes.h"
#include "link/ComLink.h"
#include "link/ComPort2.h"
#include "link/LineParser.h"
#include "platform/UiDispatcher.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;
class QUdpSocket;

// The link driver: carries text to and from the board over the serial port, UDP or TCP.
// Normal mode reads the board's reply lines as variables; boot mode hands everything received
// to the owner through OnReceive and TakeReceived.
//
// The transports live on the user-interface thread, where every receive path runs. Calls from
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
    [[nodiscard]] bool BootMode() const override;

    [[nodiscard]] bool Open() override;
    void Close() override;
    [[nodiscard]] bool IsOpen() override;

    void Send(const std::string& text) override;
    void WriteRaw(const std::string& text) override;
    std::string TakeReceived() override;
    void SetOnReceive(std::function<void()> handler) override;
    void SetOnCause(std::function<void(const std::string&)> handler) override;
    void CatchUp() override;

    void SendRequest(std::size_t index) override;
    void SetDTR(bool on) override;
    void SetRTS(bool on) override;
    [[nodiscard]] bool GetCTS() override;
    [[nodiscard]] bool GetDSR() override;
    [[nodiscard]] bool GetRI() override;
    [[nodiscard]] bool GetDCD() override;
    void SetPollSuspended(bool suspended) override;
    void SetAutoInit(bool autoInit) override;

    // The board-specific part: presence and initialisation.
    [[nodiscard]] virtual bool IsPresentValue(std::uint16_t value) const = 0;
    void RequestPresence() override = 0;
    [[nodiscard]] bool IsPresent() const override = 0;
    virtual void PresenceLost() = 0;
    void WriteVariable(std::size_t index, std::uint16_t value) override;
    [[nodiscard]] std::uint16_t ReadVariable(std::size_t index) const override;
    virtual void WriteElement(std::size_t index, std::int32_t element, std::uint16_t value);
    [[nodiscard]] virtual std::uint16_t ReadElement(std::size_t index, std::int32_t element) const;
    [[nodiscard]] virtual std::uint16_t VariableMin(std::size_t index) const;
    [[nodiscard]] virtual std::uint16_t VariableMax(std::size_t index) const;
    [[nodiscard]] virtual std::uint16_t VariableAttr(std::size_t index) const;
    [[nodiscard]] virtual const TVariable* GetVariable(std::size_t index) const;
    virtual void Initialise() = 0;
    [[nodiscard]] virtual bool InitialiseDone() = 0;

    // The presence poll and TCP reconnection timings: 1 s and 10 s unless a test shortens them.
    void SetTimings(std::chrono::milliseconds pollPeriod, std::chrono::milliseconds reconnectDelay);

signals:
    // A TCP connect failed or the connection broke; a new connect is scheduled.
    void TcpConnectFailed();

protected:
    // The specialisation's variables, in list order; their reply prefixes are what the line
    // parser looks for.
    void SetVariables(std::vector<std::unique_ptr<TVariable>> variables);
    // Stores without the range test (clearing a value before asking for it).
    void StoreVariable(std::size_t index, std::uint16_t value);

private:
    using TClock = std::chrono::steady_clock;

    // Runs work on the user-interface thread and waits; false when the wait was abandoned (the
    // program is ending) and the work never ran.
    [[nodiscard]] bool OnUiThread(const std::function<void()>& work);
    void ChangeOnUiThread(const std::function<void()>& work);

    [[nodiscard]] bool DoOpen();
    void DoClose(TConnectionType type);
    [[nodiscard]] bool DoIsOpen() const;
    // Sends prefix + the variable's request text on the user-interface thread, in normal mode.
    void PostVariableRequest(std::size_t index, std::string prefix);
    void DoSend(const std::string& text);
    // Closes an open link around a change of settings, then opens it again.
    void ChangeSetting(const std::function<void()>& store);
    // The link settings, copied under the lock for the user-interface thread's transports.
    struct TSettings {
        std::string ComPort;
        std::uint32_t Baud = 0;
        std::int32_t LocalIPPort = 0;
        std::int32_t RemoteIPPort = 0;
        std::string RemoteIPAddress;
    };
    [[nodiscard]] TSettings Settings() const;
    [[nodiscard]] bool OpenSerial();
    [[nodiscard]] bool OpenUdp();
    [[nodiscard]] bool StartTcpConnect();
    void PrepareTcpClient();
    // A modem line of the serial port, read on the user-interface thread; off over UDP and TCP.
    [[nodiscard]] bool ReadModemLine(bool (TComPort2::*read)());

    void SerialReceived(const std::string& data);
    void UdpReadyRead();
    void TcpReadyRead();
    // Reads what waits in the transport's system queue (user-interface thread).
    void ReadWaiting();
    void TcpConnected();
    void TcpError(QTcpSocket* socket, int error);
    void Received(const std::string& data);
    void PollTick();
    void Notify();
    // Tells the owner why the link failed, once for as long as the cause stays the same; a
    // link that works again forgets it.
    void ReportCause(const std::string& cause);
    void SerialLost(const std::string& reason);

    TUiDispatcher& dispatcher_;
    std::shared_ptr<bool> alive_;  // work still queued for a destroyed driver is skipped

    // Transports: touched on the user-interface thread only.
    std::unique_ptr<QUdpSocket> udp_;
    std::unique_ptr<QTcpSocket> tcp_;
    std::unique_ptr<TComPort2> serial_;
    QTimer pollTimer_;
    std::optional<TClock::time_point> reconnectAt_;
    bool tcpConnecting_ = false;
    std::uint8_t pollState_ = 0;
    bool lastPresence_ = false;
    std::string lastCause_;
    std::chrono::milliseconds reconnectDelay_{10000};

    mutable std::mutex lock_;  // guards everything below
    std::string receiveText_;
    std::string comPort_;
    std::uint32_t baud_ = 9600;
    TConnectionType conType_ = ctNONE;
    bool bootMode_ = false;
    std::int32_t localIPPort_ = 10000;
    std::int32_t remoteIPPort_ = 10500;
    std::string remoteIPAddress_ = "192.168.0.10";
    bool present_ = false;
    bool pollSuspended_ = false;
    bool autoInit_ = true;
    std::function<void()> onReceive_;
    std::function<void(const std::string&)> onCause_;
    std::vector<std::unique_ptr<TVariable>> variables_;
    TLineParser parser_{{}};
};
