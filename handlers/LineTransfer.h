#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handlers/GestProg.h"
#include "records/HexImageCheck.h"
#include "records/LineTable.h"

// What the file-programming instructions share: the instruction's file is read from the script's
// folder, a start record opens the transfer, then the file goes to the board a line at a time,
// each line acknowledged before the next. Refusals are counted over the whole instruction.
class TLineTransfer : public TGestProg {
public:
    // One more refusal than this stops the transfer.
    static constexpr std::int32_t MaxRefusals = 300;
    static constexpr const char* TooManyRefusals = "Too many transmission errors. Please check your cable.";
    static constexpr const char* InvalidImage = "Invalid image file";

    // Both also forget the file's lines.
    void Fail(const std::string& message) override;
    void Reset() override;
    [[nodiscard]] std::string SendingLine() const override;

protected:
    enum class TProgressMax { pmLAST_INDEX, pmLINE_COUNT };

    TLineTransfer(const THandlerServices& services, THandlerKeys keys, std::uint8_t releaseState);

    // Reads the operand's file, relative to the script's folder; aborts with the load message
    // when it cannot. The refusal count starts again.
    [[nodiscard]] bool LoadFile();
    // LoadFile, then the whole file is checked as an Intel HEX image; a fault aborts with the
    // file, line and reason on a status line of its own.
    [[nodiscard]] bool LoadImage(THexImageRules rules);
    // A record of this type without data; a reply is awaited.
    void SendCommand(std::uint8_t recType);
    // True once the board accepted the last record; a refusal or any other reply aborts.
    [[nodiscard]] bool Accepted();
    // Fails when the file has no lines; otherwise the transfer starts at the first line.
    void PrepareLines(TProgressMax max, std::uint8_t sendState);
    // Sends the current line and moves to waitState; false once every line has gone.
    [[nodiscard]] bool SendLine(std::uint8_t waitState);
    // The board's answer to the current line: accepted, the next line goes; refused, the same
    // line again while refusals remain; an error reply aborts. Other replies are not for the
    // line and leave it waiting. True when a line is to go now: the caller sends it in the same
    // step, since a pass of the sequencer that follows a step that sent nothing first waits for
    // news from the board, and none is coming.
    [[nodiscard]] bool AwaitLine(std::uint8_t sendState);
    // Counts a refusal; false once there were more than MaxRefusals.
    [[nodiscard]] bool CountRefusal();
    // Forgets the file and gives the line back to the processor with the outcome.
    [[nodiscard]] TStepOutcome Release();

    [[nodiscard]] const std::string& FilePath() const { return filePath_; }
    [[nodiscard]] const TLineTable& Lines() const { return lines_; }

private:
    std::string filePath_;
    TLineTable lines_;
    // A line of the file has gone and LineIndex is the one awaiting its answer.
    bool lineSent_ = false;
};
