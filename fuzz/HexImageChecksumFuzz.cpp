// Intel HEX lines with any content, image sizes, bases and byte counts: the checksum never
// touches memory outside its image.
#include "records/IntelHex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t TakeWord(const std::uint8_t*& data, std::size_t& size)
{
    std::uint32_t value = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Sizes stay small enough to keep each run fast; the byte count may exceed the image.
    const std::uint32_t imageSize = TakeWord(data, size) % 0x10001;
    const std::uint32_t byteCount = TakeWord(data, size) % 0x20001;
    const std::uint32_t baseAddress = TakeWord(data, size);

    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    const std::uint16_t sum = HexImageChecksum(lines, imageSize, baseAddress, byteCount);
    if (byteCount > imageSize && sum != 0)
        __builtin_trap();
    return 0;
}
