/*
 * Formats what updaterctl reports about a run, with the updater's text first recoded from
 * Windows-1252 to UTF-8. A TPrinter writes in one of three modes. In JSON mode, each line is one
 * object stamped with seconds since start_. On a terminal, one progress line is redrawn in place
 * and other lines are printed above it. Otherwise it writes plain lines for a pipe or file. JSON
 * mode wins over the terminal, and percent_ keeps both bars' last percentages so the progress line
 * can be redrawn after any other line.
 */
#include "tools/updaterctl/Output.h"

#include <cstdint>
#include <cstdio>

namespace updaterctl {

namespace {

// Windows-1252 places these characters at 80..9F; undefined codes become U+FFFD.
constexpr std::array<char32_t, 32> High1252 = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                               0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c)
{
    // Every value passed here is below 0x10000 (a byte or a table entry), so three bytes at most
    // are needed: 0xE9 gives C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string JsonString(std::string_view ansiText)
{
    std::string out = "\"";
    for (const char c : Utf8FromAnsi(ansiText)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Messages carry CR LF line ends; a terminal wants LF.
std::string PlainText(std::string_view ansiText)
{
    std::string out;
    for (const char c : Utf8FromAnsi(ansiText)) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string Utf8FromAnsi(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only 0x80..0x9F go through the table. Every other byte is taken as the code point of the
        // same number.
        AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? High1252[byte - 0x80] : byte);
    }
    return out;
}

// terminal_ is forced off in JSON mode, so no carriage returns or erase codes mix into the JSON
// lines.
TPrinter::TPrinter(std::ostream& out, bool json, bool terminal) : out_(out), json_(json), terminal_(terminal && !json)
{
}

double TPrinter::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TPrinter::JsonLine(std::string_view kind, const std::string& fields)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", Seconds());
    out_ << "{\"kind\":\"" << kind << "\"" << fields << ",\"time\":" << time << "}" << std::endl;
}

std::string TPrinter::ProgressText() const
{
    return "progress: transfer " + std::to_string(percent_[0]) + "%, components " + std::to_string(percent_[1]) + "%";
}

// "\r" and erase-line: the next text takes the progress line's place.
void TPrinter::PlainLine(const std::string& text)
{
    if (progressShown_) {
        out_ << "\r\033[K";
    }
    out_ << text << "\n";
    // Redrawn without a newline, so it stays the last line and the next Progress or PlainLine
    // overwrites it.
    if (progressShown_) {
        out_ << ProgressText();
    }
    out_ << std::flush;
}

void TPrinter::Progress(int bar, int percent)
{
    // Bar 0 is the transfer; any other bar number counts as components.
    percent_[bar == 0 ? 0 : 1] = percent;
    if (json_) {
        JsonLine("progress", ",\"bar\":" + std::to_string(bar) + ",\"percent\":" + std::to_string(percent));
    } else if (terminal_) {
        out_ << "\r\033[K" << ProgressText() << std::flush;
        progressShown_ = true;
    } else {
        out_ << "progress " << (bar == 0 ? "transfer " : "components ") << percent << "%" << std::endl;
    }
}

void TPrinter::Status(std::string_view ansiText)
{
    if (json_) {
        JsonLine("status", ",\"text\":" + JsonString(ansiText));
    } else {
        PlainLine(PlainText(ansiText));
    }
}

void TPrinter::RunEnded()
{
    if (json_) {
        JsonLine("end", "");
    } else {
        PlainLine("run ended");
    }
}

void TPrinter::Result(const TControllerResult& result)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", result.DurationSeconds);
    if (json_) {
        JsonLine("result",
                 ",\"code\":" + std::to_string(result.Code) + ",\"text\":" + JsonString(result.Text)
                     + ",\"cause\":" + JsonString(result.Cause) + ",\"deviceId\":" + JsonString(result.DeviceId)
                     + ",\"duration\":" + duration);
        return;
    }
    if (progressShown_) {
        out_ << "\n";  // the final positions stay on screen
        progressShown_ = false;
    }
    out_ << "result " << result.Code << ": " << PlainText(result.Text) << "\n";
    if (!result.Cause.empty()) {
        out_ << "cause: " << PlainText(result.Cause) << "\n";
    }
    if (!result.DeviceId.empty()) {
        out_ << "device ID: " << PlainText(result.DeviceId) << "\n";
    }
    // The duration line is printed only for codes up to ccStopped, while the JSON result always
    // carries it.
    if (result.Code <= ccStopped) {
        out_ << "duration: " << duration << " s\n";
    }
    out_ << std::flush;
}

}  // namespace updaterctl
