#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "handlers/GestProg.h"
#include "handlers/HandlerClock.h"

struct HexRecord;

// The core instruction set, last in the chain: status lines (;, #p, #l), script flags and
// conditions (F), delays (the pound sign), identification of the board (D, I, K, O, R, U),
// simple command records (B, E, N, P, S, V, Z), the modem lines of a serial link (H), and the
// unlock-and-go of the microcontroller's serial boot loader (G).
class TGestInstCourante : public TGestProg {
public:
    enum TInstState : std::uint8_t {
        isIDLE = 0,
        isWRITE_DEVICE_TYPE = 1,    // Ds: sends the type
        isDEVICE_TYPE_WRITTEN = 2,  // acknowledgement of the type written
        isREAD_DEVICE_TYPE = 3,     // Dd, De: asks for the type
        isDEVICE_TYPE = 4,          // record 15 hex with the type
        isIDENTIFIER = 5,           // record 16 hex with the identifier bytes
        isSTORED_CHECKSUM = 6,      // record 17 hex for the K reads
        isPRODUCT_VERSION = 7,      // record 1A hex for the U reads
        isDELAY = 8,                // the deadline
        isPROBE = 9,                // P: acknowledgement, else a false condition
        isID_NUMBER = 10,           // record 22 hex
        isREVISION = 11,            // record 26 hex
        isACCEPTED = 12,            // E, Z: acknowledgement
        isACKNOWLEDGED = 13,        // acknowledgement or refusal
        isUNLOCKED = 14,            // Ga: return code of the unlock command
        isSTARTED = 15,             // Ga: return code of the go command
        isSET_LINE = 16,            // Hc, Hs
        isREAD_LINE = 17,           // Ht, Hz
        isRELEASE = 19,
    };

    explicit TGestInstCourante(const THandlerServices& services);

    [[nodiscard]] static THandlerKeys Keys();
    [[nodiscard]] static std::string Refusal(const TScriptLine& line);
    TStepOutcome Step() override;

    [[nodiscard]] TInstState State() const { return static_cast<TInstState>(StepState); }

private:
    // Idle step: one function per first character of the key.
    void StepIdle();
    void ClaimText(char c2);
    void ClaimOutputBit(char c2);
    void ClaimDeviceType(char c2);
    void ClaimFlags(char c2);
    void ClaimGo(char c2);
    void ClaimLine(char c2);
    void ClaimIdentifier(char c2);
    void ClaimStoredChecksum(char c2);
    void ClaimIDNumber(char c2);
    void ClaimSetByte(char c2);
    void ClaimProductVersion(char c2);
    void ClaimDelay();
    void ClaimProbe();

    // Waiting states.
    void WriteDeviceType();
    void DeviceTypeWritten();
    void DeviceType();
    void Identifier();
    void StoredChecksum();
    void ProductVersion();
    void Delay();
    void Probe();
    void IDNumber();
    void Revision();
    void Accepted();
    void Acknowledged();
    void Unlocked();
    void Started();
    void SetLine();
    void ReadLine();

    void ClaimAndSend(std::uint8_t type, std::uint16_t address, const std::string& data, TInstState next);
    void InvalidInstruction();
    void InvalidOperand();
    void InvalidResponse();
    // The operand as a number for a field of 0..max; an Abort when it is not one.
    [[nodiscard]] std::optional<std::uint32_t> NumericOperand(std::uint32_t max);
    // True once a whole non-empty line of the serial boot loader has arrived.
    [[nodiscard]] bool LoaderLineArrived();
    // The reply once it has come, if it is of that type; nullptr while it has not come, and
    // after "Invalid response" when it is of another type.
    [[nodiscard]] const HexRecord* ReplyOfType(std::uint8_t type);

    THandlerClock::time_point deadline_{};
};
