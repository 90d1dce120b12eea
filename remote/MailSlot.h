#pragma once

#include <string>
#include <string_view>
#include <utility>

// A message channel between two processes of the same user on this machine. This side creates
// the slot it reads from (a Unix datagram socket in the slot folder, see SlotFolder.h) and
// opens the other side's slot to write to. Messages travel whole; a read never waits.
// One thread at a time may use each side.
class TMailSlot {
public:
    TMailSlot() = default;
    ~TMailSlot();
    TMailSlot(const TMailSlot&) = delete;
    TMailSlot& operator=(const TMailSlot&) = delete;

    // Ignored while that side is open.
    void SetReadName(std::string name);
    void SetWriteName(std::string name);

    // Creates the slot of the read name. Fails while a live process holds that name; a socket
    // file left behind by a process that died is replaced.
    [[nodiscard]] bool OpenRead();
    // Opens the slot of the write name; fails when no process has created it.
    [[nodiscard]] bool OpenWrite();
    void CloseRead();
    void CloseWrite();
    [[nodiscard]] bool IsReadOpen() const { return readHandle_.IsValid(); }
    [[nodiscard]] bool IsWriteOpen() const { return writeHandle_.IsValid(); }

    // Sends text as one message when the write side is open; the outcome is not reported.
    // A peer that went away and came back under the same name is found again. A peer that
    // stops reading costs one short wait, then its messages are dropped until it reads again.
    void Write(std::string_view text);
    enum class TSendResult { Sent, Full, Gone };
    // One attempt that never waits: Full while the peer's queue has no room (the message
    // was not sent; wait for WriteDescriptor to become writable and try again), Gone when no
    // slot of the write name exists now or the write side is closed (the message is lost).
    [[nodiscard]] TSendResult Send(std::string_view text);
    // The next message, whole, when one waits; false at once otherwise. Messages sent by
    // another user are dropped unread.
    [[nodiscard]] bool Read(std::string& text);

    // Becomes readable when a message waits; -1 while the read side is closed.
    [[nodiscard]] int ReadDescriptor() const { return readHandle_.Get(); }
    // Becomes writable when the peer has room again; -1 while the write side is closed.
    [[nodiscard]] int WriteDescriptor() const { return writeHandle_.Get(); }
    // Why the last open failed.
    [[nodiscard]] const std::string& LastError() const { return lastError_; }

private:
    class THandle {
    public:
        THandle() = default;
        ~THandle() { Reset(); }
        THandle(const THandle&) = delete;
        THandle& operator=(const THandle&) = delete;
        void Reset(int descriptor = -1);
        [[nodiscard]] int Release() { return std::exchange(descriptor_, -1); }
        [[nodiscard]] int Get() const { return descriptor_; }
        [[nodiscard]] bool IsValid() const { return descriptor_ >= 0; }

    private:
        int descriptor_ = -1;
    };

    [[nodiscard]] bool Fail(const std::string& error);
    [[nodiscard]] bool ConnectWriteSide();
    [[nodiscard]] bool SendOnce(std::string_view text);

    THandle readHandle_;
    THandle writeHandle_;
    std::string readName_;
    std::string writeName_;
    THandle readLock_;      // held as long as the read side is open: the name is ours
    std::string readPath_;  // the socket file created by OpenRead
    std::string writePath_;
    bool congested_ = false;  // the peer did not make room in time; drop until it reads again
    std::string lastError_;
};
