#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniFile.h"

// What is wrong at one line of a file; Line is 1-based, 0 when it is the whole file.
struct TContentFault {
    std::size_t Line = 0;
    std::string Message;
};

// Why a serial boot loader command file (Lm) would not play, told in one fault at the first line
// that is wrong and without quoting the file; nullopt when every line is a command, a checksum
// line or a UU-encoded data line.
[[nodiscard]] std::optional<TContentFault> CommandFileFault(const std::string& bytes);

// Components of the revision list whose names the window would keep a blank in (a tab or a
// non-breaking space beside a comma): such a component never matches its script section.
[[nodiscard]] std::vector<TContentFault> RevisionListFaults(const TIniDocument& revisions);

// The revisions the revision list names by number, in file order.
[[nodiscard]] std::vector<int> ListedRevisions(const TIniDocument& revisions);
