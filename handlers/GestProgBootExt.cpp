/*
 * Carries out the two 'L' instructions. 'L','e' checks the checksum window taken from the memory
 * map, loads a summed image, and announces the transfer. It then sends each line and awaits its
 * acknowledgement, asks the board for its checksum and compares it with one computed over the same
 * window. 'L','u' only sends the start-extension command and ends once the board accepts it. Every
 * end goes through bsRELEASE, where Release returns the outcome.
 */
#include "handlers/GestProgBootExt.h"

#include <cstdio>
#include <span>

#include "link/ComBuffer.h"
#include "records/IntelHex.h"
#include "records/RecordTypes.h"

namespace {

// Places of the window's two ends in the memory map handed to every handler.
constexpr std::size_t WindowStartIndex = 13;
// The key names appear only in fault messages; the addresses are read from MemoryMap() at these
// two indexes.
constexpr std::size_t WindowEndIndex = 8;
constexpr const char* WindowStartKey = "MAP_RAM_ITVECTORS_START";
constexpr const char* WindowEndKey = "MAP_FUNC_BOOTEXT2MINI_END";

// 'e' transfers and verifies the image; 'u' only starts the extension.
constexpr THandlerKey KeyTable[] = {{'L', 'e'}, {'L', 'u'}};

std::string Hex8(std::uint32_t value)
{
    char text[16];
    // This gives eight uppercase hex digits with a prefix, such as 0x0000ABCD.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

TGestProgBootExt::TGestProgBootExt(const THandlerServices& services) : TLineTransfer(services, Keys(), bsRELEASE) { }

THandlerKeys TGestProgBootExt::Keys()
{
    return KeyTable;
}

TStepOutcome TGestProgBootExt::Step()
{
    switch (State()) {
    case bsIDLE: StepIdle(); break;
    case bsSTART: Start(); break;
    case bsSTART_ACK:
        if (Accepted())
            StepState = bsPREPARE;
        break;
    case bsPREPARE: PrepareLines(TProgressMax::pmLINE_COUNT, bsSEND_LINE); break;
    case bsSEND_LINE:
        // When SendLine returns false, the lines are done and the next step asks for the checksum.
        if (!SendLine(bsLINE_ACK))
            StepState = bsREQUEST_CHECKSUM;
        break;
    case bsLINE_ACK:
        // On success the step runs again at once, so the next line goes out in the same call.
        if (AwaitLine(bsSEND_LINE))
            return Step();
        break;
    case bsREQUEST_CHECKSUM:
        SendCommand(rtBOOTEXT_CHECKSUM);
        StepState = bsCHECKSUM;
        break;
    case bsCHECKSUM: AwaitChecksum(); break;
    case bsSTART_EXTENSION:
        SendCommand(rtBOOTEXT_LU);
        StepState = bsSTART_EXTENSION_ACK;
        break;
    case bsSTART_EXTENSION_ACK:
        if (Accepted())
            Succeed();
        break;
    case bsRELEASE: return Release();
    // An unknown state falls back to idle.
    default: StepState = bsIDLE; break;
    }
    return Running();
}

void TGestProgBootExt::StepIdle()
{
    // OfferedKey is non-null because the line reached Accept only after Takes matched a row.
    Claim(OfferedKey()->C2 == 'e' ? bsSTART : bsSTART_EXTENSION);
}

std::optional<std::string> TGestProgBootExt::WindowFault() const
{
    const std::uint32_t start = MemoryMap()[WindowStartIndex];
    const std::uint32_t end = MemoryMap()[WindowEndIndex];
    const std::string bounds = std::string(WindowEndKey) + " (" + Hex8(end) + ") ";
    const std::string base = std::string(WindowStartKey) + " (" + Hex8(start) + ")";
    // For example, start 0x100 with end 0xFF has no window.
    if (end < start)
        return "No boot extension checksum window: " + bounds + "lies below " + base;
    // The window holds end - start + 1 bytes, so it must not exceed ImageSize. With a 0x1000-byte
    // image and start 0, an end of 0xFFF passes but 0x1000 fails.
    if (end - start >= ImageSize)
        return "No boot extension checksum window: from " + base + " to " + bounds + "it is longer than the "
            + std::to_string(ImageSize) + "-byte image";
    return std::nullopt;
}

void TGestProgBootExt::Start()
{
    // An image that can never be verified is not sent at all.
    if (const auto fault = WindowFault()) {
        Abort(*fault);
        return;
    }
    // When loading fails, no command is sent.
    if (!LoadImage({.Summed = true}))
        return;
    Services().Progress.SetTransferMax(static_cast<std::uint32_t>(Lines().size()));
    SendCommand(rtBOOTEXT_TRANSFER_START);
    StepState = bsSTART_ACK;
}

void TGestProgBootExt::AwaitChecksum()
{
    if (!AwaitRecord())
        return;
    const HexRecord& reply = Buffer().LastRecord;
    if (reply.RecType == rtREFUSED) {
        // A refusal asks again, and CountRefusal bounds how many times.
        StepState = bsREQUEST_CHECKSUM;
        if (!CountRefusal())
            Fail(TooManyRefusals);
    } else if (reply.RecType == rtBOOTEXT_CHECKSUM) {
        // The board's checksum is read as a big-endian word from the reply's first Count data
        // bytes.
        CompareChecksum(ReadWordBE(std::span(reply.Data.data(), reply.Count)));
    }
}

void TGestProgBootExt::CompareChecksum(std::uint16_t board)
{
    // The image was checked before it was sent: every line up to its end-of-file record sums.
    const std::uint32_t start = MemoryMap()[WindowStartIndex];
    // The length is inclusive: start 0x100 and end 0x1FF give 0x100 bytes. WindowFault already
    // ensured end is not below start.
    const std::uint32_t length = MemoryMap()[WindowEndIndex] - start + 1;
    if (HexImageChecksum(Lines(), ImageSize, start, length) == board)
        Succeed();
    else
        Fail("Checksum error");
}
