// Bytes from the board, cut into chunks at places the input chooses, through the response
// buffer (boot mode) and the line parser (normal mode). Both must read exactly what a plain
// reading of the same bytes, all at once, finds.
#include "link/ComBuffer.h"
#include "link/LineParser.h"
#include "records/IntelHex.h"
#include "tests/support/RecordingLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <regex>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The input's first byte seeds the cut points; the rest is what the board sends.
std::vector<std::string> Chunks(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> chunks;
    if (size == 0) {
        return chunks;
    }
    std::uint32_t state = data[0] | 1U;
    std::size_t at = 1;
    while (at < size) {
        state = state * 1103515245U + 12345U;
        const std::size_t length = 1 + (state >> 16) % 64;
        const std::size_t take = std::min(length, size - at);
        chunks.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    return chunks;
}

// A plain reading: the two patterns searched over the whole text each time, an acknowledgement
// anywhere first, then the leftmost record; each match taken out. Appends every reply a
// caller would see until nothing more can be taken.
void ReferenceDrain(std::string& text, std::vector<std::string>& replies)
{
    static const std::regex ack(R"(\.[0-1]\r)");
    static const std::regex record(":([0-9a-fA-F]{2})+\r");
    while (true) {
        std::smatch match;
        if (std::regex_search(text, match, ack)) {
            replies.push_back(text[static_cast<std::size_t>(match.position(0)) + 1] == '1' ? "/20" : "/18");
        } else if (std::regex_search(text, match, record)) {
            HexRecord decoded;
            if (ParseRecord(match.str(0), decoded) && decoded.RecType != 0x24 && decoded.RecType != 0x25) {
                replies.push_back(RecordDataToHex(decoded) + "/" + std::to_string(decoded.RecType));
            }
        } else {
            return;
        }
        text.erase(static_cast<std::size_t>(match.position(0)), static_cast<std::size_t>(match.length(0)));
    }
}

// Takes replies until the buffer has nothing more to give, as a waiting handler does.
void Drain(TCombuffer& buffer, std::vector<std::string>& replies)
{
    while (true) {
        const std::string before = buffer.ResponseText();
        if (buffer.ResponseReady()) {
            replies.push_back(RecordDataToHex(buffer.LastRecord) + "/" + std::to_string(buffer.LastRecord.RecType));
        } else if (buffer.ResponseText() == before) {
            return;
        }
    }
}

// The buffer is searched after every chunk, as the sequencer's passes do, so that every search
// resumes from what an earlier one saw; the reference searches the whole text every time.
void CheckResponseBuffer(const std::vector<std::string>& chunks)
{
    auto link = std::make_unique<TRecordingLink>();
    TRecordingLink& wire = *link;
    TCombuffer buffer(std::move(link));
    TManualResetEvent dataArrived;
    TManualResetEvent awaitingReply;
    buffer.SetEvents(dataArrived, awaitingReply);
    buffer.SetProgressCallbacks([](int, std::uint32_t) {}, [](int, std::uint32_t) {});
    std::vector<std::string> replies;
    std::vector<std::string> expected;
    std::string reference;
    for (const auto& chunk : chunks) {
        wire.Arrive(chunk);
        reference += chunk;
        const int found = buffer.FindText("OK\r\n");
        const auto at = reference.find("OK\r\n");
        Check(found == (at == std::string::npos ? 0 : static_cast<int>(at) + 1));
        Drain(buffer, replies);
        ReferenceDrain(reference, expected);
        Check(replies == expected);
        Check(buffer.ResponseText() == reference);
    }
}

// The variable a reply line sets, read with a pattern: prefix, then only decimal digits; a
// number above 16 bits matches without a value (-1). The first prefix in list order wins.
std::optional<std::pair<std::size_t, int>> ReferenceLine(const std::string& line)
{
    static const std::regex reply("(DEV|yU)([0-9]+)");
    std::smatch match;
    if (!std::regex_match(line, match, reply)) {
        return std::nullopt;
    }
    const std::string digits = match.str(2).substr(
        std::min(match.str(2).find_first_not_of('0'), match.str(2).size() - 1));
    const int value = digits.size() > 5 || std::stol(digits) > 0xFFFF ? -1 : std::stoi(digits);
    return std::make_pair(match.str(1) == "DEV" ? std::size_t{0} : std::size_t{1}, value);
}

// Chunk by chunk, the parser reads the same lines as the pattern over the same lines, and
// keeps the same text waiting: what follows the last CR LF, cut to its last 10 characters.
void CheckLineParser(const std::vector<std::string>& chunks)
{
    const TLineParser parser({"DEV", "yU"});
    std::string text;
    std::string reference;
    for (const auto& chunk : chunks) {
        text += chunk;
        reference += chunk;
        std::vector<std::pair<std::size_t, int>> got;
        for (const auto& match : parser.Parse(text)) {
            got.emplace_back(match.Variable, match.Value ? *match.Value : -1);
        }
        std::vector<std::pair<std::size_t, int>> expected;
        for (auto end = reference.find("\r\n"); end != std::string::npos; end = reference.find("\r\n")) {
            if (const auto line = ReferenceLine(reference.substr(0, end))) {
                expected.push_back(*line);
            }
            reference.erase(0, end + 2);
        }
        if (reference.size() > 10) {
            reference.erase(0, reference.size() - 10);
        }
        Check(got == expected);
        Check(text == reference);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> chunks = Chunks(data, size);
    CheckResponseBuffer(chunks);
    CheckLineParser(chunks);
    return 0;
}
