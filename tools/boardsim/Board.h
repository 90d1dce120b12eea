#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tools/boardsim/Application.h"
#include "tools/boardsim/BoardConfig.h"
#include "tools/boardsim/BoardIo.h"
#include "tools/boardsim/Faults.h"
#include "tools/boardsim/Loader.h"
#include "tools/boardsim/LpcIsp.h"

namespace boardsim {

struct TBoardStatus {
    std::string Mode;
    std::uint64_t BytesReceived = 0;
    std::uint32_t Records = 0;
    std::uint32_t Refused = 0;
    std::uint32_t Errors = 0;
    std::uint16_t ImageChecksum = 0;  // true sum over the window, whatever type 19 answered
    std::string ImageSha256;          // of the window bytes
    std::uint32_t AppStart = 0;       // the application image: lowest to highest byte written
    std::uint64_t AppLength = 0;
    std::string AppSha256;    // of those bytes, unwritten ones as FF
    std::string FlashSha256;  // of the LPC flash
    std::uint32_t LpcChecksumLines = 0;

    std::string Text() const;
};

// The board without its link: bytes in, replies out. Not thread-safe; TBoardSim serialises it.
class TBoard : private TBoardIo {
public:
    static constexpr std::size_t MaxReceived = 64u << 20;
    static constexpr std::size_t MaxLogLines = 100000;

    explicit TBoard(TBoardConfig config);

    void Feed(const char* bytes, std::size_t count);
    // Replies produced since the last call, in order.
    std::vector<std::string> TakeOutput();
    // True once after the board asked its link to drop the connection.
    bool TakeCloseRequest();

    void SetLogSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    void Note(const std::string& line) { Log(line); }

    TBoardMode Mode() const { return mode_; }
    const std::string& Received() const { return received_; }
    const std::deque<std::string>& LogLines() const { return log_; }
    const TLoader& Loader() const { return loader_; }
    const TLpcIsp& Lpc() const { return lpc_; }
    const TBoardConfig& Config() const { return config_; }
    TBoardStatus Status() const;

private:
    void Send(const std::string& bytes) override;
    void Log(const std::string& line) override;
    void SwitchMode(TBoardMode mode) override;
    void CloseLink() override;

    TBoardConfig config_;
    TFaults faults_;
    TApplication application_;
    TLoader loader_;
    TLpcIsp lpc_;
    TBoardMode mode_ = TBoardMode::bmApplication;

    std::string received_;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t linesReceived_ = 0;
    bool silenced_ = false;
    std::deque<std::string> log_;
    std::vector<std::string> output_;
    bool closeRequested_ = false;
    std::function<void(const std::string&)> sink_;
};

const char* ModeName(TBoardMode mode);

}  // namespace boardsim
