#pragma once

#include "instructions/ID.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The device identifiers that need special treatment, read from the product's identifier list
// file: one "identifier,number,flag" line per entry, then a last line holding the list's version.
class TIDList {
public:
    // Empties the list, then loads it. False when the file does not exist or anything in it is
    // wrong (Error() says what); entries read before the fault stay in the list.
    [[nodiscard]] bool LoadFromFile(const std::filesystem::path& file, std::uint8_t key);

    void Add(TID entry) { entries_.push_back(std::move(entry)); }
    void Clear() { entries_.clear(); }
    [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    [[nodiscard]] const TID& Items(std::int32_t index) const { return entries_.at(static_cast<std::size_t>(index)); }

    // Exact comparison: identifiers read from a board are upper case.
    [[nodiscard]] std::int32_t IndexOf(const std::string& identifier) const;
    [[nodiscard]] bool IsFlagged(const std::string& identifier) const;

    [[nodiscard]] std::int32_t IDVersion() const { return idVersion_; }
    [[nodiscard]] const std::string& Error() const { return error_; }

    // The deciphered lines of a list file; fileName names it in Error(). What LoadFromFile reads.
    [[nodiscard]] bool ParseLines(const std::vector<std::string>& lines, const std::string& fileName);

private:
    std::vector<TID> entries_;
    std::int32_t idVersion_ = 0;
    std::string error_;
};
