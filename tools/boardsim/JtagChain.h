#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/boardsim/Codec.h"

namespace boardsim {

// One simulated device on the board's JTAG chain.
// Instruction register: 4 bits, captures 0001. Instructions: 1 IDCODE (32 bits, read only),
// 2 USER (32-bit data register kept between scans), F BYPASS (1 bit); any other value selects
// BYPASS. Test-logic reset selects IDCODE.
//
// JTAG records are the types 30 to 7E hex. The low nibble is the operation:
// 0 test-logic reset, 1 instruction scan, 2 data scan, 3 run-test/idle clocks (16-bit count),
// anything else no operation. Scans carry: data byte 0 = number of bits n (1-255), then
// ceil(n/8) bytes of TDI, first shifted bit = bit 0 of byte 1. When bit 10 hex of the type is
// set, the board answers a record of the same type with the TDO bits in the same layout;
// otherwise it answers an acceptance.
class TJtagChain {
public:
    explicit TJtagChain(std::uint32_t idcode);

    static bool IsJtagType(std::uint8_t type) { return type >= 0x30 && type <= 0x7E; }

    // False when the record is malformed (why says what); captured holds the TDO bytes.
    [[nodiscard]] bool Execute(const TRecord& record, std::vector<std::uint8_t>& captured, std::string& why);

    std::uint8_t Instruction() const { return instruction_; }
    std::uint32_t UserRegister() const { return user_; }

private:
    using TBits = std::vector<bool>;
    static TBits Shift(TBits& reg, const TBits& tdi);
    TBits& SelectedRegister();

    std::uint32_t idcode_;
    std::uint8_t instruction_ = 0x1;
    std::uint32_t user_ = 0;
    TBits scratch_;
};

}  // namespace boardsim
