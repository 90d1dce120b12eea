#pragma once

#include <iosfwd>
#include <string>

// "Current file [####....]  50%  Components [##......]  25%": the two bars of a run as text.
[[nodiscard]] std::string ProgressLineText(int transferPercent, int componentPercent);

// The two bars of an unattended run as one line of a terminal, redrawn in place. Nothing is
// written unless the stream is a terminal: a log file would fill with redrawn lines.
class TTerminalProgress {
public:
    explicit TTerminalProgress(std::ostream& out) : out_(out) { }
    TTerminalProgress(const TTerminalProgress&) = delete;
    TTerminalProgress& operator=(const TTerminalProgress&) = delete;

    void SetTerminal(bool terminal) { terminal_ = terminal; }
    // Redraws the line when a bar moved, or when it was cleared.
    void Show(int transferPercent, int componentPercent);
    // Erases the line, so that other output to the same terminal starts on a clean line.
    void Clear();

private:
    std::ostream& out_;
    bool terminal_ = false;
    bool shown_ = false;
    int transfer_ = -1;
    int component_ = -1;
};
