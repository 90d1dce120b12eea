#include "app/TerminalProgress.h"

#include <algorithm>
#include <ostream>

namespace {

constexpr int BarWidth = 16;

std::string Bar(const char* name, int percent)
{
    const int clamped = std::clamp(percent, 0, 100);
    const int filled = clamped * BarWidth / 100;
    std::string text = std::string(name) + " [" + std::string(static_cast<std::size_t>(filled), '#')
        + std::string(static_cast<std::size_t>(BarWidth - filled), '.') + "] ";
    const std::string number = std::to_string(clamped);
    return text + std::string(3 - number.size(), ' ') + number + "%";
}

}  // namespace

std::string ProgressLineText(int transferPercent, int componentPercent)
{
    return Bar("Current file", transferPercent) + "  " + Bar("Components", componentPercent);
}

void TTerminalProgress::Show(int transferPercent, int componentPercent)
{
    if (!terminal_ || (shown_ && transferPercent == transfer_ && componentPercent == component_)) {
        return;
    }
    transfer_ = transferPercent;
    component_ = componentPercent;
    shown_ = true;
    out_ << '\r' << ProgressLineText(transferPercent, componentPercent) << std::flush;
}

void TTerminalProgress::Clear()
{
    if (!shown_) {
        return;
    }
    shown_ = false;
    // Back to the line's start, and erase to its end.
    out_ << "\r\x1b[K" << std::flush;
}
