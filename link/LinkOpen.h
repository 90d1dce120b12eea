#pragma once

#include <string>

// Whether a link opened, and when it did not, why: the port or address with the system's reason
// ("/dev/ttyUSB0: Permission denied"), ready for the operator's status line.
struct TLinkOpen {
    bool IsOpen = false;
    std::string Cause;

    explicit operator bool() const { return IsOpen; }
};
