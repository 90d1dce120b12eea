/*
 * Frames remote-control messages as one hex record plus CR LF and parses them back out of a byte
 * stream. TakeRecord looks for the first ':' followed by an even, non-zero run of hex digits and a
 * CR, hands that span to ParseRecord, and cuts it out with everything before it. When no record is
 * complete, only the tail from the last ':' is kept. TStatusReader::Feed appends each message to
 * its buffer, takes records until none is complete, and joins text pieces addressed TextContinues
 * into one text event.
 */
#include "remote/RemoteRecords.h"

#include "records/UtilsConvert.h"

#include <utility>

namespace {

// Anything longer cannot be a record that decodes; a sender that never ends one is noise.
constexpr std::size_t MaxPendingText = 4096;

// Where a record starting at `colon` ends (the position of its CR), or npos.
std::size_t RecordEnd(std::string_view text, std::size_t colon)
{
    // Example: in ":0A1B\r" the colon is at 0, at stops at 5 on the CR, digits is 4, and 5 is
    // returned.
    std::size_t at = colon + 1;
    while (at < text.size() && IsHexDigit(text[at])) {
        ++at;
    }
    const std::size_t digits = at - colon - 1;
    // No digits, an odd count, a buffer ending on the digits, or any other character after them
    // means no record starts at this colon.
    if (digits == 0 || digits % 2 != 0 || at >= text.size() || text[at] != '\r') {
        return std::string_view::npos;
    }
    return at;
}

// Drops what can no longer begin a record: everything before the last ':'.
void KeepPossibleStart(std::string& incoming)
{
    // Example: "xx:12" keeps ":12"; text with no colon is emptied, and so is a tail longer than
    // MaxPendingText.
    const std::size_t lastColon = incoming.rfind(':');
    if (lastColon == std::string::npos || incoming.size() - lastColon > MaxPendingText) {
        incoming.clear();
        return;
    }
    incoming.erase(0, lastColon);
}

}  // namespace

std::string ControlSlotName(std::uint8_t index)
{
    return "UpdaterControl" + std::to_string(index);
}

std::string StatusSlotName(std::uint8_t index)
{
    return "UpdaterStatus" + std::to_string(index);
}

std::string RecordMessage(std::uint8_t type, std::uint16_t address, std::string_view dataHex)
{
    return BuildRecord(type, address, dataHex) + "\r\n";
}

std::vector<std::string> TextMessages(std::string_view text)
{
    std::vector<std::string> messages;
    // A do-while, so an empty text still gives one message.
    do {
        const std::string_view piece = text.substr(0, TextPieceBytes);
        text.remove_prefix(piece.size());
        // Example: with TextPieceBytes of n, a text of 2n+1 bytes gives three messages, the first
        // two addressed TextContinues and the last 0.
        messages.push_back(RecordMessage(StatusText, text.empty() ? 0 : TextContinues, StrToHex(piece)));
    } while (!text.empty());
    return messages;
}

std::optional<TTakenRecord> TakeRecord(std::string& incoming)
{
    // A colon without a complete record behind it is passed over, since a later colon may still
    // begin one.
    for (std::size_t colon = incoming.find(':'); colon != std::string::npos; colon = incoming.find(':', colon + 1)) {
        const std::size_t end = RecordEnd(incoming, colon);
        if (end == std::string::npos) {
            continue;
        }
        TTakenRecord taken;
        taken.Decoded = ParseRecord(std::string_view(incoming).substr(colon, end + 1 - colon), taken.Record);
        const bool lineFeed = end + 1 < incoming.size() && incoming[end + 1] == '\n';
        // Erasing up to the record also discards any noise before it.
        incoming.erase(0, end + 1 + (lineFeed ? 1 : 0));
        return taken;
    }
    KeepPossibleStart(incoming);
    return std::nullopt;
}

std::vector<TStatusEvent> TStatusReader::Feed(std::string_view message)
{
    incoming_ += message;
    std::vector<TStatusEvent> events;
    // Records that did not decode are still taken out, then dropped.
    while (const auto taken = TakeRecord(incoming_)) {
        if (!taken->Decoded) {
            continue;
        }
        const HexRecord& record = taken->Record;
        TStatusEvent event;
        // A progress record with no data byte falls to the last branch and is passed on as code 0.
        if (record.RecType == StatusProgress && record.Count >= 1) {
            event.Kind = TStatusEvent::seProgress;
            event.Bar = record.Address;
            event.Percent = record.Data[0];
        } else if (record.RecType == StatusText) {
            // Pieces collect in pendingText_ across calls to Feed until one arrives with address
            // 0.
            pendingText_.append(record.Data.begin(), record.Data.begin() + record.Count);
            if (record.Address == TextContinues) {
                continue;
            }
            event.Kind = TStatusEvent::seText;
            event.Text = std::exchange(pendingText_, {});
        } else {
            event.Kind = TStatusEvent::seCode;
            event.Code = record.RecType;
        }
        events.push_back(std::move(event));
    }
    return events;
}
