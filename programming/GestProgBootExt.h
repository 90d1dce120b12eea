#pragma once

#include "instructions/GestProg.h"

// BootExt programming (keys Le, Lu).
// Its step machine claims no line yet: every line offered to it passes on down the chain.
// Takes already names its keys, for the product checker.
class TGestProgBootExt : public TGestProg {
public:
    using TGestProg::TGestProg;
    void Step() override;
    [[nodiscard]] bool Takes(const TScriptLine& line) const override;
};
