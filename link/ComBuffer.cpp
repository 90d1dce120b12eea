#include "link/ComBuffer.h"

#include "records/RecordTypes.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kAcknowledgementLength = 3;  // "." + "0" or "1" + CR
constexpr int kTransferChannel = 0;

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

void TCombuffer::TScanMark::Erased(std::size_t pos, std::size_t count, std::optional<std::size_t> junction)
{
    if (From > pos)
        From = std::max(pos, From >= count ? From - count : 0);
    if (junction)
        From = std::min(From, *junction);
}

TCombuffer::TCombuffer(std::unique_ptr<TComLink> driver) : driver_(std::move(driver))
{
    driver_->SetOnReceive([this] { OnDriverReceive(); });
}

TCombuffer::~TCombuffer()
{
    driver_->SetConType(ctNONE);
    driver_->SetOnReceive(nullptr);
}

void TCombuffer::SetEvents(TManualResetEvent& dataArrived, TManualResetEvent& awaitingReply)
{
    dataArrived_ = &dataArrived;
    awaitingReply_ = &awaitingReply;
}

void TCombuffer::SetProgressCallbacks(TProgressCallback progressMax, TProgressCallback progressPosition)
{
    progressMax_ = std::move(progressMax);
    progressPosition_ = std::move(progressPosition);
}

void TCombuffer::OnDriverReceive()
{
    const std::string received = driver_->TakeReceived();
    {
        std::lock_guard guard(lock_);
        text_ += received;
    }
    if (dataArrived_)
        dataArrived_->Set();
    if (awaitingReply_)
        awaitingReply_->Reset();
}

void TCombuffer::CatchUp()
{
    driver_->CatchUp();
}

void TCombuffer::ClearResponse()
{
    std::lock_guard guard(lock_);
    text_.clear();
    ackMark_ = {};
    recordMark_ = {};
    digitsSeenTo_ = 0;
    findMark_ = {};
}

int TCombuffer::FindText(const std::string& text)
{
    if (text.empty())
        return 0;
    std::lock_guard guard(lock_);
    if (text != findNeedle_) {
        findNeedle_ = text;
        findMark_ = {};
    }
    const std::size_t pos = text_.find(text, findMark_.From);
    if (pos == std::string::npos) {
        // A later append can complete an occurrence that starts in the last size - 1 characters.
        findMark_.From = std::max(findMark_.From, text_.size() - std::min(text_.size(), text.size() - 1));
        return 0;
    }
    findMark_.From = pos;
    return static_cast<int>(pos + 1);
}

void TCombuffer::DropText(const std::string& text)
{
    std::lock_guard guard(lock_);
    Erase(0, std::min(text.size(), text_.size()));
}

bool TCombuffer::HasText() const
{
    std::lock_guard guard(lock_);
    return !text_.empty();
}

std::string TCombuffer::ResponseText() const
{
    std::lock_guard guard(lock_);
    return text_;
}

void TCombuffer::SendText(const std::string& text)
{
    driver_->WriteRaw(text);
    if (awaitingReply_)
        awaitingReply_->Reset();
}

void TCombuffer::SendRecord(const std::string& text)
{
    SendText(text + '\r');
    if (awaitingReply_)
        awaitingReply_->Set();
}

void TCombuffer::SendRecordNoWait(const std::string& text)
{
    SendText(text + '\r');
}

bool TCombuffer::ResponseReady()
{
    std::unique_lock guard(lock_);
    if (const auto ack = FindAcknowledgement()) {
        const bool accepted = text_[ack->Pos + 1] == '1';
        Erase(ack->Pos, ack->Length);
        guard.unlock();
        return ParseRecord(BuildRecord(accepted ? rtACCEPTED : rtREFUSED, 0, ""), LastRecord);
    }
    const auto match = FindRecord();
    if (!match)
        return false;
    const std::string record = text_.substr(match->Pos, match->Length);
    Erase(match->Pos, match->Length);
    guard.unlock();
    return TakeRecord(record);
}

// A record that does not decode is consumed silently; the handler keeps waiting.
bool TCombuffer::TakeRecord(std::string_view record)
{
    if (!ParseRecord(record, LastRecord))
        return false;
    switch (LastRecord.RecType) {
    case rtPROGRESS_MAX:
        if (progressMax_)
            progressMax_(kTransferChannel, ReadWordBE(LastRecord.Data));
        return false;
    case rtPROGRESS_POSITION:
        if (progressPosition_)
            progressPosition_(kTransferChannel, ReadWordBE(LastRecord.Data));
        if (awaitingReply_)
            awaitingReply_->Set();
        return false;
    default: return true;
    }
}

// ".0" or ".1" followed by CR, leftmost first.
std::optional<TCombuffer::TMatch> TCombuffer::FindAcknowledgement()
{
    for (std::size_t pos = text_.find('.', ackMark_.From); pos != std::string::npos; pos = text_.find('.', pos + 1)) {
        if (pos + kAcknowledgementLength > text_.size())
            break;
        if ((text_[pos + 1] == '0' || text_[pos + 1] == '1') && text_[pos + 2] == '\r') {
            ackMark_.From = pos;
            return TMatch{pos, kAcknowledgementLength};
        }
    }
    // The last two characters may yet begin an acknowledgement.
    ackMark_.From = std::max(ackMark_.From, text_.size() - std::min<std::size_t>(text_.size(), 2));
    return std::nullopt;
}

// ":" then one or more pairs of hex digits then CR, leftmost first. Since ':' and CR are not
// hex digits, a colon matches exactly when the run of digits after it has an even, non-zero
// length and ends at a CR.
std::optional<TCombuffer::TMatch> TCombuffer::FindRecord()
{
    for (std::size_t colon = text_.find(':', recordMark_.From); colon != std::string::npos;
         colon = text_.find(':', colon + 1)) {
        // A colon followed by a long run of digits without CR (a flooding board) is scanned
        // once: the next search goes on where this one stopped.
        std::size_t end = colon == recordMark_.From ? std::max(colon + 1, digitsSeenTo_) : colon + 1;
        while (end < text_.size() && IsHex(text_[end]))
            ++end;
        if (end == text_.size()) {
            recordMark_.From = colon;  // the digits may go on in the next chunk
            digitsSeenTo_ = end;
            return std::nullopt;
        }
        const std::size_t digits = end - colon - 1;
        if (text_[end] == '\r' && digits >= 2 && digits % 2 == 0) {
            recordMark_.From = colon;
            return TMatch{colon, end + 1 - colon};
        }
    }
    recordMark_.From = text_.size();
    return std::nullopt;
}

void TCombuffer::Erase(std::size_t pos, std::size_t count)
{
    text_.erase(pos, count);
    if (pos < digitsSeenTo_)
        digitsSeenTo_ = 0;
    if (pos == 0) {
        ackMark_.Erased(pos, count, std::nullopt);
        recordMark_.Erased(pos, count, std::nullopt);
        findMark_.Erased(pos, count, std::nullopt);
        return;
    }
    // Deleting text joins what was before it to what follows: a match may now span the seam.
    ackMark_.Erased(pos, count, pos - std::min<std::size_t>(pos, kAcknowledgementLength - 1));
    const std::size_t needle = std::max<std::size_t>(findNeedle_.size(), 1);
    findMark_.Erased(pos, count, pos - std::min(pos, needle - 1));
    std::size_t start = pos;
    while (start > 0 && IsHex(text_[start - 1]))
        --start;
    const bool colonBefore = start > 0 && text_[start - 1] == ':';
    recordMark_.Erased(pos, count, colonBefore ? std::optional<std::size_t>(start - 1) : std::nullopt);
}
