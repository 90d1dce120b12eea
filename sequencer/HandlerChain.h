#pragma once

#include <memory>
#include <vector>

#include "instructions/GestProg.h"

// The six handlers a script line is offered to, in the order they are offered it: the first
// that takes a key executes it. The first is the synchronisation handler.
[[nodiscard]] std::vector<std::unique_ptr<TGestProg>> MakeHandlerChain(HandlerServices& services);
