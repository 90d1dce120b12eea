/*
 * Records what a sequencer does with a link and feeds it text as if a board had sent it. One mutex
 * guards the snapshot state, the received buffer and both callbacks. Deliver and Send copy their
 * callback under the lock and call it only after releasing the lock, so a callback may call back
 * into the link without deadlocking on the non-recursive mutex. Boot mode gates traffic in both
 * directions: WriteRaw sends only in boot mode, and TakeReceived hands out text only in boot mode.
 */
#include "tests/support/FakeLink.h"

#include <utility>

TFakeLink::TSnapshot TFakeLink::Snapshot() const
{
    std::lock_guard guard(lock_);
    return state_;
}

void TFakeLink::Deliver(const std::string& text)
{
    // The handler is copied out so that it runs with the lock released.
    std::function<void()> notify;
    {
        std::lock_guard guard(lock_);
        received_ += text;
        notify = onReceive_;
    }
    if (notify)
        notify();
}

void TFakeLink::SetOnWrite(std::function<void(const std::string&)> onWrite)
{
    std::lock_guard guard(lock_);
    onWrite_ = std::move(onWrite);
}

void TFakeLink::SetComPort(const std::string&) { }

void TFakeLink::SetBaudRate(std::uint32_t baud)
{
    std::lock_guard guard(lock_);
    state_.Baud = baud;
}

void TFakeLink::SetConType(TConnectionType type)
{
    std::lock_guard guard(lock_);
    // Changing the connection type closes the link, so a new Open is needed before Send records
    // anything.
    state_.Open = false;
    state_.ConType = type;
}

void TFakeLink::SetBootMode(bool boot)
{
    std::lock_guard guard(lock_);
    state_.BootMode = boot;
}

void TFakeLink::SetLocalIPPort(std::int32_t) { }
void TFakeLink::SetRemoteIPPort(std::int32_t) { }
void TFakeLink::SetRemoteIPAddress(const std::string&) { }

TConnectionType TFakeLink::ConType() const
{
    std::lock_guard guard(lock_);
    return state_.ConType;
}

bool TFakeLink::BootMode() const
{
    std::lock_guard guard(lock_);
    return state_.BootMode;
}

TLinkOpen TFakeLink::Open()
{
    std::lock_guard guard(lock_);
    ++state_.Opens;
    // Open always counts an attempt, but opens only when a connection type is set: with ctNONE it
    // returns not open.
    state_.Open = state_.ConType != ctNONE;
    return {.IsOpen = state_.Open, .Cause = {}};
}

void TFakeLink::Close()
{
    std::lock_guard guard(lock_);
    ++state_.Closes;
    state_.Open = false;
}

bool TFakeLink::IsOpen()
{
    std::lock_guard guard(lock_);
    return state_.Open;
}

void TFakeLink::Send(const std::string& text)
{
    std::function<void(const std::string&)> onWrite;
    {
        std::lock_guard guard(lock_);
        // Text sent while the link is closed is neither recorded in Sent nor passed to onWrite.
        if (!state_.Open)
            return;
        state_.Sent += text;
        onWrite = onWrite_;
    }
    if (onWrite)
        onWrite(text);
}

void TFakeLink::WriteRaw(const std::string& text)
{
    if (BootMode())
        Send(text);
}

std::string TFakeLink::TakeReceived()
{
    std::lock_guard guard(lock_);
    // Outside boot mode nothing is taken: received_ keeps growing and is handed out in full by the
    // first call made in boot mode.
    if (!state_.BootMode)
        return {};
    return std::exchange(received_, {});
}

void TFakeLink::SetOnReceive(std::function<void()> handler)
{
    std::lock_guard guard(lock_);
    onReceive_ = std::move(handler);
}
