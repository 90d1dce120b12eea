#include "records/SVF.h"

#include "records/UtilsConvert.h"

#include <utility>

void HexStrAnd(std::string_view mask, std::string& value)
{
    if (mask.size() != value.size())
        return;
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = NibbleToHexChar(HexCharToNibble(mask[i]) & HexCharToNibble(value[i]));
}

std::string HexStrReverseBytes(std::string_view text)
{
    std::string result(text);
    if (result.size() < 2)
        return result;
    std::size_t front = 0;
    std::size_t back = result.size() - 2;
    while (front + 2 <= back) {
        std::swap(result[front], result[back]);
        std::swap(result[front + 1], result[back + 1]);
        front += 2;
        back -= 2;
    }
    return result;
}
