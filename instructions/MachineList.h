#pragma once

#include "instructions/Machine.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The device types of the product, read from its device list file: one "type,text,name" line
// per machine, in file order. There is no version line.
class TMachineList {
public:
    // Empties the list, then loads it. False when the file does not exist or a line is wrong
    // (Error() says which); machines read before the fault stay in the list.
    [[nodiscard]] bool LoadFromFile(const std::filesystem::path& file, std::uint8_t key);

    void Add(TMachine machine) { machines_.push_back(std::move(machine)); }
    void Clear() { machines_.clear(); }
    [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(machines_.size()); }
    [[nodiscard]] const TMachine& Items(std::int32_t index) const
    {
        return machines_.at(static_cast<std::size_t>(index));
    }

    // The first machine of that type, -1 when none.
    [[nodiscard]] std::int32_t IndexOfType(std::uint16_t type) const;

    [[nodiscard]] const std::string& Error() const { return error_; }

    // The deciphered lines of a list file; fileName names it in Error(). What LoadFromFile reads.
    [[nodiscard]] bool ParseLines(const std::vector<std::string>& lines, const std::string& fileName);

private:
    std::vector<TMachine> machines_;
    std::string error_;
};
