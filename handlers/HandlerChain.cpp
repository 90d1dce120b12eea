/*
 * Fixes the order in which script lines are offered to handlers, and makes one handler of each
 * kind. Every entry pairs a handler type's static key table and refusal check with a factory. That
 * lets HandlerFor route a line without a run, while MakeHandlerChain builds the live handlers in
 * the same order.
 */
#include "handlers/HandlerChain.h"

#include "handlers/GestProgBootExt.h"
#include "handlers/GestProgHEX.h"
#include "handlers/GestProgInstCourante.h"
#include "handlers/GestProgJTAG.h"
#include "handlers/GestProgRozuReve.h"
#include "handlers/GestSync.h"

namespace {

// THandler needs static Keys and Refusal members and a constructor taking the services; the
// capture-less lambda converts to the Make function pointer.
template <class THandler>
constexpr THandlerEntry Entry(const char* name)
{
    return {name, &THandler::Keys, &THandler::Refusal,
            [](const THandlerServices& services) -> std::unique_ptr<TGestProg> {
                return std::make_unique<THandler>(services);
            }};
}

// The core instructions come last: they take every first character the others leave.
constexpr THandlerEntry Chain[] = {
    Entry<TGestSync>("synchronisation"),
    Entry<TGestProgBootExt>("boot extension"),
    Entry<TGestProgRozuReve>("serial boot loader"),
    Entry<TGestProgHEX>("HEX file"),
    Entry<TGestProgJTAG>("JTAG"),
    Entry<TGestInstCourante>("core instructions"),
};

}  // namespace

std::span<const THandlerEntry> HandlerTable()
{
    return Chain;
}

const THandlerEntry* HandlerFor(const TScriptLine& line)
{
    for (const THandlerEntry& entry : Chain) {
        // The first match wins, so a key taken by an earlier entry never reaches a later one.
        if (FindKey(entry.Keys(), line) != nullptr)
            return &entry;
    }
    return nullptr;
}

std::vector<std::unique_ptr<TGestProg>> MakeHandlerChain(const THandlerServices& services)
{
    std::vector<std::unique_ptr<TGestProg>> chain;
    for (const THandlerEntry& entry : Chain)
        chain.push_back(entry.Make(services));
    return chain;
}
