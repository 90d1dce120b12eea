#pragma once

#include <cstdint>
#include <string>

#include "tools/boardsim/BoardConfig.h"
#include "tools/boardsim/BoardIo.h"

namespace boardsim {

// The board's application firmware as the link's normal mode sees it:
// "?" -> "DEV<type>" CR LF; "<n>yU" -> "yU<n>" CR LF; after answering 254 the board starts
// its own loader. A number in front of "?" would write the device type; the application
// ignores such writes. Any other byte ends the token being read.
class TApplication {
public:
    TApplication(const TBoardConfig& config, TBoardIo& io);

    void Reset();
    void Feed(char c);

private:
    static constexpr std::size_t MaxDigits = 5;

    void AnswerUpdater();
    void Discard(const std::string& why);

    const TBoardConfig& config_;
    TBoardIo& io_;
    std::string digits_;
    bool sawY_ = false;
    bool overflow_ = false;  // the number being read is too long: the token gets no answer
    std::uint16_t updater_ = 0;
};

}  // namespace boardsim
