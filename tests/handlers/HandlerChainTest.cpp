#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/HandlerChain.h"

namespace {

// Every key a script may hold, with the operands that decide whether #l is an instruction.
std::vector<TScriptLine> EveryLine()
{
    std::vector<TScriptLine> lines;
    for (int c1 = 1; c1 < 256; ++c1) {
        for (int c2 = 0; c2 < 256; ++c2) {
            std::string key(1, static_cast<char>(c1));
            if (c2 != 0)
                key += static_cast<char>(c2);
            for (const char* operand : {"", "1|2|AB"})
                lines.push_back(TScriptLine::FromKey(key, operand));
        }
    }
    return lines;
}

// The chain offers a line to its handlers in order, so a key two of them took would reach only
// the first: the tables must not overlap.
TEST(HandlerChain, NoKeyIsTakenByTwoHandlers)
{
    for (const TScriptLine& line : EveryLine()) {
        std::vector<std::string> takers;
        for (const THandlerEntry& entry : HandlerTable()) {
            if (FindKey(entry.Keys(), line) != nullptr)
                takers.emplace_back(entry.Name);
        }
        ASSERT_LE(takers.size(), 1u) << line.Key << "=" << line.Operand << " taken by " << takers.front() << " and "
                                     << takers.back();
    }
}

TEST(HandlerChain, TheTableSaysWhoTakesALine)
{
    struct TCase {
        const char* key;
        const char* operand;
        const char* handler;  // nullptr: no handler takes it
    };
    const TCase cases[] = {
        {"%a", "", "synchronisation"},
        {"%q", "", "synchronisation"},  // taken, to be refused
        {"Le", "boot.hex", "boot extension"},
        {"Lm", "isp.txt", "serial boot loader"},
        {"C", "", "serial boot loader"},
        {"Th", "app.hex", "HEX file"},
        {"Tj", "scan.svf", "JTAG"},
        {"#l", "1|2|AB", "core instructions"},
        {"\xA3", "10", "core instructions"},
        {"#l", "1|2", nullptr},
        {"Lq", "", nullptr},
        {"Xf", "other.ini", nullptr},  // the processor's own
        {"Q", "", nullptr},
    };
    for (const TCase& c : cases) {
        const THandlerEntry* entry = HandlerFor(TScriptLine::FromKey(c.key, c.operand));
        if (c.handler == nullptr)
            EXPECT_EQ(entry, nullptr) << c.key;
        else
            EXPECT_STREQ(entry != nullptr ? entry->Name : "", c.handler) << c.key;
    }
}

}  // namespace
