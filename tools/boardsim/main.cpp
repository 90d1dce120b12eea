/*
 * Starts the simulated board and runs it until SIGINT or SIGTERM. It parses the options (exit 2 on
 * a bad one), blocks both signals, builds the board, attaches an optional log sink, starts the
 * board and prints where it listens. It then waits for a signal, stops the board and prints its
 * status line.
 */
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/Options.h"
#include "tools/ProgramVersion.h"

int main(int argc, char** argv)
{
    if (AnswerVersion(argc, argv, "boardsim"))
        return 0;
    using namespace boardsim;
    TProgramOptions options;
    std::string error;
    if (!ParseOptions({argv + 1, argv + argc}, options, error)) {
        std::cerr << "boardsim: " << error << "\n";
        return 2;
    }
    if (options.Help) {
        std::cout << HelpText();
        return 0;
    }
    // The board's thread must not take the signals: main waits for them below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // This runs before the board is built or started, so every thread the board creates inherits
    // the blocked mask, and the signals stay pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    TBoardSim board(options.Board);
    std::unique_ptr<std::ofstream> logFile;
    if (options.LogPath == "-") {
        board.SetLogSink([](const std::string& line) { std::cerr << line << "\n"; });
    } else if (!options.LogPath.empty()) {
        logFile = std::make_unique<std::ofstream>(options.LogPath);
        if (!*logFile) {
            std::cerr << "boardsim: cannot write the log file " << options.LogPath << "\n";
            return 1;
        }
        // The lambda captures logFile by reference. logFile lives until main returns, which is
        // after board.Stop().
        board.SetLogSink([&logFile](const std::string& line) { *logFile << line << "\n" << std::flush; });
    }
    if (!board.Start(error)) {
        std::cerr << "boardsim: " << error << "\n";
        return 1;
    }
    std::cout << board.Announcement() << std::endl;
    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives. Which of the two arrived is not used.
    sigwait(&signals, &received);
    board.Stop();
    std::cout << board.Status().Text() << std::endl;
    return 0;
}
