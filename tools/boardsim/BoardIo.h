#pragma once

#include <string>

namespace boardsim {

enum class TBoardMode { bmApplication, bmLoader, bmLpc };

// What a protocol part of the board may do: answer, note something, change what runs.
class TBoardIo {
public:
    virtual ~TBoardIo() = default;
    virtual void Send(const std::string& bytes) = 0;
    virtual void Log(const std::string& line) = 0;
    virtual void SwitchMode(TBoardMode mode) = 0;
    virtual void CloseLink() = 0;
};

}  // namespace boardsim
