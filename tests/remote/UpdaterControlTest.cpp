// The controlled side of the channel against a controller written here: commands reach the
// handler on the user-interface thread, one per received message, and status goes back.

#include "remote/RemoteRecords.h"
#include "remote/UpdaterControl.h"
#include "tests/remote/RuntimeFolder.h"

#include "platform/qt/QtUiDispatcher.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Upper bound for every wait in this file, so a broken channel fails a test instead of hanging it.
constexpr auto HangLimit = 60s;

// QCoreApplication keeps using argc and argv for its whole life, so both are static. The instance
// check makes repeated calls across suites create only one application.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_remote";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication application(argc, argv);
    }
}

// The real dispatcher, counting the work that has run, so that a test knows when every
// received message has been processed, also those that carried no command.
class TCountingDispatcher : public TUiDispatcher {
public:
    // Each override hands the wrapped work to the Qt dispatcher, so counting never changes when or
    // on which thread work runs.
    bool RunAndWait(std::function<void()> work) override { return real_.RunAndWait(Counted(work)); }
    void Post(std::function<void()> work) override { real_.Post(Counted(work)); }
    bool IsUiThread() const override { return real_.IsUiThread(); }
    void Stop() override { real_.Stop(); }

    // Posted rises when work is handed over, Ran after it has finished. They are atomic because
    // the program's side may post from another thread while the test reads them.
    std::atomic<int> Posted{0};
    std::atomic<int> Ran{0};

private:
    std::function<void()> Counted(std::function<void()> work)
    {
        ++Posted;
        // The wrapper captures this, so the dispatcher must outlive every queued step; Ran is
        // incremented only after work returns.
        return [this, work = std::move(work)] {
            work();
            ++Ran;
        };
    }

    TQtUiDispatcher real_;
};

// Runs the Qt event loop in slices of at most 5 ms until condition holds, so posted steps execute
// on this thread. Returns false once HangLimit has passed.
bool PumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + HangLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// firstByte holds data[0], or -1 when the command carried no data; the defaulted == compares it
// too.
struct TCommand {
    int type;
    int address;
    int count;
    int firstByte;
    bool operator==(const TCommand&) const = default;
};

// Lets gtest print a TCommand when a comparison of command lists fails.
std::ostream& operator<<(std::ostream& out, const TCommand& c)
{
    return out << "{type " << c.type << ", address " << c.address << ", count " << c.count << ", data[0] "
               << c.firstByte << "}";
}

class UpdaterControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    UpdaterControlTest()
    {
        // The names of index 2: the controller reads status and writes control, and the program
        // side does the reverse.
        controller_.SetReadName(StatusSlotName(2));
        controller_.SetWriteName(ControlSlotName(2));
    }

    // The program's side as the main window sets it up: with the controller's slot there.
    std::unique_ptr<TUpdaterControl> Program()
    {
        // The status slot must exist before OpenStatus, which otherwise fails. The controller's
        // write side opens only after Start has created the control slot.
        EXPECT_TRUE(controller_.OpenRead());
        auto program = std::make_unique<TUpdaterControl>(dispatcher_);
        program->OnCommand = [this](TUpdaterControl&, std::uint8_t type, std::uint16_t address,
                                    const std::array<std::uint8_t, 255>& data, std::uint8_t count) {
            // With count 0, data[0] is not read and -1 is recorded.
            commands_.push_back({type, address, count, count > 0 ? data[0] : -1});
        };
        program->Index = 2;
        program->SetRole(true);
        EXPECT_TRUE(program->OpenStatus());
        EXPECT_TRUE(program->Start()) << program->LastError();
        EXPECT_TRUE(controller_.OpenWrite());
        return program;
    }

    // Every message the controller reads until none waits.
    std::vector<std::string> Received()
    {
        std::vector<std::string> messages;
        for (std::string message; controller_.Read(message);) {
            messages.push_back(message);
        }
        return messages;
    }

    // The control thread delivers status on its own time: reads until `count` messages came.
    std::vector<std::string> Received(std::size_t count)
    {
        // Waits at most 100 ms per poll, then drains every waiting message. It can therefore
        // return more than count messages, or fewer once HangLimit has passed.
        std::vector<std::string> messages;
        const auto deadline = std::chrono::steady_clock::now() + HangLimit;
        while (messages.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{controller_.ReadDescriptor(), POLLIN, 0};
            ::poll(&ready, 1, 100);
            for (std::string message; controller_.Read(message);) {
                messages.push_back(message);
            }
        }
        return messages;
    }

    // Reads until the message `last` came; every message up to it.
    std::vector<std::string> ReceivedUpTo(const std::string& last)
    {
        std::vector<std::string> messages;
        // Asks for one message at a time so that it stops at last; an empty batch means HangLimit
        // passed.
        while (messages.empty() || messages.back() != last) {
            const auto more = Received(1);
            if (more.empty()) {
                ADD_FAILURE() << "no " << last;
                break;
            }
            messages.insert(messages.end(), more.begin(), more.end());
        }
        return messages;
    }

    TRuntimeFolder runtime_;
    TCountingDispatcher dispatcher_;
    TMailSlot controller_;
    std::vector<TCommand> commands_;
};

TEST_F(UpdaterControlTest, CommandsOnePerReceivedMessage)
{
    struct TStep {
        std::string message;
        std::vector<TCommand> commandsSoFar;
    };
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
    };
    // The commands of types 4 and 6, with no data.
    const TCommand start{4, 0, 0, -1};
    const TCommand quit{6, 0, 0, -1};
    const std::vector<TCase> cases{
        {"start/stop", {{":00000004FC\r\n", {start}}}},
        {"type 5 as well", {{":00000005FB\r\n", {{5, 0, 0, -1}}}}},
        {"quit", {{":00000006FA\r\n", {quit}}}},
        {"types below 4 reach the handler", {{":00000002FE\r\n", {{2, 0, 0, -1}}}}},
        {"lower-case digits", {{":00000004fc\r\n", {start}}}},
        {"address and data come along", {{":01123404AA0B\r\n", {{4, 0x1234, 1, 0xAA}}}}},
        {"types 7 and 9 are dropped", {{":00000007F9\r\n", {}}, {":00000009F7\r\n", {}}, {":00000006FA\r\n", {quit}}}},
        {"a bad checksum is consumed, not passed", {{":00000004FD\r\n", {}}, {":00000006FA\r\n", {quit}}}},
        {"the second of two commands waits for the next message",
         {{":00000004FC\r\n:00000006FA\r\n", {start}}, {"", {start, quit}}}},
        {"noise before a record goes with it", {{"noise:12:0G\r:00000004FC\r\n", {start}}, {"", {start}}}},
        {"a message without a record waits for the rest", {{"xx:000000", {}}, {"04FC\r\n", {start}}}},
        {"CR without LF keeps what follows", {{":00000004FC\r:00000006FA\r\n", {start}}, {"", {start, quit}}}},
    };
    // Each case gets a fresh program side. Both controller slots are closed at its end, so the
    // next Program() can open them again.
    for (const TCase& c : cases) {
        commands_.clear();
        auto program = Program();
        int sent = 0;
        for (const TStep& step : c.steps) {
            controller_.Write(step.message);
            ++sent;
            // Ran can rise only while PumpUntil runs the event loop, so reading it after the Write
            // still gives the count before this message. An empty step message still makes a step
            // run, and that step delivers a command left from the previous message.
            const int target = dispatcher_.Ran + 1;
            ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Ran >= target; })) << c.name;
            EXPECT_EQ(commands_, step.commandsSoFar) << c.name << ", after message " << sent;
        }
        program.reset();
        controller_.CloseRead();
        controller_.CloseWrite();
    }
}

TEST_F(UpdaterControlTest, StatusRecordsAsTheControllerReadsThem)
{
    auto program = Program();
    // SendProgress(0, 50) gives a record whose one data byte is 32, which is 50 in hex.
    // SendMessageText("AB") gives one carrying 41 and 42, the bytes of its two characters.
    program->SendProgress(0, 50);
    program->SendProgress(1, 100);
    program->SendStatus(3);
    program->SendMessageText("AB");
    EXPECT_EQ(
        Received(4),
        (std::vector<std::string>{":0100000032CD\r\n", ":01000100649A\r\n", ":00000003FD\r\n", ":0200000141427A\r\n"}));
}

TEST_F(UpdaterControlTest, ALongStatusLineGoesInPiecesAndComesBackWhole)
{
    auto program = Program();
    std::string line;
    // 600 bytes do not fit one record of at most 255 data bytes: they go as 255, 255 and 90. With
    // "next", that makes the four messages awaited below.
    for (int i = 0; i < 600; ++i) {
        line += static_cast<char>('A' + i % 26);
    }
    line.back() = static_cast<char>(0xE9);  // Windows-1252 text travels as bytes
    program->SendMessageText(line);
    program->SendMessageText("next");

    TStatusReader reader;
    std::vector<std::string> texts;
    const auto messages = Received(4);
    ASSERT_EQ(messages.size(), 4U);
    for (const std::string& message : messages) {
        HexRecord record;
        ASSERT_TRUE(ParseRecord(message, record)) << message;
        EXPECT_EQ(record.RecType, 1);
        EXPECT_LE(record.Count, 255);
        // The reader joins the pieces, so the long line comes back as one text event.
        for (const TStatusEvent& event : reader.Feed(message)) {
            texts.push_back(event.Text);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{line, "next"}));
}

TEST_F(UpdaterControlTest, StatusIsDroppedWhenTheControllerHadNoSlot)
{
    TUpdaterControl program(dispatcher_);
    program.Index = 2;
    program.SetRole(true);
    // OpenStatus fails because the controller's status slot does not exist yet. Opening it later
    // does not help: the text is still dropped.
    EXPECT_FALSE(program.OpenStatus());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(controller_.OpenRead());
    program.SendMessageText("lost");
    EXPECT_TRUE(Received().empty());
}

// The controller reads nothing for a while: the program's status calls return at once, texts
// and codes arrive later all in order, and the bars' positions that piled up meanwhile shrink
// to the latest of each.
TEST_F(UpdaterControlTest, AControllerThatLagsGetsEveryTextAndCodeAndTheLatestPositions)
{
    auto program = Program();
    std::vector<std::string> texts;
    // 40 texts, each followed by 100 positions of each bar, 8000 positions in all.
    for (int line = 0; line < 40; ++line) {
        texts.push_back("line " + std::to_string(line));
        program->SendMessageText(texts.back());
        for (int tick = 0; tick < 100; ++tick) {
            program->SendProgress(0, static_cast<std::uint8_t>(tick));
            program->SendProgress(1, static_cast<std::uint8_t>(line));
        }
    }
    program->SendStatus(StatusRunEnded);
    program->SendMessageText("the result");

    TStatusReader reader;
    std::vector<std::string> received;
    int progressRecords = 0;
    int endCodes = 0;
    std::array<int, 2> lastPosition{-1, -1};
    // The last record of the result text marks the end of what the program sent.
    for (const std::string& message : ReceivedUpTo(TextMessages("the result").back())) {
        for (const TStatusEvent& event : reader.Feed(message)) {
            if (event.Kind == TStatusEvent::seText) {
                received.push_back(event.Text);
            } else if (event.Kind == TStatusEvent::seProgress) {
                ++progressRecords;
                lastPosition.at(static_cast<std::size_t>(event.Bar)) = event.Percent;
            } else {
                endCodes += event.Code == StatusRunEnded ? 1 : 0;
                // The end code must come only after all 40 texts.
                EXPECT_EQ(received.size(), texts.size()) << "the end code overtook a text";
            }
        }
    }
    texts.push_back("the result");
    EXPECT_EQ(received, texts);
    EXPECT_EQ(endCodes, 1);
    EXPECT_EQ(lastPosition, (std::array<int, 2>{99, 39}));
    // At most one of each bar between two texts once the controller's queue was full.
    EXPECT_LE(progressRecords, 2 * 41 + 20) << "positions were not merged";
}

// The window goes at the end of a run while the controller is not reading: what was queued
// still reaches it when it reads again.
TEST_F(UpdaterControlTest, WhatWasQueuedWhenTheProgramEndsReachesALateController)
{
    auto program = Program();
    for (int line = 0; line < 30; ++line) {
        program->SendMessageText("line " + std::to_string(line));
    }
    program->SendStatus(StatusRunEnded);
    program->SendMessageText("the result");
    // reset runs on its own thread so that this thread can keep reading while the program side
    // ends.
    std::thread ending([&] { program.reset(); });
    const auto messages = ReceivedUpTo(TextMessages("the result").back());
    ending.join();
    // 30 lines, the end code and the one record of the short result text make 32.
    EXPECT_EQ(messages.size(), 32U);
}

TEST_F(UpdaterControlTest, ASecondProgramWithTheSameIndexCannotStart)
{
    auto first = Program();
    TUpdaterControl second(dispatcher_);
    second.Index = 2;
    second.SetRole(true);
    // The first program holds index 2's control slot, so the second cannot start.
    EXPECT_FALSE(second.Start());
}

// The user-interface thread is busy elsewhere (here: not pumping) when the window goes.
TEST_F(UpdaterControlTest, EndingWhileAMessageWaitsForTheUserInterfaceThreadDoesNotHang)
{
    auto program = Program();
    controller_.Write(":00000006FA\r\n");
    const auto deadline = std::chrono::steady_clock::now() + HangLimit;
    // Sleeps without pumping, so the step posted for the quit command cannot run yet.
    while (dispatcher_.Posted == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(dispatcher_.Posted, 1);
    // Destroying the program while its step is still queued must return; the step then runs during
    // the pump below.
    program.reset();
    // The abandoned step runs later without touching the object that is gone.
    ASSERT_TRUE(PumpUntil([&] { return dispatcher_.Ran == 1; }));
    // The step ran, but the handler was not called after the program was gone.
    EXPECT_TRUE(commands_.empty());
}

}  // namespace
