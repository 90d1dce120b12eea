#include "handlers/GestProgHEX.h"

#include "records/RecordTypes.h"

namespace {
constexpr THandlerKey KeyTable[] = {{'T', 'h'}};
}  // namespace

TGestProgHEX::TGestProgHEX(HandlerServices& services) : TLineTransfer(services, Keys(), hsRELEASE) { }

THandlerKeys TGestProgHEX::Keys()
{
    return KeyTable;
}

void TGestProgHEX::Step()
{
    switch (State()) {
    case hsIDLE:
        if (!Services().GetBusy() && OfferedKey())
            Claim(hsSTART);
        break;
    case hsSTART: Start(); break;
    case hsSTART_ACK:
        if (Accepted())
            StepState = hsPREPARE;
        break;
    case hsPREPARE: PrepareLines(TProgressMax::pmLAST_INDEX, hsSEND_LINE); break;
    case hsSEND_LINE:
        if (!SendLine(hsLINE_ACK))
            Succeed();
        break;
    case hsLINE_ACK:
        if (AwaitLine(hsSEND_LINE))
            Step();
        break;
    case hsRELEASE: Release(); break;
    default: StepState = hsIDLE; break;
    }
}

void TGestProgHEX::Start()
{
    if (!Services().GetUpdateAllowed()) {
        Fail("Update not allowed !!!");
        return;
    }
    if (!LoadImage({}))
        return;
    SendCommand(rtFILE_TRANSFER_START);
    StepState = hsSTART_ACK;
}
