#include "app/CommandLine.h"
#include "app/FormMain.h"
#include "app/TerminationSignal.h"
#include "platform/ProgramFolder.h"
#include "platform/RuntimeFolder.h"
#include "runrecords/RecordWriter.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace {

std::string programName;  // for the messages of the toolkit's start-up, below
std::vector<std::string> startupMessages;

bool DisplayNamed()
{
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// Unattended on a machine without a display: Qt's offscreen platform, unless one was chosen.
void SelectHeadlessPlatform(const std::vector<std::string>& arguments)
{
    const bool silent = std::find(arguments.begin(), arguments.end(), "-s") != arguments.end();
    if (silent && !DisplayNamed() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

// A display that is named but cannot be reached makes the toolkit give up while it starts;
// the operator gets its first complaint and the remedy, and a status instead of an abort.
// Complaints of a start that succeeds are passed on afterwards.
void OnStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        startupMessages.push_back(text.toStdString());
        return;
    }
    const std::string first = startupMessages.empty() ? text.toStdString() : startupMessages.front();
    std::cerr << NoDisplayMessage(programName, first) << std::endl;
    std::_Exit(TMain::ExitBadCommandLine);
}

// Answers --help and --version, and refuses to start a window where none can be shown.
// Returns the exit status when the program should end here.
std::optional<int> AnswerBeforeStart(const std::vector<std::string>& arguments)
{
    switch (FindEarlyRequest(arguments)) {
    case TEarlyRequest::erHelp: std::cout << HelpText(programName); return 0;
    case TEarlyRequest::erVersion: std::cout << programName << " " << UPDATER_VERSION << std::endl; return 0;
    case TEarlyRequest::erNone: break;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && WindowWithoutDisplay(arguments, DisplayNamed())) {
        std::cerr << NoDisplayMessage(programName) << std::endl;
        return TMain::ExitBadCommandLine;
    }
    return std::nullopt;
}

// A record writer's thread still inside a database call that never answered must not meet the
// teardown of Qt and of the database driver: the program then ends at once, its output flushed,
// with the status of its run (the record itself waits in the spool).
int EndWithoutStrays(int status)
{
    if (TRecordWriter::StraysEnded(std::chrono::milliseconds(0))) {
        return status;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char* argv[])
{
    TTerminationSignal::Install();
    const std::string argv0 = argc > 0 ? argv[0] : "updater";
    programName = std::filesystem::path(argv0).stem().string();
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    if (const auto status = AnswerBeforeStart(arguments)) {
        return *status;
    }
    SelectHeadlessPlatform(arguments);
    std::string runtimeError;
    if (EnsureRuntimeFolder(runtimeError).empty()) {
        std::cerr << programName << ": no private runtime folder: " << runtimeError << std::endl;
    }

    // Qt would take arguments such as "-style" for itself; every argument is ours.
    int qtArgc = 1;
    std::string qtArgv0 = argv0;
    char* qtArgv[] = {qtArgv0.data(), nullptr};
    const QtMessageHandler previous = qInstallMessageHandler(OnStartupMessage);
    QApplication application(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    for (const std::string& message : startupMessages) {
        std::cerr << message << std::endl;
    }

    int status = 0;
    {
        TMain mainWindow(arguments, ProgramFolder(argv0), programName);
        if (mainWindow.EndedAtCreation()) {
            return mainWindow.ExitStatus();
        }
        TTerminationSignal termination;
        QObject::connect(&termination, &TTerminationSignal::Received, &mainWindow, &QWidget::close);
        mainWindow.show();
        application.exec();
        status = mainWindow.ExitStatus();
    }
    return EndWithoutStrays(status);
}
