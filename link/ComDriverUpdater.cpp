#include "link/ComDriverUpdater.h"

#include <array>

namespace {

const std::array<TVarDescriptor, 2> kVariables{{
    {"DEV", 1, -1, 0, 255, 59, "?", "DEV"},
    {"UPDATER", 1, -1, 0, 255, 0, "yU", "yU"},
}};

}  // namespace

TComDriverUpdater::TComDriverUpdater(TUiDispatcher& dispatcher, QObject* parent) : TComDriver(dispatcher, parent)
{
    std::vector<std::unique_ptr<TVariable>> variables;
    for (const TVarDescriptor& descriptor : kVariables)
        variables.push_back(std::make_unique<TVariable>(descriptor));
    for (auto& variable : variables)
        if (variable->IndexRef() >= 0 && static_cast<std::size_t>(variable->IndexRef()) < variables.size())
            variable->LinkIndex(*variables[static_cast<std::size_t>(variable->IndexRef())]);
    SetVariables(std::move(variables));
}

// "DEV" is cleared first, so only an answer to this query makes the board present.
void TComDriverUpdater::RequestPresence()
{
    StoreVariable(kDeviceVariable, 0);
    SendRequest(kDeviceVariable);
}

bool TComDriverUpdater::IsPresent() const
{
    return ReadVariable(kDeviceVariable) != 0;
}
