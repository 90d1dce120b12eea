#include "programming/GestProgHEX.h"

#include "records/RecordTypes.h"

TGestProgHEX::TGestProgHEX(HandlerServices& services) : TLineTransfer(services, hsRELEASE) { }

void TGestProgHEX::Step()
{
    switch (State()) {
    case hsIDLE:
        if (!Services().GetBusy() && IsKey('T', 'h'))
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

bool TGestProgHEX::Takes(const TScriptLine& line) const
{
    return line.C1 == 'T' && line.C2 == 'h';
}
