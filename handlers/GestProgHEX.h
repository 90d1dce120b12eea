#pragma once

#include <cstdint>

#include "handlers/LineTransfer.h"

// Th: sends the operand's file, normally an Intel HEX image, to the board's loader a line at a
// time; the board decodes and programs it.
class TGestProgHEX : public TLineTransfer {
public:
    enum THexState : std::uint8_t {
        hsIDLE = 0,
        hsSTART = 1,      // reads the file, sends the start record
        hsSTART_ACK = 2,  // acceptance of the start
        hsPREPARE = 3,
        hsSEND_LINE = 4,
        hsLINE_ACK = 5,  // acceptance of the line; a refusal sends it again
        hsRELEASE = 6,
    };

    explicit TGestProgHEX(const THandlerServices& services);

    [[nodiscard]] static THandlerKeys Keys();
    TStepOutcome Step() override;
    [[nodiscard]] THexState State() const { return static_cast<THexState>(StepState); }

private:
    void Start();
};
