/*
 * Reads the board's normal-mode link one byte at a time, collecting digits until a '?' or a 'y'
 * followed by 'U' ends the token. '?' answers DEV with the configured device type. 'yU' stores the
 * number read, if any, answers it, and on 254 switches the board to its loader. Any fault logs a
 * reason and resets the token without an answer.
 */
#include "tools/boardsim/Application.h"

#include "tools/boardsim/Codec.h"

namespace boardsim {

TApplication::TApplication(const TBoardConfig& config, TBoardIo& io) : config_(config), io_(io) { }

void TApplication::Reset()
{
    digits_.clear();
    sawY_ = false;
    overflow_ = false;
}

void TApplication::Discard(const std::string& why)
{
    io_.Log("application: " + why);
    Reset();
}

void TApplication::AnswerUpdater()
{
    if (overflow_) {
        Discard("number too long");
        return;
    }
    if (!digits_.empty()) {
        // At most MaxDigits (5) digits get this far, so stoul cannot overflow; 99999 still fails
        // the 16-bit check below.
        const unsigned long value = std::stoul(digits_);
        if (value > 0xFFFF) {
            Discard("value " + digits_ + " does not fit 16 bits");
            return;
        }
        updater_ = static_cast<std::uint16_t>(value);
    }
    Reset();
    io_.Send("yU" + std::to_string(updater_) + "\r\n");
    if (updater_ == 254) {
        io_.Log("application: starting the loader");
        io_.SwitchMode(TBoardMode::bmLoader);
    }
}

void TApplication::Feed(char c)
{
    if (config_.Silent)
        return;  // no application runs
    if (sawY_) {
        if (c == 'U') {
            AnswerUpdater();
            return;
        }
        // After the discard, the same byte is read as the start of a new token.
        Discard("'y' not followed by 'U'");
    }
    if (c >= '0' && c <= '9') {
        if (digits_.size() >= MaxDigits)
            overflow_ = true;
        else
            digits_ += c;
    } else if (c == '?') {
        if (overflow_) {
            Discard("number too long");
            return;
        }
        if (!digits_.empty())
            io_.Log("application: ignored a write of " + digits_ + " to DEV");
        Reset();
        io_.Send("DEV" + std::to_string(config_.DeviceType) + "\r\n");
    } else if (c == 'y') {
        sawY_ = true;
    } else if (c != '\r' && c != '\n') {
        Discard("ignored byte " + Printable(std::string(1, c)));
    }
}

}  // namespace boardsim
