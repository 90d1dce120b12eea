#pragma once

#include "link/ComDriverTypes.h"
#include "link/LinkOpen.h"

#include <cstdint>
#include <functional>
#include <string>

// The link driver as the rest of the system sees it: settings, opening and closing, the bytes
// of boot mode, the variable protocol of normal mode and the modem-control lines. Any thread
// may call it; the implementation serialises the calls and keeps the byte order of each
// direction.
class TComLink {
public:
    virtual ~TComLink() = default;

    // Each setter but SetBootMode closes an open link, stores the value and opens it again.
    virtual void SetComPort(const std::string& name) = 0;
    virtual void SetBaudRate(std::uint32_t baud) = 0;
    virtual void SetConType(TConnectionType type) = 0;
    virtual void SetBootMode(bool boot) = 0;
    virtual void SetLocalIPPort(std::int32_t port) = 0;
    virtual void SetRemoteIPPort(std::int32_t port) = 0;
    virtual void SetRemoteIPAddress(const std::string& address) = 0;
    [[nodiscard]] virtual TConnectionType ConType() const = 0;

    // Open, or for TCP a connect under way; otherwise the cause names the port or address and
    // the system's reason (empty when there is no transport to open).
    [[nodiscard]] virtual TLinkOpen Open() = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() = 0;

    // Sends in boot mode only; dropped when the link is not open.
    virtual void WriteRaw(const std::string& text) = 0;
    // Boot mode: everything received since the last call. Normal mode: empty.
    virtual std::string TakeReceived() = 0;
    // Called on the user-interface thread after data arrived (boot mode) or after a variable
    // line was read (normal mode).
    virtual void SetOnReceive(std::function<void()> handler) = 0;
    // Hands on everything the transport has received so far, as if it had just arrived: what
    // waits in the system's queues and what the user-interface thread has not yet taken. When
    // it returns, the receive notification has run for all of it, and everything handed to the
    // link before (sends included) has been done. A waiter calls it before it declares a
    // time-out, so that an answer that came in time is never lost to a late thread, and after
    // a send, so that its window opens when the question has really gone.
    virtual void CatchUp() { }
    // Called on the user-interface thread with a status line naming the port or address and
    // the system's reason when an opened link fails later (a refused or broken connection, a
    // vanished port), once for as long as the cause stays the same. A link that cannot fail
    // this way need not call it.
    virtual void SetOnCause(std::function<void(const std::string&)> handler) { static_cast<void>(handler); }

    // Variable protocol of normal mode; dropped in boot mode.
    virtual void WriteVariable(std::size_t index, std::uint16_t value) = 0;
    [[nodiscard]] virtual std::uint16_t ReadVariable(std::size_t index) const = 0;
    virtual void RequestPresence() = 0;
    [[nodiscard]] virtual bool IsPresent() const = 0;

    // Serial port only; elsewhere the setters do nothing and the readers give false.
    virtual void SetDTR(bool on) = 0;
    virtual void SetRTS(bool on) = 0;
    [[nodiscard]] virtual bool GetCTS() = 0;
    [[nodiscard]] virtual bool GetDSR() = 0;
    [[nodiscard]] virtual bool GetRI() = 0;
    [[nodiscard]] virtual bool GetDCD() = 0;
};
