#pragma once

#include "remote/ControllerSession.h"

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace updaterctl {

// Windows-1252 bytes, as the updater sends them, in UTF-8.
[[nodiscard]] std::string Utf8FromAnsi(std::string_view text);

// What updaterctl prints on standard output: plain lines, or one JSON object per line. On a
// terminal the plain progress is one line at the bottom, redrawn in place.
class TPrinter : public TControllerEvents {
public:
    TPrinter(std::ostream& out, bool json, bool terminal = false);

    void Progress(int bar, int percent) override;
    void Status(std::string_view ansiText) override;
    void RunEnded() override;
    void Result(const TControllerResult& result);

private:
    void JsonLine(std::string_view kind, const std::string& fields);
    // A line of its own, above the progress line on a terminal.
    void PlainLine(const std::string& text);
    [[nodiscard]] std::string ProgressText() const;
    [[nodiscard]] double Seconds() const;

    std::ostream& out_;
    bool json_;
    bool terminal_;
    bool progressShown_ = false;  // the terminal's last line is the progress line
    std::array<int, 2> percent_{0, 0};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace updaterctl
