#pragma once

#include <chrono>
#include <functional>

// Deadlines of the step machines are taken on the monotonic clock, so they never wrap. Tests
// replace the clock to step through time-outs without waiting for them.
using THandlerClock = std::chrono::steady_clock;
using THandlerNow = std::function<THandlerClock::time_point()>;
