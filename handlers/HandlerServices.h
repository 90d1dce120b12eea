#pragma once

#include <cstdint>
#include <string>

#include "link/LinkOpen.h"

// What the sequencer offers the handlers, by role. All of it is called on the sequencer thread;
// the few services that need the user-interface thread (Log, SelectDeviceType, ReopenLink over
// TCP) hand their work over and wait for it.

// The link beyond the response buffer.
class IHandlerLink {
public:
    virtual ~IHandlerLink() = default;
    // Closes the link and opens it again in normal or boot mode (slow: the serial boot loader's
    // slower speed); when it did not open, why.
    virtual TLinkOpen ReopenLink(bool boot, bool slow) = 0;
};

// The transfer's progress bar and the files sent to the board.
class IHandlerProgress {
public:
    virtual ~IHandlerProgress() = default;
    virtual void SetTransferMax(std::uint32_t value) = 0;
    virtual void SetTransferPosition(std::uint32_t value) = 0;
    // A programming instruction has read this file to send it to the board (run records).
    virtual void FileOpened(const std::string& path) = 0;
};

// The product's data and what the run has learnt about the board.
class IRunData {
public:
    virtual ~IRunData() = default;
    [[nodiscard]] virtual std::string GetScriptFolder() const = 0;
    [[nodiscard]] virtual std::uint16_t GetDeviceType() const = 0;
    virtual void SetDeviceType(std::uint16_t value) = 0;
    [[nodiscard]] virtual bool IsDeviceTypeKnown() const = 0;
    virtual void SetSynchronized(bool value) = 0;
    virtual void SetDeviceID(const std::string& id) = 0;
    [[nodiscard]] virtual bool IsDeviceIDKnown() const = 0;
    virtual void SetRevision(std::uint32_t value) = 0;
    // Looks the device ID up in the identifier list.
    virtual void LookupIDNumber() = 0;
    [[nodiscard]] virtual std::uint16_t GetIDNumber() const = 0;
    virtual void SetUpdateAllowed(bool value) = 0;
    [[nodiscard]] virtual bool GetUpdateAllowed() const = 0;
    virtual void SetFlags(std::uint16_t mask) = 0;
    virtual void ClearFlags(std::uint16_t mask) = 0;
    [[nodiscard]] virtual std::uint16_t GetFlags() const = 0;
    // major * 256 + minor.
    [[nodiscard]] virtual std::uint16_t GetProductVersion() const = 0;
};

// The operator: status lines and questions.
class IHandlerOperator {
public:
    virtual ~IHandlerOperator() = default;
    // Returns once the status display has taken the line.
    virtual void Log(const std::string& text) = 0;
    // Shows the device type dialog on the user-interface thread; returns the device type.
    virtual std::uint16_t SelectDeviceType() = 0;
    // The serial boot loader did not answer and the hand-shake starts again (%f=p).
    virtual void HandshakeRetried() = 0;
};

struct THandlerServices {
    IHandlerLink& Link;
    IHandlerProgress& Progress;
    IRunData& Data;
    IHandlerOperator& Operator;
};
