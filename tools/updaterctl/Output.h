#pragma once

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace updaterctl {

// Windows-1252 bytes, as the updater sends them, in UTF-8.
[[nodiscard]] std::string Utf8FromAnsi(std::string_view text);

// What updaterctl prints on standard output: plain lines, or one JSON object per line.
class TPrinter {
public:
    TPrinter(std::ostream& out, bool json);

    // Only a position that differs from the last one printed for that bar.
    void Progress(int bar, int percent);
    void Status(std::string_view ansiText);
    void End();
    void Result(int code, std::string_view text);

private:
    void JsonLine(std::string_view kind, const std::string& fields);
    [[nodiscard]] double Seconds() const;

    std::ostream& out_;
    bool json_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::array<int, 2> shown_{-1, -1};
};

}  // namespace updaterctl
