#pragma once

#include <span>
#include <string>
#include <string_view>

// A script line as the chain sees it: the key's first character and its second (a space when
// there is none or it is a digit), with the whole key and the operand.
struct TScriptLine {
    char C1 = ' ';
    char C2 = ' ';
    std::string Key;
    std::string Operand;
    // Where the line stands: its script file and line number ("Main.ini line 7"); empty when
    // nobody told.
    std::string Place;

    static TScriptLine FromKey(const std::string& key, const std::string& operand);
    // "Invalid instruction (key=operand)" and "Invalid operand (key=operand)".
    [[nodiscard]] std::string InvalidInstruction() const;
    [[nodiscard]] std::string InvalidOperand() const;
};

// One row of a handler's key table: the line's first character and its second (AnyC2: any
// second character, none included), and, for a key the handler takes only with a certain
// operand, the test of that operand.
struct THandlerKey {
    static constexpr char AnyC2 = 0;

    char C1;
    char C2 = AnyC2;
    bool (*OperandFits)(std::string_view operand) = nullptr;

    [[nodiscard]] bool Matches(const TScriptLine& line) const;
};

using THandlerKeys = std::span<const THandlerKey>;

// The first row that matches the line; nullptr when the handler does not take it.
[[nodiscard]] const THandlerKey* FindKey(THandlerKeys keys, const TScriptLine& line);
