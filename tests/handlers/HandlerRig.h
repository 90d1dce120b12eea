#pragma once

// A bench for one handler of the chain, without threads: plain services, the real response
// buffer on a scripted link, and a clock that moves 1 ms at every step. A line runs as the
// processor runs it: offered once, then stepped until the handler gives it back.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "handlers/GestProg.h"
#include "handlers/HandlerClock.h"
#include "link/ComBuffer.h"
#include "link/ComLink.h"

// The board end of the link. Boot mode: `Answer` maps what the handler wrote to what the board
// sends back (nothing when it has no entry); the answer arrives before the next step. Normal
// mode: an application that answers the device-type query and echoes the updater variable.
class TScriptedLink : public TComLink {
public:
    std::function<std::string(const std::string& written)> Answer;
    bool ApplicationRuns = false;
    std::uint16_t ApplicationDeviceType = 7;
    // The application echoes a write of the updater variable only up to this value.
    std::uint16_t ApplicationEchoesUpTo = 0xFFFF;

    std::string Written;
    std::vector<std::string> Writes;
    std::vector<std::pair<std::size_t, std::uint16_t>> VariableWrites;
    bool Dtr = false;
    bool Rts = false;
    std::map<std::string, bool> InputLines;

    // Hands what the board sent to the response buffer, as the driver's receive path does.
    void Deliver()
    {
        std::string arriving;
        for (auto& [index, value] : pendingVariables_)
            variables_[index] = value;
        pendingVariables_.clear();
        if (pending_.empty())
            return;
        received_ += std::exchange(pending_, {});
        if (onReceive_)
            onReceive_();
    }
    void Inject(const std::string& text) { pending_ += text; }
    // What the board sent reaches the handler when it asks the link to catch up, as the
    // driver's catch-up does.
    void CatchUp() override { Deliver(); }
    // A receiving thread that the machine lets run only after the handler's look: what the
    // board sent before a step reaches the handler after it, unless the handler asks the link
    // to catch up.
    bool LateReceiver = false;

    void SetComPort(const std::string&) override { }
    void SetBaudRate(std::uint32_t) override { }
    void SetConType(TConnectionType) override { }
    void SetBootMode(bool boot) override { boot_ = boot; }
    void SetLocalIPPort(std::int32_t) override { }
    void SetRemoteIPPort(std::int32_t) override { }
    void SetRemoteIPAddress(const std::string&) override { }
    [[nodiscard]] TConnectionType ConType() const override { return ctRS232; }
    [[nodiscard]] TLinkOpen Open() override { return {.IsOpen = true, .Cause = {}}; }
    void Close() override { }
    [[nodiscard]] bool IsOpen() override { return true; }
    void WriteRaw(const std::string& text) override
    {
        if (!boot_)
            return;
        Written += text;
        Writes.push_back(text);
        if (Answer)
            pending_ += Answer(text);
    }
    std::string TakeReceived() override { return std::exchange(received_, {}); }
    void SetOnReceive(std::function<void()> handler) override { onReceive_ = std::move(handler); }
    void WriteVariable(std::size_t index, std::uint16_t value) override
    {
        VariableWrites.emplace_back(index, value);
        if (!boot_ && ApplicationRuns && value <= ApplicationEchoesUpTo)
            pendingVariables_[index] = value;
    }
    [[nodiscard]] std::uint16_t ReadVariable(std::size_t index) const override
    {
        const auto it = variables_.find(index);
        return it == variables_.end() ? 0 : it->second;
    }
    void RequestPresence() override
    {
        variables_[0] = 0;
        if (!boot_ && ApplicationRuns)
            pendingVariables_[0] = ApplicationDeviceType;
    }
    [[nodiscard]] bool IsPresent() const override { return ReadVariable(0) != 0; }
    void SetDTR(bool on) override { Dtr = on; }
    void SetRTS(bool on) override { Rts = on; }
    [[nodiscard]] bool GetCTS() override { return InputLines["CTS"]; }
    [[nodiscard]] bool GetDSR() override { return InputLines["DSR"]; }
    [[nodiscard]] bool GetRI() override { return InputLines["RI"]; }
    [[nodiscard]] bool GetDCD() override { return InputLines["DCD"]; }

private:
    bool boot_ = false;
    std::string pending_;
    std::string received_;
    std::map<std::size_t, std::uint16_t> variables_;
    std::map<std::size_t, std::uint16_t> pendingVariables_;
    std::function<void()> onReceive_;
};

// The sequencer's services as plain fields.
class TPlainServices : public IHandlerLink, public IHandlerProgress, public IRunData, public IHandlerOperator {
public:
    std::vector<std::string> Lines;
    std::string ScriptFolder;
    std::uint16_t DeviceType = 0;
    bool Synchronized = false;
    std::string DeviceID;
    std::uint32_t Revision = 0;
    std::uint16_t IDNumber = 0;
    bool UpdateAllowed = false;
    std::uint16_t Flags = 0;
    std::uint16_t ProductVersion = 0x0105;
    std::set<std::uint16_t> Machines{7, 8};
    std::map<std::string, std::uint16_t> ListedIDs;  // identifier -> number, all flagged
    std::uint16_t DeviceTypeChoice = 8;
    bool LinkOpens = true;
    std::string LinkCause;  // why the link stays shut when it does not open
    int HandshakeRetries = 0;
    std::vector<std::pair<bool, bool>> Reopens;  // (boot, slow)
    std::function<void(bool boot)> OnReopen;
    // Every value set on the transfer's bar.
    std::vector<std::uint32_t> ProgressPositions;
    std::vector<std::uint32_t> ProgressMaxima;

    [[nodiscard]] THandlerServices Roles() { return {*this, *this, *this, *this}; }

    void SetTransferPosition(std::uint32_t value) override { ProgressPositions.push_back(value); }
    void SetTransferMax(std::uint32_t value) override { ProgressMaxima.push_back(value); }
    void FileOpened(const std::string&) override { }
    void Log(const std::string& text) override { Lines.push_back(text); }
    [[nodiscard]] std::string GetScriptFolder() const override { return ScriptFolder; }
    [[nodiscard]] std::uint16_t GetDeviceType() const override { return DeviceType; }
    void SetDeviceType(std::uint16_t value) override
    {
        if (value != DeviceType)
            Log("Device : " + std::string(Machines.contains(value) ? "Known" : "Unknown") + " (" + std::to_string(value)
                + ")");
        DeviceType = value;
    }
    void SetSynchronized(bool value) override { Synchronized = value; }
    void SetDeviceID(const std::string& id) override { DeviceID = id; }
    void SetRevision(std::uint32_t value) override { Revision = value; }
    void LookupIDNumber() override
    {
        const auto it = ListedIDs.find(DeviceID);
        IDNumber = it == ListedIDs.end() ? 0 : it->second;
    }
    [[nodiscard]] std::uint16_t GetIDNumber() const override { return IDNumber; }
    void SetUpdateAllowed(bool value) override { UpdateAllowed = value; }
    [[nodiscard]] bool GetUpdateAllowed() const override { return UpdateAllowed; }
    [[nodiscard]] bool IsDeviceIDKnown() const override { return ListedIDs.contains(DeviceID); }
    [[nodiscard]] bool IsDeviceTypeKnown() const override { return Machines.contains(DeviceType); }
    void SetFlags(std::uint16_t mask) override { Flags = static_cast<std::uint16_t>(Flags | mask); }
    void ClearFlags(std::uint16_t mask) override { Flags = static_cast<std::uint16_t>(Flags & ~mask); }
    [[nodiscard]] std::uint16_t GetFlags() const override { return Flags; }
    [[nodiscard]] std::uint16_t GetProductVersion() const override { return ProductVersion; }
    std::uint16_t SelectDeviceType() override
    {
        SetDeviceType(DeviceTypeChoice);
        return DeviceType;
    }
    void HandshakeRetried() override { ++HandshakeRetries; }
    TLinkOpen ReopenLink(bool boot, bool slow) override
    {
        Reopens.emplace_back(boot, slow);
        if (OnReopen)
            OnReopen(boot);
        return {.IsOpen = LinkOpens, .Cause = LinkOpens ? std::string() : LinkCause};
    }
};

struct TLineOutcome {
    bool Claimed = false;
    bool Released = false;  // false when the step limit was reached first
    bool Success = false;
    bool Fatal = false;
    std::string Message;
    std::string Cause;
    int Steps = 0;
};

template <typename THandler>
class THandlerRig {
public:
    THandlerRig()
    {
        auto link = std::make_unique<TScriptedLink>();
        Link = link.get();
        Buffer = std::make_unique<TCombuffer>(std::move(link));
        Services.OnReopen = [this](bool boot) { Link->SetBootMode(boot); };
        Handler = std::make_unique<THandler>(Services.Roles());
        Handler->SetResponseBuffer(*Buffer);
        if constexpr (requires(THandler & handler) { handler.SetClock(THandlerNow{}); })
            Handler->SetClock([this] { return Now; });
        Link->SetBootMode(true);
    }

    // Hands the line over as the processor does when the handler takes it, then steps until
    // the handler gives it back or `maxSteps` have run; `afterStep` runs after every step and
    // may stop the line early by returning false.
    TLineOutcome Run(const std::string& key, const std::string& operand, int maxSteps = 10000,
                     const std::function<bool()>& afterStep = nullptr)
    {
        TLineOutcome outcome;
        if (!Offer(key, operand))
            return outcome;
        StepOnce();
        outcome.Claimed = true;
        while (Busy && outcome.Steps < maxSteps) {
            StepOnce();
            ++outcome.Steps;
            if (afterStep && !afterStep())
                break;
        }
        outcome.Released = !Busy;
        outcome.Success = Success;
        outcome.Fatal = Fatal;
        outcome.Message = ResultMessage;
        outcome.Cause = Cause;
        return outcome;
    }

    // The line goes to the handler when its key table takes it; false when it does not.
    bool Offer(const std::string& key, const std::string& operand)
    {
        Success = false;
        Fatal = false;
        ResultMessage.clear();
        Cause.clear();
        const TScriptLine line = TScriptLine::FromKey(key, operand);
        if (!Handler->Takes(line))
            return false;
        Handler->Accept(line);
        Busy = true;
        return true;
    }

    // One step; once the handler ends the line, its outcome goes where the sequencer puts it:
    // the flags below, and the message and the cause on the status lines.
    void StepOnce()
    {
        Now += std::chrono::milliseconds(1);
        if (!Link->LateReceiver)
            Link->Deliver();
        const TStepOutcome outcome = Handler->Step();
        if (Link->LateReceiver)
            Link->Deliver();
        if (outcome.Running())
            return;
        Busy = false;
        Success = outcome.End == TStepEnd::seSUCCEEDED;
        Fatal = outcome.End == TStepEnd::seABORTED;
        ResultMessage = outcome.Message;
        Cause = outcome.Cause;
        if (!outcome.Message.empty())
            Services.Log(outcome.Message);
        if (!outcome.Cause.empty() && !outcome.CauseShown)
            Services.Log(outcome.Cause);
    }

    TPlainServices Services;
    TScriptedLink* Link = nullptr;
    std::unique_ptr<TCombuffer> Buffer;
    std::unique_ptr<THandler> Handler;
    THandlerClock::time_point Now{};
    // How the last line stands: still in the handler's hands, or how it ended.
    bool Busy = false;
    bool Success = false;
    bool Fatal = false;
    std::string ResultMessage;
    std::string Cause;
};

// Answers each whole write found in the table; anything else stays unanswered.
inline std::function<std::string(const std::string&)> Replies(std::map<std::string, std::string> table)
{
    return [table = std::move(table)](const std::string& written) {
        const auto it = table.find(written);
        return it == table.end() ? std::string() : it->second;
    };
}
