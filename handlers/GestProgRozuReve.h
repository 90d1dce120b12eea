#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handlers/GestProg.h"
#include "handlers/HandlerClock.h"

// The microcontroller's serial boot loader (keys Lm and C).
// Lm plays a prepared command file line by line: a command is answered by a return code line,
// a block of UU-encoded data lines is closed by a checksum line answered OK or RESEND (the block
// is then sent again from its first data line), and data lines get no answer.
// C, Cd, Ce show the boot checksum (record 17 hex) and compare it with the operand.
class TGestProgRozuReve : public TGestProg {
public:
    enum TRozuState : std::uint8_t {
        rsIDLE = 0,
        rsLOAD = 1,              // Lm: reads the command file
        rsNEXT_LINE = 2,         // sends the next line by its kind
        rsCHECKSUM_VERDICT = 3,  // "OK" or "RESEND" line
        rsCOMMAND_RESULT = 4,    // return code line, "0" for success
        rsDATA_PAUSE = 5,        // 1 ms after a data line
        rsBOOT_CHECKSUM = 9,     // C: asks for the boot checksum
        rsCHECKSUM_REPLY = 10,   // record 17 hex with the checksum
        rsRELEASE = 11,
    };

    explicit TGestProgRozuReve(const THandlerServices& services);

    void Reset() override;
    [[nodiscard]] static THandlerKeys Keys();
    [[nodiscard]] static std::string Refusal(const TScriptLine& line);
    TStepOutcome Step() override;
    [[nodiscard]] std::string SendingLine() const override;

    [[nodiscard]] TRozuState State() const { return static_cast<TRozuState>(StepState); }

private:
    void StepIdle();
    void Load();
    void NextLine();
    void ChecksumVerdict();
    void CommandResult();
    void ChecksumReply();
    // The loader's first complete answer line; nothing while it has not come.
    [[nodiscard]] std::optional<std::string> AnswerLine(const char* timeoutMessage);
    void RewindToBlockStart();
    [[nodiscard]] std::string SentLinePlace() const;

    THandlerClock::time_point deadline_{};
    std::string filePath_;
    std::vector<std::string> lines_;
};
