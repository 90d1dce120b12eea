#include "instructions/GestProg.h"

#include "link/ComBuffer.h"

TGestProg::TGestProg(HandlerServices& services, std::uint8_t releaseState)
    : services_(services), releaseState_(releaseState)
{
}

void TGestProg::Fail(const std::string& message)
{
    if (HasBuffer())
        Buffer().ClearResponse();
    services_.SetResultMessage(message);
    services_.SetSuccess(false);
    StepState = releaseState_;
}

void TGestProg::Abort(const std::string& message)
{
    TGestProg::Fail(message);
    services_.SetFatal(true);
}

void TGestProg::Succeed()
{
    if (HasBuffer())
        Buffer().ClearResponse();
    services_.SetSuccess(true);
    StepState = releaseState_;
}

void TGestProg::Reset()
{
    RetryCount = 0;
    StepState = 0;
}

bool TGestProg::IsKey(char c1, char c2) const
{
    return services_.GetInstructionChar1() == c1
        && (c2 == 0 || services_.GetInstructionChar2() == c2);
}

void TGestProg::Claim(std::uint8_t next)
{
    services_.SetBusy(true);
    StepState = next;
}

TScriptLine TScriptLine::FromKey(const std::string& key, const std::string& operand)
{
    TScriptLine line;
    line.Key = key;
    line.Operand = operand;
    if (!key.empty())
        line.C1 = key[0];
    if (key.size() >= 2 && (key[1] < '0' || key[1] > '9'))
        line.C2 = key[1];
    return line;
}

std::string TScriptLine::InvalidInstruction() const
{
    return "Invalid instruction (" + Key + "=" + Operand + ")";
}

std::string TScriptLine::InvalidOperand() const
{
    return "Invalid operand (" + Key + "=" + Operand + ")";
}

bool TGestProg::Takes(const TScriptLine&) const
{
    return false;
}

std::string TGestProg::Refusal(const TScriptLine&) const
{
    return {};
}
