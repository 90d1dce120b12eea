/*
 * Models one JTAG device by shifting bit vectors. Execute decodes a scan record's bit count and
 * TDI bits. An instruction scan shifts them through a fresh 4-bit register that captures 0001; a
 * data scan shifts them through the register the current instruction selects. The bits shifted out
 * are packed into bytes for the reply, and only the instruction and the USER value persist between
 * records.
 */
#include "tools/boardsim/JtagChain.h"

namespace boardsim {

namespace {

constexpr std::uint8_t InstrIdcode = 0x1;
constexpr std::uint8_t InstrUser = 0x2;

std::vector<bool> ToBits(std::uint64_t value, std::size_t count)
{
    std::vector<bool> bits(count);
    for (std::size_t i = 0; i < count; ++i)
        bits[i] = ((value >> i) & 1) != 0;
    return bits;
}

std::uint64_t FromBits(const std::vector<bool>& bits)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bits.size() && i < 64; ++i)
        value |= static_cast<std::uint64_t>(bits[i]) << i;
    return value;
}

// Bit i goes to byte i / 8, bit i % 8; for example, 10 bits give 2 bytes.
std::vector<std::uint8_t> PackBits(const std::vector<bool>& bits)
{
    std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (1 << (i % 8)));
    return bytes;
}

}  // namespace

TJtagChain::TJtagChain(std::uint32_t idcode) : idcode_(idcode) { }

// The register shifts towards bit 0: bit 0 leaves on TDO first, TDI enters at the top.
TJtagChain::TBits TJtagChain::Shift(TBits& reg, const TBits& tdi)
{
    TBits tdo;
    tdo.reserve(tdi.size());
    for (bool in : tdi) {
        tdo.push_back(reg.front());
        reg.erase(reg.begin());
        reg.push_back(in);
    }
    return tdo;
}

TJtagChain::TBits& TJtagChain::SelectedRegister()
{
    // scratch_ is rebuilt on every call, so a scan of IDCODE or BYPASS leaves nothing behind; USER
    // is written back after the scan.
    if (instruction_ == InstrIdcode)
        scratch_ = ToBits(idcode_, 32);
    else if (instruction_ == InstrUser)
        scratch_ = ToBits(user_, 32);
    else
        scratch_ = TBits(1, false);
    return scratch_;
}

bool TJtagChain::Execute(const TRecord& record, std::vector<std::uint8_t>& captured, std::string& why)
{
    captured.clear();
    const int operation = record.Type & 0x0F;
    if (operation == 0) {
        instruction_ = InstrIdcode;
        return true;
    }
    if (operation != 1 && operation != 2)
        return true;  // run-test/idle and the rest change nothing in this model
    if (record.Data.empty() || record.Data[0] == 0) {
        why = "JTAG scan without a bit count";
        return false;
    }
    const std::size_t count = record.Data[0];
    // Example: 12 bits need 1 + 2 = 3 data bytes; any other size is rejected.
    if (record.Data.size() != 1 + (count + 7) / 8) {
        why = "JTAG scan of " + std::to_string(count) + " bits carries " + std::to_string(record.Data.size() - 1)
            + " data bytes";
        return false;
    }
    TBits tdi(count);
    for (std::size_t i = 0; i < count; ++i)
        tdi[i] = ((record.Data[1 + i / 8] >> (i % 8)) & 1) != 0;
    if (operation == 1) {
        TBits ir = ToBits(0x1, 4);  // capture value 0001
        captured = PackBits(Shift(ir, tdi));
        // After a scan of at least 4 bits the register holds the last 4 TDI bits; for example, 4
        // ones select F (BYPASS), and TDO packs to 01.
        instruction_ = static_cast<std::uint8_t>(FromBits(ir));
        return true;
    }
    TBits& dr = SelectedRegister();
    captured = PackBits(Shift(dr, tdi));
    if (instruction_ == InstrUser)
        user_ = static_cast<std::uint32_t>(FromBits(dr));
    return true;
}

}  // namespace boardsim
