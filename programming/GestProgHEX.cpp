#include "programming/GestProgHEX.h"

void TGestProgHEX::Step() {}

bool TGestProgHEX::Takes(const TScriptLine& line) const
{
    return line.C1 == 'T' && line.C2 == 'h';
}
