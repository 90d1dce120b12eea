#pragma once

#include <cstdint>
#include <string>

#include "handlers/GestProg.h"
#include "instructions/Stack.h"

// Walks a script: fetches its lines through the call stack, runs the X calls itself, offers
// every other line to the handler chain and, from the outcome, goes on, leaves the section or
// leaves the whole script. One state per Step; it never blocks.
class TProcessor : public TGestProg {
public:
    enum TProcessorState : std::uint8_t {
        psIDLE = 0,
        psFETCH = 1,
        psEXECUTE = 2,  // a handler owns the line; waiting for it to release it
        psENDSECTION = 3,
        psFINISH = 4,
    };

    explicit TProcessor(HandlerServices& services) : TGestProg(services, {}) { }

    // Starts the script at `section` of `file`. A file that cannot be opened ends the script at
    // the next step with "Unable to load %s !".
    void Load(const std::string& file, const std::string& section);
    void Step() override;
    [[nodiscard]] bool Finished() const { return finished_; }
    [[nodiscard]] TProcessorState State() const { return state_; }

private:
    void Fetch();
    void Call(char kind, const std::string& operand);
    void PushOrFinish(const std::string& file, const std::string& section);
    void AbortTooDeep(const std::string& file, const std::string& section);
    void Execute();
    void EndSection();
    [[nodiscard]] std::string CurrentFolder() const;

    TStack stack_;
    TProcessorState state_ = psIDLE;
    bool finished_ = true;
};
