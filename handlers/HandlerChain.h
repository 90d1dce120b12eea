#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "handlers/GestProg.h"
#include "handlers/HandlerKeys.h"

// One handler of the chain: its key table, the refusals it would give without a run, and how
// it is made.
struct THandlerEntry {
    const char* Name;
    THandlerKeys (*Keys)();
    std::string (*Refusal)(const TScriptLine& line);
    std::unique_ptr<TGestProg> (*Make)(const THandlerServices& services);
};

// The handlers a script line is offered to, in the order they are offered it: the first that
// takes a key executes it. The first is the synchronisation handler.
[[nodiscard]] std::span<const THandlerEntry> HandlerTable();

// The handler of the table that takes the line; nullptr when none does.
[[nodiscard]] const THandlerEntry* HandlerFor(const TScriptLine& line);

// One of each handler of the table, in its order.
[[nodiscard]] std::vector<std::unique_ptr<TGestProg>> MakeHandlerChain(const THandlerServices& services);
