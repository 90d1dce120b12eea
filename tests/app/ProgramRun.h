#pragma once

// Child processes for the tests of the updater program: the program itself, run from a
// product folder, and the simulated board it talks to. Every wait has a deadline; a child
// that outlives it is killed.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace programrun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: only a program that hangs comes near it.
constexpr auto HangLimit = 60s;

// The demo product as the build lays it out, copied into `folder` with a link of its own to
// `program` in place of the build's link and without its link settings.
inline void CopyDemoProduct(const fs::path& demo, const fs::path& folder, const fs::path& program)
{
    for (const auto& entry : fs::directory_iterator(demo)) {
        const auto name = entry.path().filename();
        if (name != "updater" && name != "Updater.ini") {
            fs::copy(entry.path(), folder / name, fs::copy_options::recursive);
        }
    }
    fs::create_symlink(program, folder / "updater");
}

// "Updater.ini" for a TCP link to a board on the loopback address.
inline std::string TcpSettings(int port)
{
    return "[Config]\r\nCOMPort=COM1\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=" + std::to_string(port)
        + "\r\nLocalPort=10500\r\n";
}

inline bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + HangLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::string ReadAll(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// An argv built before fork, so the child only duplicates descriptors and executes.
class TArgv {
public:
    explicit TArgv(std::vector<std::string> texts) : texts_(std::move(texts))
    {
        for (auto& text : texts_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    [[nodiscard]] char* const* Get() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Ends a child with SIGKILL unless it already ended; returns its wait status.
inline int Reap(pid_t pid, bool ended, int status)
{
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return status;
}

struct TResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Whether the child keeps the test's XDG_RUNTIME_DIR: remote-control tests point it at a
// folder of their own, where they look for the slots.
enum TRuntimeFolderUse { rfNONE, rfKEEP };

// One run of the updater; the test ends it with SIGTERM when it does not end by itself.
class TProgram {
public:
    // `errorTerminal`: a terminal's descriptor for standard error in place of a file.
    TProgram(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& workFolder,
             TRuntimeFolderUse runtimeFolder = rfNONE, int errorTerminal = -1)
        : out_(workFolder / ".stdout"), err_(workFolder / ".stderr"), runtimeFolder_(runtimeFolder),
          errorTerminal_(errorTerminal)
    {
        std::vector<std::string> texts{program.string()};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        TArgv argv(texts);
        // What an earlier run left there must not pass for this one's output.
        std::ofstream(out_, std::ios::trunc).close();
        std::ofstream(err_, std::ios::trunc).close();
        pid_ = ::fork();
        if (pid_ == 0) {
            RunChild(program, argv, workFolder);
        }
    }
    ~TProgram()
    {
        if (!waited_) {
            static_cast<void>(Reap(pid_, false, 0));
        }
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // The program treats SIGTERM as a close once its handler is in place; before, it would die.
    [[nodiscard]] bool WaitUntilItCatchesTerm() const
    {
        return WaitFor([this] { return CatchesTerm(); });
    }

    void Terminate() const { ::kill(pid_, SIGTERM); }
    void Signal(int number) const { ::kill(pid_, number); }
    // For a program that leads a process group of its own (started through setsid).
    void SignalGroup(int number) const { ::kill(-pid_, number); }

    // What the program wrote to standard output so far.
    [[nodiscard]] std::string Output() const { return ReadAll(out_); }
    // Waits until a line of standard output holds `text`.
    [[nodiscard]] bool WaitForOutput(const std::string& text) const
    {
        return WaitFor([&] { return Output().find(text) != std::string::npos; });
    }

    TResult Wait()
    {
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            ADD_FAILURE() << "the program did not end";
        }
        status = Reap(pid_, ended, status);
        waited_ = true;
        TResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = ReadAll(out_);
        result.err = ReadAll(err_);
        return result;
    }

private:
    [[noreturn]] void RunChild(const fs::path& program, TArgv& argv, const fs::path& workFolder) const
    {
        if (::chdir(workFolder.c_str()) != 0) {
            ::_exit(126);
        }
        ::dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(errorTerminal_ >= 0 ? errorTerminal_ : ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
               STDERR_FILENO);
        // No display: "-s" must choose the offscreen platform by itself. No runtime folder
        // either, as under root, in containers and under service managers.
        if (runtimeFolder_ == rfNONE) {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::execv(program.c_str(), argv.Get());
        ::_exit(127);
    }

    [[nodiscard]] bool CatchesTerm() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("SigCgt:")) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (SIGTERM - 1)) & 1U;
            }
        }
        return false;
    }

    pid_t pid_ = -1;
    bool waited_ = false;
    fs::path out_;
    fs::path err_;
    TRuntimeFolderUse runtimeFolder_;
    int errorTerminal_;
};

// The simulated board as its own process on a free TCP port of the loopback address; stopped
// with SIGTERM (then SIGKILL) when the test ends.
class TBoardProcess {
public:
    TBoardProcess(const fs::path& program, const std::vector<std::string>& options)
    {
        std::vector<std::string> texts{program.string(), "--tcp", "0"};
        texts.insert(texts.end(), options.begin(), options.end());
        TArgv argv(texts);
        int pipe[2] = {-1, -1};
        if (::pipe(pipe) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipe[1], STDOUT_FILENO);
            ::close(pipe[0]);
            ::close(pipe[1]);
            ::execv(program.c_str(), argv.Get());
            ::_exit(127);
        }
        ::close(pipe[1]);
        output_ = pipe[0];
        port_ = ReadPort();
    }
    ~TBoardProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
            static_cast<void>(Reap(pid_, ended, status));
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    TBoardProcess(const TBoardProcess&) = delete;
    TBoardProcess& operator=(const TBoardProcess&) = delete;

    // 0 when the board did not say where it listens.
    [[nodiscard]] int Port() const { return port_; }

private:
    // The first line is "LISTENING tcp PORT".
    int ReadPort()
    {
        const std::string prefix = "LISTENING tcp ";
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + HangLimit;
        while (!line.ends_with('\n')) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            char c = 0;
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0
                || ::read(output_, &c, 1) != 1) {
                return 0;
            }
            line += c;
        }
        return line.starts_with(prefix) ? std::stoi(line.substr(prefix.size())) : 0;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

}  // namespace programrun
