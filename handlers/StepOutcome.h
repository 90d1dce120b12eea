#pragma once

#include <cstdint>
#include <string>
#include <utility>

// How a handler's step left its instruction.
enum class TStepEnd : std::uint8_t {
    seRUNNING,    // the instruction goes on at the next step
    seSUCCEEDED,  // the condition is true
    seFALSE,      // the condition is false: the section ends unless the operator ticked it
    seABORTED,    // the run stops after this instruction
};

struct TStepOutcome {
    TStepEnd End = TStepEnd::seRUNNING;
    // The system's message ("Unknown command."); empty when there is none.
    std::string Message;
    // What a layer below knew ("/dev/ttyUSB0: Permission denied", "App.hex:12: ..."), shown on
    // a status line after the message; empty when nothing is known.
    std::string Cause;
    // The link put the cause on a status line when it failed, before the message.
    bool CauseShown = false;

    [[nodiscard]] static TStepOutcome Ended(TStepEnd end, std::string message = {}, std::string cause = {})
    {
        TStepOutcome outcome;
        outcome.End = end;
        outcome.Message = std::move(message);
        outcome.Cause = std::move(cause);
        return outcome;
    }
    [[nodiscard]] bool Running() const { return End == TStepEnd::seRUNNING; }
};
