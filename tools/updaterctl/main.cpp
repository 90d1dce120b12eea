// updaterctl: drives one updater through its remote-control channel (see --help).

#include "tools/updaterctl/Options.h"
#include "tools/updaterctl/Output.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>
#include "tools/ProgramVersion.h"

namespace {

// Kept apart from the codes the session returns.
constexpr int ExitBadCommandLine = 5;

std::atomic<bool> interrupted{false};
// A signal handler may only touch lock-free atomics, so this is checked at compile time.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int /*signal*/)
{
    interrupted = true;
}

void InstallStopSignals()
{
    // Zero-initialised, so no flags such as SA_RESTART are set.
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (AnswerVersion(argc, argv, "updaterctl"))
        return 0;
    // Skips the program name; with argc 0 the list is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    updaterctl::TOptions options;
    std::string error;
    if (!updaterctl::ParseOptions(arguments, options, error)) {
        std::cerr << "updaterctl: " << error << std::endl;
        return ExitBadCommandLine;
    }
    if (options.Help) {
        std::cout << updaterctl::HelpText();
        return 0;
    }
    InstallStopSignals();
    // Progress is redrawn in place only when standard output is a terminal.
    updaterctl::TPrinter printer(std::cout, options.Json, ::isatty(STDOUT_FILENO) == 1);
    TControllerSession session(options.Session, printer, interrupted);
    const TControllerResult& result = session.Run();
    printer.Result(result);
    // In JSON mode the result goes only to standard output; plain mode also repeats a failure on
    // standard error.
    if (!options.Json && result.Code != ccCompleted) {
        std::cerr << "updaterctl: " << result.Text << std::endl;
    }
    return result.Code;
}
