#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TChild;

// A boardsim process on one end of a socat pty pair; the program under test opens the other
// end as its serial port, as it would open a board's UART.
class TSerialBoard {
public:
    struct TStatus {
        std::string Line;  // the board's STATUS line; empty if it did not come
        std::string FlashSha256;
        std::uint32_t LpcBlocks = 0;
    };

    // Starts socat with its two ends in `folder`, then the program with `args` on the board's
    // end. Ready() tells whether both came up.
    TSerialBoard(const std::filesystem::path& folder, const std::string& boardsim,
                 const std::vector<std::string>& args);
    ~TSerialBoard();
    TSerialBoard(const TSerialBoard&) = delete;
    TSerialBoard& operator=(const TSerialBoard&) = delete;

    [[nodiscard]] bool Ready() const { return ready_; }
    [[nodiscard]] const std::string& ToolEnd() const { return toolEnd_; }
    // What the board and socat printed, for a failure message.
    [[nodiscard]] std::string Output() const;
    // Stops the board and reads its status line.
    TStatus Stop();

private:
    std::string toolEnd_;
    std::unique_ptr<TChild> socat_;
    std::unique_ptr<TChild> board_;
    bool ready_ = false;
};

// The SHA-256, as boardsim reports it, of the flash of its LPC2148 holding `image` at address 0.
std::string Lpc2148FlashSha256(const std::vector<std::uint8_t>& image);
