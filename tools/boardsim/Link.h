#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/boardsim/BoardConfig.h"

namespace boardsim {

// The board's end of the link: a TCP server taking one client at a time, a UDP endpoint that
// answers the sender of the last datagram, a pseudo-terminal it creates, or a serial device
// it is given. Non-blocking file descriptors, driven by the owner's poll() loop.
class TLink {
public:
    using TLogFn = std::function<void(const std::string&)>;

    TLink() = default;
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;
    ~TLink();

    [[nodiscard]] bool Open(const TBoardConfig& config, std::string& error);

    std::uint16_t Port() const { return port_; }
    const std::string& DevicePath() const { return devicePath_; }
    // "LISTENING tcp 4242", "PTY /dev/pts/7", ...: the first line the program prints.
    std::string Announcement() const;
    bool IsStream() const { return kind_ != TTransportKind::tkUdp; }
    bool IsTcp() const { return kind_ == TTransportKind::tkTcp; }
    bool HasPeer() const;

    void AddPollFds(std::vector<pollfd>& fds, bool wantWrite) const;
    // Accepts, reads and notices hang-ups; returns the bytes received (possibly none).
    std::string Service(const std::vector<pollfd>& fds, const TLogFn& log);
    // Writes what it can without blocking; returns the number of bytes taken.
    std::size_t Write(const char* bytes, std::size_t count, const TLogFn& log);
    void DropPeer(const TLogFn& log);

private:
    [[nodiscard]] bool OpenTcp(const TBoardConfig& config, std::string& error);
    [[nodiscard]] bool OpenUdp(const TBoardConfig& config, std::string& error);
    [[nodiscard]] bool OpenPty(std::string& error);
    [[nodiscard]] bool OpenSerial(const std::string& path, std::string& error);
    void Close();
    static short Events(const std::vector<pollfd>& fds, int fd);

    TTransportKind kind_ = TTransportKind::tkTcp;
    int listenFd_ = -1;
    int fd_ = -1;       // TCP client, UDP socket, pty master or serial device
    int slaveFd_ = -1;  // our own pty slave, held open so the master never sees a hang-up
    std::uint16_t port_ = 0;
    std::string devicePath_;
    sockaddr_in peer_{};
    bool hasUdpPeer_ = false;
};

}  // namespace boardsim
