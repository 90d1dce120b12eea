/*
 * Wraps one of four transports, chosen once in Open, behind a poll-driven interface. The owner
 * adds the link's descriptors with AddPollFds, polls, then hands the results to Service, which
 * accepts a TCP client, reads a datagram or a chunk, or notices that the peer went away. Write
 * sends to the current peer and reports how many bytes it consumed. For TCP, fd_ is the accepted
 * client and stays -1 until one connects; for a pty it is the master end.
 */
#include "tools/boardsim/Link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace boardsim {

namespace {

constexpr std::size_t ReadChunk = 4096;

// Reads errno, so it must run right after the failing call and before anything that could change
// it.
std::string SystemError(const std::string& step)
{
    return step + ": " + std::strerror(errno);
}

bool SetNonBlocking(int fd)
{
    // The flags are read first so that O_NONBLOCK is added without clearing the others.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;  // not a terminal: nothing to set
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

bool BindAddress(const TBoardConfig& config, sockaddr_in& address, std::string& error)
{
    address = {};
    address.sin_family = AF_INET;
    // With Port 0 the system picks a free port, and BoundPort reports which one.
    address.sin_port = htons(config.Port);
    if (inet_pton(AF_INET, config.BindAddress.c_str(), &address.sin_addr) != 1) {
        error = "bind address '" + config.BindAddress + "' is not a dotted IPv4 address";
        return false;
    }
    return true;
}

std::uint16_t BoundPort(int fd)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

}  // namespace

TLink::~TLink()
{
    Close();
}

void TLink::Close()
{
    // Each descriptor is reset to -1, so a later Close from the destructor closes nothing twice.
    for (int* fd : {&fd_, &listenFd_, &slaveFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool TLink::Open(const TBoardConfig& config, std::string& error)
{
    // kind_ is set before opening, so Announcement and DropPeer know the transport even when
    // opening fails.
    kind_ = config.Transport;
    switch (kind_) {
    case TTransportKind::tkTcp: return OpenTcp(config, error);
    case TTransportKind::tkUdp: return OpenUdp(config, error);
    case TTransportKind::tkPty: return OpenPty(error);
    case TTransportKind::tkSerial: return OpenSerial(config.SerialPath, error);
    }
    return false;
}

bool TLink::OpenTcp(const TBoardConfig& config, std::string& error)
{
    sockaddr_in address{};
    if (!BindAddress(config, address, error))
        return false;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = SystemError("TCP socket");
        return false;
    }
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 4) != 0) {
        error = SystemError("TCP bind to " + config.BindAddress + ":" + std::to_string(config.Port));
        Close();
        return false;
    }
    port_ = BoundPort(listenFd_);
    return true;
}

bool TLink::OpenUdp(const TBoardConfig& config, std::string& error)
{
    sockaddr_in address{};
    if (!BindAddress(config, address, error))
        return false;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = SystemError("UDP socket");
        return false;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = SystemError("UDP bind to " + config.BindAddress + ":" + std::to_string(config.Port));
        Close();
        return false;
    }
    port_ = BoundPort(fd_);
    return true;
}

bool TLink::OpenPty(std::string& error)
{
    // The master end becomes fd_; the client opens the slave by the name stored in devicePath_.
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0 || !SetNonBlocking(fd_)) {
        error = SystemError("pseudo-terminal");
        Close();
        return false;
    }
    char name[128]{};
    if (ptsname_r(fd_, name, sizeof name) != 0) {
        error = SystemError("pseudo-terminal name");
        Close();
        return false;
    }
    devicePath_ = name;
    // slaveFd_ stays open until Close and is never read or polled here.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        error = SystemError("open " + devicePath_);
        Close();
        return false;
    }
    // A serial line neither echoes nor edits lines; the updater's side sets the same.
    MakeRaw(slaveFd_);
    return true;
}

bool TLink::OpenSerial(const std::string& path, std::string& error)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = SystemError("open " + path);
        return false;
    }
    MakeRaw(fd_);
    devicePath_ = path;
    return true;
}

std::string TLink::Announcement() const
{
    switch (kind_) {
    case TTransportKind::tkTcp: return "LISTENING tcp " + std::to_string(port_);
    case TTransportKind::tkUdp: return "LISTENING udp " + std::to_string(port_);
    case TTransportKind::tkPty: return "PTY " + devicePath_;
    case TTransportKind::tkSerial: return "SERIAL " + devicePath_;
    }
    return {};
}

bool TLink::HasPeer() const
{
    if (kind_ == TTransportKind::tkUdp)
        return hasUdpPeer_;
    return fd_ >= 0;
}

void TLink::AddPollFds(std::vector<pollfd>& fds, bool wantWrite) const
{
    // The listener is polled only while no client is connected, so a second client waits in the
    // backlog until the first is dropped.
    if (kind_ == TTransportKind::tkTcp && fd_ < 0 && listenFd_ >= 0)
        fds.push_back({listenFd_, POLLIN, 0});
    if (fd_ >= 0)
        fds.push_back({fd_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0});
}

short TLink::Events(const std::vector<pollfd>& fds, int fd)
{
    // The fd >= 0 test keeps a closed descriptor of -1 from matching any entry.
    for (const auto& p : fds)
        if (p.fd == fd && fd >= 0)
            return p.revents;
    return 0;
}

std::string TLink::Service(const std::vector<pollfd>& fds, const TLogFn& log)
{
    if (kind_ == TTransportKind::tkTcp && fd_ < 0 && (Events(fds, listenFd_) & POLLIN) != 0) {
        fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd_ >= 0)
            log("link: TCP client connected");
        // Nothing is read in the pass that accepts; the new client is polled from the next pass
        // on.
        return {};
    }
    const short events = Events(fds, fd_);
    // Hang-up and error fall through to the read, so that its result drops the peer.
    if ((events & (POLLIN | POLLHUP | POLLERR)) == 0)
        return {};
    if (kind_ == TTransportKind::tkUdp) {
        std::string datagram(65536, '\0');
        // recvfrom stores the sender in peer_, so replies go to whoever sent the last datagram.
        socklen_t length = sizeof peer_;
        const ssize_t got = recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer_),
                                     &length);
        if (got < 0)
            return {};
        hasUdpPeer_ = true;
        datagram.resize(static_cast<std::size_t>(got));
        return datagram;
    }
    std::string chunk(ReadChunk, '\0');
    const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
    if (got > 0) {
        chunk.resize(static_cast<std::size_t>(got));
        return chunk;
    }
    // Only EAGAIN and EINTR mean nothing has come yet; end of file and other errors count as a
    // closed line. For a pty the message is logged, but DropPeer keeps the master open.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return {};
    log(kind_ == TTransportKind::tkTcp ? "link: TCP client closed the connection" : "link: serial line closed");
    DropPeer(log);
    return {};
}

std::size_t TLink::Write(const char* bytes, std::size_t count, const TLogFn& log)
{
    if (!HasPeer() || count == 0)
        return count;  // nobody to hear it: the bytes are lost, as on a wire
    ssize_t sent = 0;
    if (kind_ == TTransportKind::tkUdp)
        sent = sendto(fd_, bytes, count, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    else if (kind_ == TTransportKind::tkTcp)
        sent = send(fd_, bytes, count, MSG_NOSIGNAL);
    else
        sent = ::write(fd_, bytes, count);
    if (sent >= 0)
        return static_cast<std::size_t>(sent);
    // Returning 0 tells the caller to keep the bytes; TBoardSim then waits for POLLOUT.
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    log(SystemError("link: write"));
    if (kind_ == TTransportKind::tkUdp)
        return count;  // a datagram that cannot be sent is lost
    DropPeer(log);
    // After a failed write the peer is dropped and count is returned, so the caller discards the
    // rest.
    return count;
}

void TLink::DropPeer(const TLogFn& log)
{
    if (kind_ == TTransportKind::tkUdp) {
        hasUdpPeer_ = false;
        return;
    }
    if (kind_ == TTransportKind::tkPty)
        return;  // our own pty stays; a client may open it again
    // For TCP, setting fd_ to -1 makes AddPollFds poll the listener again for the next client.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        log(kind_ == TTransportKind::tkTcp ? "link: waiting for the next TCP client" : "link: serial line gone");
    }
}

}  // namespace boardsim
