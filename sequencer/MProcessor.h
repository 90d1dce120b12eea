#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handlers/HandlerChain.h"
#include "instructions/Stack.h"

// What the processor asks of the sequencer.
class IScriptServices {
public:
    virtual ~IScriptServices() = default;
    // A line was fetched: until it ends, the run's result is a false condition without a message.
    virtual void LineFetched(const TScriptLine& line) = 0;
    // The line, or the script itself, ended this way.
    virtual void LineEnded(const TStepOutcome& outcome) = 0;
    virtual void SetScriptFolder(const std::string& folder) = 0;
    [[nodiscard]] virtual std::uint32_t GetRevision() const = 0;
    [[nodiscard]] virtual bool IsComponentSelected(const std::string& name) const = 0;
    [[nodiscard]] virtual bool IsComponentDeselected(const std::string& name) const = 0;
    [[nodiscard]] virtual bool IsComponentListed(const std::string& name) const = 0;
    // -1 when the name is absent or is a group heading.
    [[nodiscard]] virtual std::int32_t GetComponentIndex(const std::string& name) const = 0;
    // The components' progress bar.
    virtual void SetComponentPosition(std::uint32_t index) = 0;
};

// Walks a script: fetches its lines through the call stack, runs the X calls itself, hands every
// other line to the first handler of the chain that takes it and, from the outcome of its
// steps, goes on, leaves the section or leaves the whole script. One state per Step; it never
// blocks.
class TProcessor {
public:
    enum TProcessorState : std::uint8_t {
        psIDLE = 0,
        psFETCH = 1,
        psEXECUTE = 2,  // a handler owns the line; stepped until it ends it
        psENDSECTION = 3,
        psFINISH = 4,
    };

    // The chain belongs to the caller and outlives the processor.
    TProcessor(IScriptServices& services, const std::vector<std::unique_ptr<TGestProg>>& chain)
        : services_(services), chain_(chain)
    {
    }

    // Starts the script at `section` of `file`. A file that cannot be opened ends the script at
    // the next step with "Unable to load %s !".
    void Load(const std::string& file, const std::string& section);
    void Step();
    [[nodiscard]] bool Finished() const { return finished_; }
    [[nodiscard]] TProcessorState State() const { return state_; }

private:
    void Fetch();
    void Call(char kind, const std::string& operand);
    void PushOrFinish(const std::string& file, const std::string& section);
    void AbortTooDeep(const std::string& file, const std::string& section);
    void Execute();
    void Conclude(const TStepOutcome& outcome);
    void EndSection();
    [[nodiscard]] std::string CurrentFolder() const;

    IScriptServices& services_;
    const std::vector<std::unique_ptr<TGestProg>>& chain_;
    TGestProg* owner_ = nullptr;
    TStack stack_;
    TProcessorState state_ = psIDLE;
    bool finished_ = true;
};
