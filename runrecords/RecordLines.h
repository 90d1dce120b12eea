#pragma once

#include <string_view>

// Every status line the record writer gives begins so: a controller that reads the lines after
// a run's result tells them from the cause of that result by it.
inline constexpr std::string_view RunRecordLinePrefix = "Run record ";
