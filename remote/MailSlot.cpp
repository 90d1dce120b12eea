/*
 * Carries whole messages between two processes over Unix datagram sockets in the slot folder.
 * OpenRead first takes an exclusive flock on a companion .lock file, then replaces and binds the
 * socket, so whoever holds the lock owns the name. OpenWrite connects a second socket to the
 * peer's name. Write and Send both reconnect once when the peer's socket was replaced; on a full
 * queue Write waits once and then drops while congested_, while Send reports Full. Read peeks at
 * the next message's length, takes it with the sender's credentials and passes over any message
 * not from this effective user.
 */
#include "remote/MailSlot.h"

#include "remote/SlotFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// How long one message waits for a peer whose queue is full before it is dropped.
constexpr int RoomWaitMs = 250;

// Fails when the path and its terminating NUL would not fit in sun_path; the memcpy copies
// size()+1 bytes so the NUL comes along.
bool ToAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Non-blocking, so a send to a full peer queue fails with EAGAIN instead of waiting, and
// close-on-exec, so an exec'd child does not inherit the slot.
int DatagramSocket()
{
    return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

// Closes any descriptor held before taking the new one; Reset() with no argument only closes.
void TMailSlot::THandle::Reset(int descriptor)
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    descriptor_ = descriptor;
}

TMailSlot::~TMailSlot()
{
    CloseRead();
    CloseWrite();
}

void TMailSlot::SetReadName(std::string name)
{
    if (!IsReadOpen()) {
        readName_ = std::move(name);
    }
}

void TMailSlot::SetWriteName(std::string name)
{
    if (!IsWriteOpen()) {
        writeName_ = std::move(name);
    }
}

// Stores the error for LastError and returns false, so callers can write return Fail(...).
bool TMailSlot::Fail(const std::string& error)
{
    lastError_ = error;
    return false;
}

bool TMailSlot::OpenRead()
{
    if (IsReadOpen()) {
        return true;
    }
    const auto folder = SlotFolderPath();
    std::string error;
    if (!PrepareSlotFolder(folder, error)) {
        return Fail(error);
    }
    const std::string path = (folder / readName_).string();
    sockaddr_un address{};
    if (readName_.empty() || !ToAddress(path, address)) {
        return Fail("bad slot name '" + readName_ + "'");
    }
    // The lock decides who owns the name: the kernel lets it go when its holder dies, so a
    // socket file found without a locked companion is stale.
    THandle lock;
    lock.Reset(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.IsValid()) {
        return Fail(ErrnoText(path + ".lock"));
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which is reported as the
    // name being in use.
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        return Fail(errno == EWOULDBLOCK ? path + " is in use by another process" : ErrnoText(path + ".lock"));
    }
    ::unlink(path.c_str());
    // Holding the lock means any socket file at path was left by a dead holder; it was unlinked
    // because bind fails while the file exists.
    THandle socket;
    socket.Reset(DatagramSocket());
    const int on = 1;
    // SO_PASSCRED has the kernel attach each sender's credentials to received messages, which Read
    // checks.
    if (!socket.IsValid() || ::setsockopt(socket.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0
        || ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Fail(ErrnoText(path));
    }
    // Handles move into the members only after every step succeeded; on an earlier return the
    // local THandles close the socket and the lock.
    readHandle_.Reset(socket.Release());
    readLock_.Reset(lock.Release());
    readPath_ = path;
    return true;
}

bool TMailSlot::OpenWrite()
{
    if (IsWriteOpen()) {
        return true;
    }
    const auto folder = SlotFolderPath();
    std::string error;
    if (!PrepareSlotFolder(folder, error)) {
        return Fail(error);
    }
    // Kept for ConnectWriteSide, which Write and Send call again to reach a peer whose socket was
    // replaced.
    writePath_ = (folder / writeName_).string();
    writeHandle_.Reset(DatagramSocket());
    // The reason is captured before Reset, whose close could change errno.
    if (writeName_.empty() || !ConnectWriteSide()) {
        const std::string reason = ErrnoText(writePath_);
        writeHandle_.Reset();
        return Fail(reason);
    }
    congested_ = false;
    return true;
}

bool TMailSlot::ConnectWriteSide()
{
    sockaddr_un address{};
    if (!ToAddress(writePath_, address)) {
        // Sets errno so OpenWrite's ErrnoText has a reason for a path too long for sun_path.
        errno = ENAMETOOLONG;
        return false;
    }
    return ::connect(writeHandle_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void TMailSlot::CloseRead()
{
    if (!IsReadOpen()) {
        return;
    }
    // Socket and file go before the lock is released, so a new owner that takes the lock never has
    // its fresh file unlinked by us.
    readHandle_.Reset();
    ::unlink(readPath_.c_str());
    // The lock file stays: removing it would let two processes lock two different files.
    readLock_.Reset();
}

void TMailSlot::CloseWrite()
{
    writeHandle_.Reset();
}

bool TMailSlot::SendOnce(std::string_view text)
{
    // MSG_NOSIGNAL keeps a send to a vanished peer from raising SIGPIPE; a datagram goes whole or
    // not at all, so a short count means failure.
    return ::send(writeHandle_.Get(), text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

void TMailSlot::Write(std::string_view text)
{
    if (!IsWriteOpen()) {
        return;
    }
    if (SendOnce(text)) {
        congested_ = false;
        return;
    }
    // The peer closed its slot; a new one of the same name may be there now.
    if (errno == ECONNREFUSED || errno == ENOTCONN || errno == EDESTADDRREQ) {
        if (ConnectWriteSide() && SendOnce(text)) {
            congested_ = false;
        }
        return;
    }
    // Other errors drop the message; while congested_, messages are dropped without waiting until
    // one send succeeds.
    if (errno != EAGAIN || congested_) {
        return;
    }
    // Waits at most RoomWaitMs for room and tries once more; failing that, later messages are
    // dropped at once.
    pollfd room{writeHandle_.Get(), POLLOUT, 0};
    if (::poll(&room, 1, RoomWaitMs) <= 0 || !SendOnce(text)) {
        congested_ = true;
    }
}

TMailSlot::TSendResult TMailSlot::Send(std::string_view text)
{
    if (!IsWriteOpen()) {
        return TSendResult::Gone;
    }
    if (SendOnce(text)) {
        return TSendResult::Sent;
    }
    // Unlike Write there is no wait here: the caller polls WriteDescriptor.
    if (errno == EAGAIN) {
        return TSendResult::Full;
    }
    // The peer closed its slot; a new one of the same name may be there now.
    if ((errno == ECONNREFUSED || errno == ENOTCONN || errno == EDESTADDRREQ) && ConnectWriteSide()) {
        if (SendOnce(text)) {
            return TSendResult::Sent;
        }
        if (errno == EAGAIN) {
            return TSendResult::Full;
        }
    }
    // Any other error, or a failed reconnect, counts as Gone.
    return TSendResult::Gone;
}

bool TMailSlot::Read(std::string& text)
{
    if (!IsReadOpen()) {
        return false;
    }
    for (;;) {
        // MSG_TRUNC reports the whole length of the next message without taking it.
        char probe = 0;
        // A zero-byte peek with MSG_TRUNC returns the real length; a negative result, such as
        // EAGAIN on an empty queue, ends the read.
        const ssize_t length = ::recv(readHandle_.Get(), &probe, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0) {
            return false;
        }
        // One byte beyond the peeked length keeps the buffer non-empty even for an empty message.
        std::vector<char> bytes(static_cast<std::size_t>(length) + 1);
        iovec part{bytes.data(), bytes.size()};
        // Room for one credentials control message, aligned as cmsghdr requires.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // This removes the message from the queue, so a rejected one is gone and the loop moves on
        // to the next.
        const ssize_t received = ::recvmsg(readHandle_.Get(), &message, MSG_DONTWAIT);
        if (received < 0) {
            return false;
        }
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        ucred sender{};
        if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
            // Only the same effective user's messages are returned; others are consumed and the
            // loop peeks again.
            if (sender.uid == ::geteuid()) {
                text.assign(bytes.data(), static_cast<std::size_t>(received));
                return true;
            }
        }
        // Another user's message, or one without credentials: not ours to act on.
    }
}
