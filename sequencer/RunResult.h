#pragma once

#include <string>

// How a run stands or ended, in one value: the system's message ("Unknown command.") and the
// cause a layer below knew ("/dev/ttyUSB0: Permission denied"), empty when none is known. The
// status lines, the end-of-run box and the controller all take it from here.
struct TRunResult {
    std::string Message;
    std::string Cause;
};
