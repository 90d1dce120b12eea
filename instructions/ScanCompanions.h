#pragma once

#include <string>

// The expected-data and mask files that go with a JTAG scan file: its name without the
// extension (the whole name when it has none) followed by ".tdo" and ".mask", letter case
// resolved.
struct TScanCompanions {
    std::string Expected;
    std::string Mask;
};
[[nodiscard]] TScanCompanions ScanCompanions(const std::string& scanPath);
