/*
 * Tests TCombuffer, which owns a transport, collects the text it receives and takes replies out of
 * that text. ResponseReady looks for an acknowledgement (".0" or ".1" ended by CR) or a hex record
 * (colon, even digit count, CR) with a valid checksum, removes it and leaves the rest. Progress
 * records go to the callbacks instead of becoming replies. Sends set or clear the awaiting-reply
 * event, and each arrival sets data-arrived and clears awaiting-reply. The tests also cover text
 * search and removal, closing of the transport, and arrivals from another thread.
 */
#include "link/ComBuffer.h"

#include "tests/support/RecordingLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct TProgressCall {
    int Channel;
    std::uint32_t Value;
    bool operator==(const TProgressCall&) const = default;
};

class ComBufferTest : public ::testing::Test {
protected:
    ComBufferTest()
    {
        auto link = std::make_unique<TRecordingLink>();
        // The raw pointer stays valid as long as buffer_, which takes ownership of the link.
        link_ = link.get();
        buffer_ = std::make_unique<TCombuffer>(std::move(link));
        buffer_->SetEvents(dataArrived_, awaitingReply_);
        buffer_->SetProgressCallbacks(
            [this](int c, std::uint32_t v) {
                maxCalls_.push_back({c, v});
            },
            [this](int c, std::uint32_t v) {
                positionCalls_.push_back({c, v});
            });
    }

    TRecordingLink* link_ = nullptr;
    std::unique_ptr<TCombuffer> buffer_;
    TManualResetEvent dataArrived_;
    TManualResetEvent awaitingReply_;
    std::vector<TProgressCall> maxCalls_;
    std::vector<TProgressCall> positionCalls_;
};

// Records hand-worked from the layout: checksum = 0x100 - (sum of count, address, type, data).
struct TReadyCase {
    const char* Name;
    std::string Text;
    bool Ready;
    std::uint8_t RecType;  // when Ready
    std::string Remaining;
    std::vector<TProgressCall> MaxCalls;
    std::vector<TProgressCall> PositionCalls;
    bool AwaitingSet;
};

TEST_F(ComBufferTest, ResponseReadyTakesOneReplyAndLeavesTheRest)
{
    // Worked checksum: ":02000024006476" has count 02, address 0000, type 24 and data 0064. The
    // sum 02+24+64 is 0x8A, and 0x100-0x8A is 0x76. Data 0x0064 gives the maximum 100; for type
    // 25, data 0x0032 gives 50.
    const std::vector<TReadyCase> cases{
        {"acknowledgement inside noise", "xx.1\ryy", true, 0x14, "xxyy", {}, {}, false},
        {"refusal", ".0\r", true, 0x12, "", {}, {}, false},
        {"record keeps its line feed", ":00000014EC\r\n", true, 0x14, "\n", {}, {}, false},
        {"lower-case digits", ":0000001ae6\r", true, 0x1A, "", {}, {}, false},
        {"progress maximum", ":02000024006476\r", false, 0, "", {{0, 100}}, {}, false},
        {"progress position", ":020000250032A7\r", false, 0, "", {}, {{0, 50}}, true},
        {"odd digit count", ":1\r", false, 0, ":1\r", {}, {}, false},
        {"no CR yet", ":00000014EC", false, 0, ":00000014EC", {}, {}, false},
        {"bad checksum consumed", "a:00000014ED\rb", false, 0, "ab", {}, {}, false},
        {"colon alone", ":\r", false, 0, ":\r", {}, {}, false},
        {"acknowledgement needs its CR", ".1\n", false, 0, ".1\n", {}, {}, false},
    };
    for (const TReadyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        buffer_->ClearResponse();
        maxCalls_.clear();
        positionCalls_.clear();
        awaitingReply_.Reset();
        link_->Arrive(c.Text);
        // Arrival clears the awaiting-reply event, so resetting it again leaves ResponseReady as
        // the only thing that can set it before the check below.
        awaitingReply_.Reset();

        EXPECT_EQ(buffer_->ResponseReady(), c.Ready);
        if (c.Ready) {
            EXPECT_EQ(buffer_->LastRecord.RecType, c.RecType);
            EXPECT_EQ(buffer_->LastRecord.Address, 0);
        }
        EXPECT_EQ(buffer_->ResponseText(), c.Remaining);
        EXPECT_EQ(maxCalls_, c.MaxCalls);
        EXPECT_EQ(positionCalls_, c.PositionCalls);
        EXPECT_EQ(awaitingReply_.IsSet(), c.AwaitingSet);
    }
}

TEST_F(ComBufferTest, AcknowledgementGoesBeforeAnEarlierRecordAndRecordsKeepTheirOrder)
{
    // The first chunk holds a valid 0x1A record, a record broken by a space, and a refusal. The
    // second chunk adds a valid 0x26 record.
    link_->Arrive(":0200001A0100E3\r:01000026 01D8\r.0\r");
    link_->Arrive(":0100002601D8\r");

    ASSERT_TRUE(buffer_->ResponseReady());
    // The refusal comes out first, even though it arrived after the 0x1A record.
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x12);
    EXPECT_EQ(buffer_->LastRecord.Count, 0);
    ASSERT_TRUE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x1A);
    EXPECT_EQ(ReadWordBE(buffer_->LastRecord.Data), 0x0100);
    ASSERT_TRUE(buffer_->ResponseReady());  // the record with a space in it is no record
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x26);
    EXPECT_EQ(buffer_->LastRecord.Data[0], 1);
    EXPECT_FALSE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->ResponseText(), ":01000026 01D8\r");
}

// A search that already passed a text must see a reply completed later: by more bytes, or by
// taking out an acknowledgement that split a record in two.
TEST_F(ComBufferTest, RepliesCompletedAfterAnEarlierSearchAreFound)
{
    // FindText gives a 1-based position, or 0 when the text is absent.
    link_->Arrive("noise:0000");
    EXPECT_FALSE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->FindText("OK\r\n"), 0);
    link_->Arrive("0014EC\rO");
    EXPECT_EQ(buffer_->FindText("OK\r\n"), 0);
    link_->Arrive("K\r\n:000000.");
    // "noise" (5 characters), the record (11) and its CR end at position 17, so the O of OK is at
    // 18.
    EXPECT_EQ(buffer_->FindText("OK\r\n"), 18);
    ASSERT_TRUE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x14);

    EXPECT_FALSE(buffer_->ResponseReady());
    // The ".0\r" splits ":000000" from "12EE\r". Once it is taken out, the joined ":00000012EE"
    // has a valid checksum: 0x100 - 0x12 = 0xEE.
    link_->Arrive("0\r12EE\r");
    ASSERT_TRUE(buffer_->ResponseReady());  // the ".0"
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x12);
    ASSERT_TRUE(buffer_->ResponseReady());  // ":00000012EE" joined across it
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x12);
    EXPECT_EQ(buffer_->ResponseText(), "noiseOK\r\n");
}

// A board that floods hex digits after a colon: each search goes on where the last one stopped,
// and what comes after the flood is still read right.
TEST_F(ComBufferTest, AFloodOfDigitsAfterAColonIsReadOnceAndRepliesAfterItAreFound)
{
    link_->Arrive(":");
    for (int chunk = 0; chunk < 64; ++chunk) {
        // This adds 64 chunks of 8192 digits, 524288 in all, with no CR after any of them yet.
        link_->Arrive(std::string(8192, 'F'));
        EXPECT_FALSE(buffer_->ResponseReady());
    }
    link_->Arrive("F.1\rF\r:00000014EC\r");
    ASSERT_TRUE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->LastRecord.RecType, 0x14);
    // The flood joined across the acknowledgement is one match with FF bytes: it does not decode.
    EXPECT_FALSE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->ResponseText(), ":00000014EC\r");
    ASSERT_TRUE(buffer_->ResponseReady());
    EXPECT_EQ(buffer_->ResponseText(), "");
}

TEST_F(ComBufferTest, FindTextAndDropText)
{
    link_->Arrive("xxOK\r\n");
    // Position 3 is 1-based; "KO" and the empty text both give 0.
    EXPECT_EQ(buffer_->FindText("OK\r\n"), 3);
    EXPECT_EQ(buffer_->FindText("KO"), 0);
    EXPECT_EQ(buffer_->FindText(""), 0);
    // DropText removes as many leading characters as its argument has, whatever the text it holds.
    buffer_->DropText("ab");
    EXPECT_EQ(buffer_->ResponseText(), "OK\r\n");
    EXPECT_EQ(buffer_->FindText("OK\r\n"), 1);
    buffer_->DropText("longer than the text");
    EXPECT_FALSE(buffer_->HasText());
}

TEST_F(ComBufferTest, SendsAndTheAwaitingReplyEvent)
{
    buffer_->SendRecord(":00000010F0");
    EXPECT_TRUE(awaitingReply_.IsSet());
    buffer_->SendRecordNoWait(":00000010F0");
    EXPECT_FALSE(awaitingReply_.IsSet());
    awaitingReply_.Set();
    buffer_->SendText("%a");
    EXPECT_FALSE(awaitingReply_.IsSet());
    // Records are written with a CR added, while SendText writes its text unchanged.
    EXPECT_EQ(link_->Written(), (std::vector<std::string>{":00000010F0\r", ":00000010F0\r", "%a"}));
}

TEST_F(ComBufferTest, ArrivalSetsDataArrivedAndEndsTheWait)
{
    awaitingReply_.Set();
    link_->Arrive("abc");
    EXPECT_TRUE(dataArrived_.IsSet());
    EXPECT_FALSE(awaitingReply_.IsSet());
    EXPECT_EQ(buffer_->ResponseText(), "abc");
}

TEST(ComBufferOwnership, ClosesEveryTransportAtTheEnd)
{
    TConnectionType seen = ctTCP;
    auto link = std::make_unique<TRecordingLink>();
    link->ConTypeSeen = &seen;
    {
        TCombuffer buffer(std::move(link));
        // The link reports through seen. It still reads ctTCP while the buffer lives, and ctNONE
        // once the buffer is destroyed.
        EXPECT_EQ(seen, ctTCP);
    }
    EXPECT_EQ(seen, ctNONE);
}

// The user-interface thread appends while the sequencer thread takes replies: every record
// comes out once, in order, whatever the chunking.
TEST_F(ComBufferTest, RepliesSurviveAppendsFromAnotherThread)
{
    constexpr int kRecords = 2000;
    std::atomic<bool> done{false};
    std::thread arrivals([&] {
        std::string all;
        for (int i = 0; i < kRecords; ++i)
            all += i % 2 == 0 ? ":020000220001DB\r\n" : ":020000220002DA\r\n";
        for (std::size_t pos = 0; pos < all.size(); pos += 7)
            link_->Arrive(all.substr(pos, 7));
        done = true;
    });
    int taken = 0;
    bool ordered = true;
    while (taken < kRecords) {
        // done is read before the search. So when it is true and nothing is ready, every byte had
        // already arrived, and stopping loses no record.
        const bool allArrived = done;
        // Resetting before the search means an arrival after it sets the event again and ends the
        // wait.
        dataArrived_.Reset();
        if (buffer_->ResponseReady()) {
            ordered = ordered && buffer_->LastRecord.Data[1] == (taken % 2 == 0 ? 1 : 2);
            ++taken;
        } else if (allArrived) {
            break;
        } else {
            (void)dataArrived_.WaitFor(std::chrono::milliseconds(100));
        }
    }
    arrivals.join();
    EXPECT_EQ(taken, kRecords);
    EXPECT_TRUE(ordered);
    // Only the LF after each record remains.
    EXPECT_EQ(buffer_->ResponseText(), std::string(kRecords, '\n'));
}

}  // namespace
