#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/boardsim/BoardConfig.h"
#include "tools/boardsim/BoardSim.h"

// The updater's end of a link, reduced to bytes: enough to talk to a simulated board.
class TPeer {
public:
    static constexpr std::chrono::milliseconds Guard{5000};

    static TPeer Tcp(std::uint16_t port);
    static TPeer Udp(std::uint16_t port);
    static TPeer Device(const std::string& path);

    TPeer(TPeer&& other) noexcept;
    TPeer(const TPeer&) = delete;
    ~TPeer();

    void Send(const std::string& bytes);
    // Everything received up to and including the first `needle`; empty if it never came.
    std::string ReadUntil(const std::string& needle);
    // True when the board closed the connection.
    bool WaitForClose();
    // What has arrived so far without waiting for more.
    std::string Pending();

private:
    explicit TPeer(int fd, bool udp);
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    bool udp_ = false;
    std::string buffer_;
};

// A child process with its standard output (and error) on a pipe; killed when destroyed.
class TChild {
public:
    explicit TChild(const std::vector<std::string>& argv, bool mergeStderr = false);
    TChild(const TChild&) = delete;
    ~TChild();

    bool Started() const { return pid_ > 0; }
    // The next line of output (without its line end); empty after the guard time or at the end.
    std::string ReadLine(std::chrono::milliseconds guard = TPeer::Guard);
    // Reads until a line containing `text`; true if it came.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds guard = TPeer::Guard);
    // Everything until the process closes its output; then its exit status (-1 if not exited).
    int WaitForExit(std::chrono::milliseconds guard);
    void Signal(int signal);
    const std::string& Output() const { return all_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::string all_;
};

bool ProgramAvailable(const std::string& name);

// Starts a board in-process; fails the test if it cannot.
std::unique_ptr<boardsim::TBoardSim> StartBoard(boardsim::TBoardConfig config);
