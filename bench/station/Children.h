#pragma once

// The child processes of the station benchmarks: programs started with their standard output
// in a file or a pipe, and the simulated board, which says its port on its first line and its
// status on its last.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace station {

inline pid_t Spawn(const std::vector<std::string>& texts, const std::filesystem::path& output, int stdoutPipe = -1)
{
    std::vector<std::string> copy = texts;
    std::vector<char*> argv;
    for (auto& text : copy) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPipe >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutPipe, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int StatusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

inline int WaitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return StatusOf(status);
}

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// boardsim --tcp 0 with the given options, until Stop or the end of the object.
class TBoardChild {
public:
    explicit TBoardChild(const std::vector<std::string>& options)
    {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        std::vector<std::string> texts{BOARDSIM_PROGRAM, "--tcp", "0"};
        texts.insert(texts.end(), options.begin(), options.end());
        pid_ = Spawn(texts, {}, out[1]);
        ::close(out[1]);
        output_ = out[0];
        std::string line;
        char c = 0;
        pollfd ready{output_, POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 30000) > 0 && ::read(output_, &c, 1) == 1) {
            line += c;
        }
        if (line.starts_with("LISTENING tcp ")) {
            port_ = std::atoi(line.c_str() + 14);
        }
    }
    ~TBoardChild()
    {
        static_cast<void>(Stop());
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    TBoardChild(const TBoardChild&) = delete;
    TBoardChild& operator=(const TBoardChild&) = delete;

    // 0 when the board did not start.
    [[nodiscard]] int Port() const { return port_; }

    // Ends the board; what it printed after its first line (its status line).
    std::string Stop()
    {
        if (pid_ <= 0) {
            return {};
        }
        ::kill(pid_, SIGTERM);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        WaitStatus(pid_);
        pid_ = -1;
        return text;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int output_ = -1;
};

}  // namespace station
