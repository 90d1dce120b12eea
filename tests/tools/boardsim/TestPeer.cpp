/*
 * Provides the test ends of a simulated board's link and of host tools. TPeer owns one descriptor
 * (a loopback TCP or UDP socket, or a tty device set to raw) and keeps what it has received in a
 * buffer, so ReadUntil can cut a reply at a marker and leave any later bytes for the next read.
 * TChild spawns a program with its output on a pipe and keeps both an unread-line buffer and a
 * full transcript for failure messages. Each wait works out its deadline once, so a reply that
 * never comes ends the wait after the guard time instead of hanging the test. ProgramAvailable
 * searches PATH so that tests can skip when a tool is missing, and StartBoard builds and starts a
 * TBoardSim, failing the test with its error text.
 */
#include "TestPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

// Lets posix_spawnp hand the test's own environment to the child.
extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Clamps at 0 because poll waits without limit on a negative timeout; a deadline that has passed
// must mean an immediate check.
int RemainingMs(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

TPeer::TPeer(int fd, bool udp) : fd_(fd), udp_(udp) { }

// Leaves the moved-from peer with -1, so only one destructor closes the descriptor.
TPeer::TPeer(TPeer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), udp_(other.udp_), buffer_(std::move(other.buffer_))
{
}

TPeer::~TPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// A failed connect is recorded as a test failure, but the peer is still returned, and its sends
// and reads then fail.
TPeer TPeer::Tcp(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = Loopback(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return TPeer(fd, false);
}

// Connecting a UDP socket fixes the destination, so write sends datagrams to the board and read
// takes only the board's replies.
TPeer TPeer::Udp(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto address = Loopback(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return TPeer(fd, true);
}

// cfmakeraw turns off echo, line editing and CR/LF translation on this end, so the bytes pass
// unchanged in both directions.
TPeer TPeer::Device(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    termios tio{};
    if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return TPeer(fd, false);
}

// Loops because write may take only part of the buffer; a failed write fails the test and returns
// from Send.
void TPeer::Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::write(fd_, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(sent, 0);
        done += static_cast<std::size_t>(sent);
    }
}

// One poll and at most one 64 KiB read; false on timeout, on error or at the end of the stream.
bool TPeer::ReadSome(TClock::time_point deadline)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
        return false;
    char chunk[65536];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got <= 0)
        return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Example: with "0\r\n67305253\r\nX" buffered and the needle "67305253\r\n", the call returns
// everything through the LF and keeps "X". On timeout it returns an empty string and keeps the
// partial bytes.
std::string TPeer::ReadUntil(const std::string& needle)
{
    const auto deadline = TClock::now() + Guard;
    while (buffer_.find(needle) == std::string::npos)
        if (!ReadSome(deadline))
            return {};
    const auto end = buffer_.find(needle) + needle.size();
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return head;
}

// A read of 0 or an error counts as closed; bytes that arrive before that are kept in the buffer,
// and false means the guard ran out with the link still open.
bool TPeer::WaitForClose()
{
    const auto deadline = TClock::now() + Guard;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, RemainingMs(deadline)) > 0) {
        char chunk[4096];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0)
            return true;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return false;
}

std::string TPeer::Pending()
{
    // A deadline of now gives poll a zero timeout, so this drains only what is already waiting.
    while (ReadSome(TClock::now())) { }
    return std::exchange(buffer_, {});
}

// If pipe2 fails, pid_ and out_ stay -1. The pipe is close-on-exec, but the copies made with dup2
// in the child are not, so the child holds only its stdout and stderr; closing the parent's write
// end lets reads see the end of the output once the child exits.
TChild::TChild(const std::vector<std::string>& argv, bool mergeStderr)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (mergeStderr)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // When the spawn fails, pid_ is -1 and the pipe reaches its end at once, because no process
    // holds the write end.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
}

TChild::~TChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
}

// The returned line excludes the '\n' but keeps any '\r' before it; each byte read is also added
// to the transcript.
std::string TChild::ReadLine(std::chrono::milliseconds guard)
{
    const auto deadline = TClock::now() + guard;
    while (buffer_.find('\n') == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return {};
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got <= 0)
            return {};
        buffer_.append(chunk, static_cast<std::size_t>(got));
        all_.append(chunk, static_cast<std::size_t>(got));
    }
    const auto end = buffer_.find('\n');
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return line;
}

// An empty line with nothing buffered means a timeout or the end of the output, so the wait stops;
// an empty line in the output with more buffered lets it go on.
bool TChild::WaitForLine(const std::string& text, std::chrono::milliseconds guard)
{
    const auto deadline = TClock::now() + guard;
    while (TClock::now() < deadline) {
        const std::string line = ReadLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()));
        if (line.find(text) != std::string::npos)
            return true;
        if (line.empty() && buffer_.empty())
            return false;
    }
    return false;
}

// On timeout it returns -1 and leaves the child to the destructor's SIGKILL. A signal death gives
// 128 plus the signal number, for example 137 for SIGKILL.
int TChild::WaitForExit(std::chrono::milliseconds guard)
{
    const auto deadline = TClock::now() + guard;
    for (;;) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return -1;
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got <= 0)
            break;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        all_.append(chunk, static_cast<std::size_t>(got));
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void TChild::Signal(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

// When PATH is unset, /usr/bin:/bin is searched; empty entries are skipped, so "/a::/b" checks
// only /a and /b.
bool ProgramAvailable(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        const auto end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The board is returned even when Start fails, so the caller still owns it and destroys it.
std::unique_ptr<boardsim::TBoardSim> StartBoard(boardsim::TBoardConfig config)
{
    auto board = std::make_unique<boardsim::TBoardSim>(std::move(config));
    std::string error;
    EXPECT_TRUE(board->Start(error)) << error;
    return board;
}
