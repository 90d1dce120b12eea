#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handlers/GestProg.h"
#include "records/IntelHex.h"

// Programmable logic through a JTAG scan file set (key Tj). The operand names the scan file
// X.ext in the script's folder; X.tdo holds the data each scan line is expected to capture and
// X.mask which bits of it count (an empty mask line: none). Every scan line is a record sent
// as it is; the board answers a capture (type with bit 10 hex set) or an acceptance.

class TGestProgJTAG : public TGestProg {
public:
    enum TJtagState : std::uint8_t {
        jsIDLE = 0,
        jsSTART = 1,       // sends the transfer start, record 1D hex
        jsSTART_ACK = 2,   // acceptance of the start; then the file set is read
        jsNEXT_SCAN = 3,   // sends the next scan line
        jsCAPTURE = 4,     // a capture: type with bit 10 hex set
        jsACCEPTANCE = 5,  // an acceptance, record 14 hex
        jsRELEASE = 6,
    };

    explicit TGestProgJTAG(const THandlerServices& services);

    void Reset() override;
    [[nodiscard]] std::string SendingLine() const override;
    [[nodiscard]] static THandlerKeys Keys();
    TStepOutcome Step() override;

    [[nodiscard]] TJtagState State() const { return static_cast<TJtagState>(StepState); }

private:
    void Start();
    void StartAck();
    void NextScan();
    void Capture();
    void Acceptance();
    void NextScanNow();
    // Reads the scan file and its two companions; what is wrong when one is missing or
    // unreadable, or their line counts differ.
    [[nodiscard]] std::optional<std::string> LoadFileSet(const std::string& scanPath);
    [[nodiscard]] std::string ScanLinePlace() const;

    std::vector<std::string> scanLines_;
    std::vector<std::string> expectedLines_;
    std::vector<std::string> maskLines_;
    std::string scanPath_;
    std::string expectedPath_;
    std::string maskPath_;
    HexRecord currentRecord_;
};
