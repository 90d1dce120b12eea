#include "tests/support/SerialBoard.h"

#include <csignal>
#include <regex>

#include "TestPeer.h"
#include "tools/boardsim/LpcIsp.h"
#include "tools/boardsim/Sha256.h"

TSerialBoard::TSerialBoard(const std::filesystem::path& folder, const std::string& boardsim,
                           const std::vector<std::string>& args)
    : toolEnd_((folder / "tool-end").string())
{
    const std::string boardEnd = (folder / "board-end").string();
    socat_ = std::make_unique<TChild>(std::vector<std::string>{"socat", "-d", "-d", "pty,raw,echo=0,link=" + boardEnd,
                                                               "pty,raw,echo=0,link=" + toolEnd_},
                                      true);
    if (!socat_->WaitForLine("starting data transfer loop"))
        return;
    std::vector<std::string> argv{boardsim, "--serial", boardEnd};
    argv.insert(argv.end(), args.begin(), args.end());
    board_ = std::make_unique<TChild>(argv);
    ready_ = board_->WaitForLine("SERIAL ");
}

TSerialBoard::~TSerialBoard()
{
    board_.reset();
    socat_.reset();
}

std::string TSerialBoard::Output() const
{
    return (board_ ? board_->Output() : std::string()) + (socat_ ? socat_->Output() : std::string());
}

TSerialBoard::TStatus TSerialBoard::Stop()
{
    TStatus status;
    if (!board_)
        return status;
    board_->Signal(SIGTERM);
    if (!board_->WaitForLine("STATUS "))
        return status;
    const std::string& output = board_->Output();
    status.Line = output.substr(output.rfind("STATUS "));
    std::smatch match;
    if (std::regex_search(status.Line, match, std::regex("flash-sha256=([0-9a-f]+)")))
        status.FlashSha256 = match[1];
    if (std::regex_search(status.Line, match, std::regex("lpc-blocks=([0-9]+)")))
        status.LpcBlocks = static_cast<std::uint32_t>(std::stoul(match[1]));
    return status;
}

std::string Lpc2148FlashSha256(const std::vector<std::uint8_t>& image)
{
    std::vector<std::uint8_t> flash(boardsim::TLpcIsp::FlashSize, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    return boardsim::Sha256Hex(flash);
}
