#pragma once

#include <QApplication>
#include <QInputDevice>

#include <iostream>
#include <sstream>
#include <string>

// Widgets need one application object per test program; the first suite that asks makes it.
inline void EnsureTestApplication()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        // Qt's list of input devices is made on first use; a key event made it after the
        // application object, so it went first at exit, before the devices that the
        // application object still held. Made first, it goes last.
        static_cast<void>(QInputDevice::devices());
        static QApplication application(argc, argv);
    }
}

// What the window writes to standard output meanwhile: its status lines, and its messages in
// silent mode.
class TCapturedOutput {
public:
    TCapturedOutput() : previous_(std::cout.rdbuf(captured_.rdbuf())) { }
    ~TCapturedOutput() { std::cout.rdbuf(previous_); }
    TCapturedOutput(const TCapturedOutput&) = delete;
    TCapturedOutput& operator=(const TCapturedOutput&) = delete;
    [[nodiscard]] std::string Text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};
