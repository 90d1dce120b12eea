#include "sequencer/MProcessor.h"

#include <algorithm>
#include <filesystem>

#include "platform/ProductPath.h"

namespace {
const std::string MainSection = "MAIN";
// Far deeper than any script nests its calls; a section or file that calls itself without end
// reaches it within a fraction of a second instead of growing until memory runs out.
constexpr std::int32_t MaxCallDepth = 256;
}  // namespace

void TProcessor::Load(const std::string& file, const std::string& section)
{
    stack_.Clear();
    stack_.SetFolderNotification([this](const std::string& folder) { services_.SetScriptFolder(folder); });
    finished_ = false;
    state_ = psFETCH;
    if (!stack_.Push(file, section)) {
        // The file vanished after the sequencer checked it; an empty stack has no line to give.
        services_.LineEnded(TStepOutcome::Ended(TStepEnd::seFALSE, "Unable to load " + file + " !"));
        state_ = psFINISH;
    }
}

void TProcessor::Step()
{
    switch (state_) {
    case psFETCH: Fetch(); break;
    case psEXECUTE: Execute(); break;
    case psENDSECTION: EndSection(); break;
    case psFINISH:
        finished_ = true;
        state_ = psIDLE;
        break;
    case psIDLE: break;
    }
}

void TProcessor::Fetch()
{
    std::string key;
    std::string operand;
    if (!stack_.Next(key, operand)) {
        state_ = psENDSECTION;
        return;
    }
    TScriptLine line = TScriptLine::FromKey(key, operand);
    line.Place = stack_.CurrentFile() + " line " + std::to_string(stack_.CurrentLine());
    services_.LineFetched(line);
    if (line.C1 == ' ')
        return;
    if (line.C1 == 'X') {
        Call(line.C2, operand);
        return;
    }
    const auto owner = std::ranges::find_if(chain_, [&line](const auto& handler) { return handler->Takes(line); });
    if (owner == chain_.end()) {
        services_.LineEnded(TStepOutcome::Ended(TStepEnd::seFALSE, line.InvalidInstruction()));
        state_ = psFINISH;
        return;
    }
    owner_ = owner->get();
    owner_->Accept(line);
    state_ = psEXECUTE;
    // The first step claims the line.
    if (const TStepOutcome outcome = owner_->Step(); !outcome.Running())
        Conclude(outcome);
}

// Xf: section MAIN of a file beside the current script; Xs: a section of the current script,
// unless it names a component the operator did not tick; Xu: MAIN of Rev<n>\script.ini for the
// board revision n. Any other X key is skipped.
void TProcessor::Call(char kind, const std::string& operand)
{
    switch (kind) {
    case 'f': PushOrFinish(ResolveProductPath(operand, CurrentFolder()).string(), MainSection); break;
    case 's':
        if (!services_.IsComponentDeselected(operand))
            PushOrFinish(stack_.CurrentFile(), operand);
        break;
    case 'u': {
        // The revision folder is named with the revision as a signed decimal number.
        const auto revision = static_cast<std::int32_t>(services_.GetRevision());
        const std::string reference = "Rev" + std::to_string(revision) + "\\script.ini";
        PushOrFinish(ResolveProductPath(reference, CurrentFolder()).string(), MainSection);
        break;
    }
    default: break;
    }
}

void TProcessor::PushOrFinish(const std::string& file, const std::string& section)
{
    if (stack_.Depth() >= MaxCallDepth) {
        AbortTooDeep(file, section);
        return;
    }
    if (!stack_.Push(file, section))
        state_ = psFINISH;
}

// Ends the whole script as a fatal failure, as an aborted instruction does.
void TProcessor::AbortTooDeep(const std::string& file, const std::string& section)
{
    services_.LineEnded(TStepOutcome::Ended(TStepEnd::seABORTED,
                                            "Script calls nested deeper than " + std::to_string(MaxCallDepth)
                                                + " levels at section " + section + " of " + file));
    while (stack_.Pop()) { }
    state_ = psFINISH;
}

void TProcessor::Execute()
{
    if (const TStepOutcome outcome = owner_->Step(); !outcome.Running())
        Conclude(outcome);
}

void TProcessor::Conclude(const TStepOutcome& outcome)
{
    owner_ = nullptr;
    services_.LineEnded(outcome);
    if (outcome.End == TStepEnd::seABORTED) {
        while (stack_.Pop()) { }
        state_ = psFINISH;
    } else if (outcome.End == TStepEnd::seSUCCEEDED || services_.IsComponentSelected(stack_.CurrentSection())) {
        // A failure inside a component the operator ticked does not end that component.
        state_ = psFETCH;
    } else {
        state_ = psENDSECTION;
    }
}

void TProcessor::EndSection()
{
    const std::string section = stack_.CurrentSection();
    if (services_.IsComponentListed(section)) {
        // A group heading has no index, and no sound position.
        const std::int32_t index = services_.GetComponentIndex(section);
        if (index >= 0)
            services_.SetComponentPosition(static_cast<std::uint32_t>(index));
    }
    state_ = stack_.Pop() ? psFETCH : psFINISH;
}

std::string TProcessor::CurrentFolder() const
{
    return std::filesystem::path(stack_.CurrentFile()).parent_path().string();
}
