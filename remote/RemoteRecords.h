#pragma once

#include "records/IntelHex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The messages of the remote-control channel: each is one text record followed by CR LF.
// Commands go from the controlling process to the program, status the other way.

// Command record types.
inline constexpr std::uint8_t RemoteStartStop = 4;
inline constexpr std::uint8_t RemoteStartStopAlso = 5;
inline constexpr std::uint8_t RemoteQuit = 6;
// Commands of this type and above never reach the program's command handler.
inline constexpr std::uint8_t RemoteFirstDroppedType = 7;

// Status record types and codes.
inline constexpr std::uint8_t StatusProgress = 0;  // address: the bar (0 transfer, 1 components)
inline constexpr std::uint8_t StatusText = 1;
inline constexpr std::uint8_t StatusRunEnded = 3;
// A text record with this address is continued by the next one; the last piece has address 0.
inline constexpr std::uint16_t TextContinues = 1;
// A received record carries at most this many data bytes, so longer texts go in pieces.
inline constexpr std::size_t TextPieceBytes = kMaxReceivedDataBytes;

// "UpdaterControl" + n: the slot the program reads its commands from.
[[nodiscard]] std::string ControlSlotName(std::uint8_t index);
// "UpdaterStatus" + n: the slot the controlling process reads status from.
[[nodiscard]] std::string StatusSlotName(std::uint8_t index);

// One record and CR LF; dataHex is already written as hex digits.
[[nodiscard]] std::string RecordMessage(std::uint8_t type, std::uint16_t address, std::string_view dataHex = {});
// A text as type 1 messages, in order: one for a short text, several pieces for a long one.
[[nodiscard]] std::vector<std::string> TextMessages(std::string_view text);

// The first record in `incoming`: a ':', an even number of hex digits and a CR. It is taken
// out together with everything before it and the LF that follows it, when one is there.
// Nullopt when no record is complete yet (the text keeps what may still begin one), or
// {false, record} when the record did not decode.
struct TTakenRecord {
    bool Decoded = false;
    HexRecord Record;
};
[[nodiscard]] std::optional<TTakenRecord> TakeRecord(std::string& incoming);

// What a controlling process reads from the status slot.
struct TStatusEvent {
    enum TKind { seProgress, seText, seCode };
    TKind Kind = seText;
    int Bar = 0;
    int Percent = 0;
    std::string Text;
    int Code = 0;
};

// Turns status messages into events, putting texts that came in pieces back together.
class TStatusReader {
public:
    // Every event completed by this message, in order.
    [[nodiscard]] std::vector<TStatusEvent> Feed(std::string_view message);

private:
    std::string incoming_;
    std::string pendingText_;
};
