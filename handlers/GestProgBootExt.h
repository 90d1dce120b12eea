#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "handlers/LineTransfer.h"

// Le: sends a boot extension image (Intel HEX) to the board's loader a line at a time, then
// compares the board's 16-bit sum of what it stored with the same sum over the file, for the
// window from the RAM interrupt vectors to the end of the BootExt functions shared with Mini.
// Lu: starts the boot extension.
class TGestProgBootExt : public TLineTransfer {
public:
    enum TBootExtState : std::uint8_t {
        bsIDLE = 0,
        bsSTART = 1,      // checks the window, reads the file, sends the start record
        bsSTART_ACK = 2,  // acceptance of the start
        bsPREPARE = 7,
        bsSEND_LINE = 8,
        bsLINE_ACK = 9,  // acceptance of the line; a refusal sends it again
        bsREQUEST_CHECKSUM = 10,
        bsCHECKSUM = 11,             // record 19 hex with the board's sum; a refusal asks again
        bsSTART_EXTENSION = 12,      // Lu
        bsSTART_EXTENSION_ACK = 13,  // acceptance of Lu
        bsRELEASE = 14,
    };

    // The image the sum is taken over starts at the window and is this long.
    static constexpr std::uint32_t ImageSize = 0x8000;

    explicit TGestProgBootExt(const THandlerServices& services);

    [[nodiscard]] static THandlerKeys Keys();
    TStepOutcome Step() override;
    [[nodiscard]] TBootExtState State() const { return static_cast<TBootExtState>(StepState); }

private:
    void StepIdle();
    void Start();
    // Why the memory map gives no window the sum can be taken over; none when it does.
    [[nodiscard]] std::optional<std::string> WindowFault() const;
    void AwaitChecksum();
    void CompareChecksum(std::uint16_t board);
};
