#pragma once

#include <cstdint>
#include <string>

#include "handlers/GestProg.h"

// Synchronisation with the board (keys %a, %f, %o, %p): brings the running application into the
// board's own loader and makes contact with it (%a), or synchronises with the microcontroller's
// serial boot loader (%p); %o reopens the link in slow boot mode and %f stores the option that
// makes %p retry.
class TGestSync : public TGestProg {
public:
    enum TSyncState : std::uint8_t {
        ssIDLE = 0,
        ssREOPEN_SLOW_BOOT = 1,   // %o
        ssSET_OPTION = 2,         // %f
        ssLPC_OPEN = 3,           // %p: reopen, send "?"
        ssLPC_SYNCHRONIZED = 4,   // "Synchronized" CR LF, first in the text
        ssLPC_SYNC_OK = 5,        // "OK" after our echo of "Synchronized"
        ssLPC_FREQUENCY_OK = 6,   // "OK" after the crystal frequency
        ssLPC_ECHO_OFF = 7,       // return code 0 after "A 0"
        ssAPP_OPEN = 8,           // %a: reopen in normal mode, ask for the device type
        ssAPP_PRESENCE = 9,       // the application's device type, or the operator prompt
        ssAPP_ENTER_LOADER = 10,  // the application's echo of 1
        ssAPP_CONFIRM = 11,       // the application's echo of 254
        ssBOOT_OPEN = 12,         // reopen in boot mode
        ssSEND_PERCENT = 13,      // "%" once the deadline has passed
        ssWAIT_DOT = 14,          // the loader's "."
        ssWAIT_READY = 15,        // the loader's record of type 11 hex
        ssRELEASE = 16,
    };

    explicit TGestSync(const THandlerServices& services);

    [[nodiscard]] static THandlerKeys Keys();
    [[nodiscard]] static std::string Refusal(const TScriptLine& line);
    TStepOutcome Step() override;
    void Reset() override;

    [[nodiscard]] TSyncState State() const { return static_cast<TSyncState>(StepState); }
    [[nodiscard]] const std::string& SyncOption() const { return syncOption_; }

private:
    void StepIdle();
    void ReopenSlowBoot();
    void LpcOpen();
    void LpcSynchronized();
    void LpcNoSync();
    // True once the loader's `success` line has come (the text is then cleared); its `failure`
    // line instead aborts with "Communication error.".
    [[nodiscard]] bool LoaderAnswered(const std::string& success, const std::string& failure);
    void LpcSyncOk();
    void LpcFrequencyOk();
    void LpcEchoOff();
    void AppOpen();
    void AppPresence();
    // True once the application echoed the updater variable's value; "Cannot synchronize."
    // when it did not within its window.
    [[nodiscard]] bool VariableEchoed(std::uint16_t value);
    void AppEnterLoader();
    void AppConfirm();
    void BootOpen();
    void SendPercent();
    void WaitDot();
    void WaitReady();
    // Reopens the link; when it stays shut, the instruction is aborted with the port's message
    // and the link's cause.
    [[nodiscard]] bool Reopen(bool boot, bool slow);

    // %f's operand for the rest of the run: "p" retries the serial boot loader's hand-shake.
    std::string syncOption_;
    THandlerClock::time_point deadline_{};
    // A retried serial hand-shake waits until then before it reopens the link.
    THandlerClock::time_point retryAt_{};
};
