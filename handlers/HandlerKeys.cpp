/*
 * Splits a script key into the characters handlers match on, and tests a line against a handler's
 * key table row by row, in table order.
 */
#include "handlers/HandlerKeys.h"

#include <algorithm>

TScriptLine TScriptLine::FromKey(const std::string& key, const std::string& operand)
{
    TScriptLine line;
    line.Key = key;
    line.Operand = operand;
    if (!key.empty())
        line.C1 = key[0];
    // A digit as second character counts as none: key "%1" gives C1 '%' and C2 ' ', so it matches
    // like "%".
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

bool THandlerKey::Matches(const TScriptLine& line) const
{
    return line.C1 == C1 && (C2 == AnyC2 || line.C2 == C2) && (OperandFits == nullptr || OperandFits(line.Operand));
}

const THandlerKey* FindKey(THandlerKeys keys, const TScriptLine& line)
{
    const auto row = std::ranges::find_if(keys, [&line](const THandlerKey& key) { return key.Matches(line); });
    return row == keys.end() ? nullptr : &*row;
}
