#pragma once

#include "link/ComBuffer.h"
#include "link/ComDriverUpdater.h"
#include "platform/ManualResetEvent.h"
#include "platform/qt/QtUiDispatcher.h"

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace linktest {

using namespace std::chrono_literals;

// Runs the event loop of this (user-interface) thread until the condition holds or the time
// is up; the condition is looked at whenever an event was handled, and at least every 10 ms.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs work on a second thread, the way the sequencer calls the link, while this thread serves
// the event loop. False when the work did not end in time.
bool RunOnWorker(TUiDispatcher& dispatcher, const std::function<void()>& work, std::chrono::milliseconds timeout = 20s);

std::uint16_t FreeUdpPort();
std::uint16_t FreeTcpPort();

// Two connected pseudo-terminals made by socat: DIR/a and DIR/b. Started with fork and exec:
// Qt's process start shares memory with the child until exec, which ThreadSanitizer cannot
// follow.
class TSocatPair {
public:
    TSocatPair();
    ~TSocatPair();
    [[nodiscard]] bool Started() const { return started_; }
    [[nodiscard]] std::string A() const;
    [[nodiscard]] std::string B() const;

private:
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// The response buffer with its driver, as the sequencer owns them.
struct TLinkUnderTest {
    TLinkUnderTest();
    ~TLinkUnderTest();

    // The sequencer's order of settings, then Open; TCP waits for the connection.
    [[nodiscard]] bool Connect(TConnectionType type, const std::string& comPort, const std::string& address,
                               std::int32_t remotePort, std::int32_t localPort);
    // Sequencer side: waits for the next reply in the response buffer.
    [[nodiscard]] bool AwaitReply(std::chrono::milliseconds timeout = 10s);
    // Sequencer side: waits until a variable holds a value.
    [[nodiscard]] bool AwaitVariable(std::size_t index, std::uint16_t value, std::chrono::milliseconds timeout = 10s);

    TQtUiDispatcher Dispatcher;
    TManualResetEvent DataArrived;
    TManualResetEvent AwaitingReply;
    TComDriverUpdater* Driver = nullptr;  // owned by Buffer
    std::unique_ptr<TCombuffer> Buffer;
};

}  // namespace linktest
