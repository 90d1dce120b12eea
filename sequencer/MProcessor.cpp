#include "sequencer/MProcessor.h"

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
    stack_.SetFolderNotification([this](const std::string& folder) { Services().SetScriptFolder(folder); });
    finished_ = false;
    state_ = psFETCH;
    if (!stack_.Push(file, section)) {
        // The file vanished after the sequencer checked it; an empty stack has no line to give.
        Services().SetSuccess(false);
        Services().SetResultMessage("Unable to load " + file + " !");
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
    HandlerServices& services = Services();
    services.SetCurrentInstruction(key, operand);
    services.SetInstructionPlace(stack_.CurrentFile() + " line " + std::to_string(stack_.CurrentLine()));
    services.SetSuccess(false);
    services.SetFatal(false);
    services.SetResultMessage("");

    const char first = services.GetInstructionChar1();
    if (first == ' ')
        return;
    if (first == 'X') {
        Call(services.GetInstructionChar2(), operand);
        return;
    }
    services.StepHandlers();
    if (services.GetBusy()) {
        state_ = psEXECUTE;
        return;
    }
    services.SetResultMessage("Invalid instruction (" + key + "=" + operand + ")");
    state_ = psFINISH;
}

// Xf: section MAIN of a file beside the current script; Xs: a section of the current script,
// unless it names a component the operator did not tick; Xu: MAIN of Rev<n>\script.ini for the
// board revision n. Any other X key is skipped.
void TProcessor::Call(char kind, const std::string& operand)
{
    switch (kind) {
    case 'f': PushOrFinish(ResolveProductPath(operand, CurrentFolder()).string(), MainSection); break;
    case 's':
        if (!Services().IsComponentDeselected(operand))
            PushOrFinish(stack_.CurrentFile(), operand);
        break;
    case 'u': {
        // The revision folder is named with the revision as a signed decimal number.
        const auto revision = static_cast<std::int32_t>(Services().GetRevision());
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
    HandlerServices& services = Services();
    services.SetSuccess(false);
    services.SetFatal(true);
    services.SetResultMessage("Script calls nested deeper than " + std::to_string(MaxCallDepth) + " levels at section "
                              + section + " of " + file);
    while (stack_.Pop()) { }
    state_ = psFINISH;
}

void TProcessor::Execute()
{
    HandlerServices& services = Services();
    services.StepHandlers();
    if (services.GetBusy())
        return;
    if (services.GetFatal()) {
        while (stack_.Pop()) { }
        state_ = psFINISH;
    } else if (services.GetSuccess() || services.IsComponentSelected(stack_.CurrentSection())) {
        // A failure inside a component the operator ticked does not end that component.
        state_ = psFETCH;
    } else {
        state_ = psENDSECTION;
    }
}

void TProcessor::EndSection()
{
    HandlerServices& services = Services();
    const std::string section = stack_.CurrentSection();
    if (services.IsComponentListed(section)) {
        // A group heading has no index, and no sound position.
        const std::int32_t index = services.GetComponentIndex(section);
        if (index >= 0)
            services.SetProgressPosition(1, static_cast<std::uint32_t>(index));
    }
    state_ = stack_.Pop() ? psFETCH : psFINISH;
}

std::string TProcessor::CurrentFolder() const
{
    return std::filesystem::path(stack_.CurrentFile()).parent_path().string();
}
