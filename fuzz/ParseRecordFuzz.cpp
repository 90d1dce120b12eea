// Any line handed to the record decoder either fails cleanly or decodes into a record that
// rebuilds to the same text.
#include "records/IntelHex.h"
#include "records/SVF.h"
#include "records/UtilsConvert.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    HexRecord record;
    record.Count = 0xEE;
    if (ParseRecord(text, record)) {
        if (record.Count > kMaxReceivedDataBytes || !IsRecordChecksumValid(text))
            __builtin_trap();
        const std::string rebuilt = BuildRecord(record.RecType, record.Address, RecordDataToHex(record));
        if (UpperCase(text.substr(1, rebuilt.size() - 1)) != rebuilt.substr(1))
            __builtin_trap();
    } else if (record.Count != 0xEE) {
        __builtin_trap();
    }

    (void)RecordChecksum(text);
    (void)HexToInt(text);
    std::string value = text;
    HexStrAnd(UpperCase(text), value);
    if (HexStrReverseBytes(HexStrReverseBytes(text)) != text)
        __builtin_trap();
    return 0;
}
