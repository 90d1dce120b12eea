/*
 * Runs the Th instruction as a state machine driven by Step. The idle step claims the line. Start
 * checks the update permission, loads the image and sends the transfer-start record. Once the
 * board accepts it, the lines are prepared and sent one at a time, and each line waits for its
 * acceptance before the next goes out. When SendLine reports no line left, the instruction
 * succeeds. A refused line is sent again.
 */
#include "handlers/GestProgHEX.h"

#include "records/RecordTypes.h"

namespace {
constexpr THandlerKey KeyTable[] = {{'T', 'h'}};
}  // namespace

TGestProgHEX::TGestProgHEX(const THandlerServices& services) : TLineTransfer(services, Keys(), hsRELEASE) { }

THandlerKeys TGestProgHEX::Keys()
{
    return KeyTable;
}

TStepOutcome TGestProgHEX::Step()
{
    switch (State()) {
    case hsIDLE: Claim(hsSTART); break;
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
            return Step();
        break;
    case hsRELEASE: return Release();
    default: StepState = hsIDLE; break;
    }
    return Running();
}

void TGestProgHEX::Start()
{
    if (!Services().Data.GetUpdateAllowed()) {
        Fail("Update not allowed !!!");
        return;
    }
    if (!LoadImage({}))
        return;
    SendCommand(rtFILE_TRANSFER_START);
    StepState = hsSTART_ACK;
}
