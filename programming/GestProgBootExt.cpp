#include "programming/GestProgBootExt.h"

void TGestProgBootExt::Step() {}

bool TGestProgBootExt::Takes(const TScriptLine& line) const
{
    return line.C1 == 'L' && (line.C2 == 'e' || line.C2 == 'u');
}
