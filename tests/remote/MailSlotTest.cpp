// The slots between two sides, in this process and with a process that dies holding one.

#include "remote/MailSlot.h"
#include "remote/SlotFolder.h"

#include "platform/RuntimeFolder.h"
#include "tests/remote/RuntimeFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

// Two slots wired crosswise: each side's write name is the other's read name. runtime_ is declared
// first, so XDG_RUNTIME_DIR points at a fresh folder before any slot opens. Members are destroyed
// in reverse order, so the variable is restored only after both slots are gone.
class MailSlotTest : public ::testing::Test {
protected:
    MailSlotTest()
    {
        program_.SetReadName("UpdaterControl2");
        program_.SetWriteName("UpdaterStatus2");
        controller_.SetReadName("UpdaterStatus2");
        controller_.SetWriteName("UpdaterControl2");
    }

    TRuntimeFolder runtime_;
    TMailSlot program_;
    TMailSlot controller_;
};

TEST_F(MailSlotTest, MessagesTravelWholeAndInOrderAndAReadNeverWaits)
{
    ASSERT_TRUE(program_.OpenRead()) << program_.LastError();
    ASSERT_TRUE(controller_.OpenWrite()) << controller_.LastError();
    std::string text = "unchanged";
    // An empty slot makes Read return false at once and leaves the string as it was.
    EXPECT_FALSE(program_.Read(text));
    EXPECT_EQ(text, "unchanged");

    const std::string large(100000, 'x');
    controller_.Write(":00000004FC\r\n");
    // An empty write still counts as a message: the second Read below returns true with an empty
    // string.
    controller_.Write("");
    // A 100000-byte message also arrives as a single message, after the two before it.
    controller_.Write(large);
    ASSERT_TRUE(program_.Read(text));
    EXPECT_EQ(text, ":00000004FC\r\n");
    ASSERT_TRUE(program_.Read(text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(program_.Read(text));
    EXPECT_EQ(text, large);
    EXPECT_FALSE(program_.Read(text));
}

TEST_F(MailSlotTest, OpenWriteFailsUntilThePeerHasCreatedItsSlotAndWritesAreDropped)
{
    // The controller has not created UpdaterStatus2 yet, so OpenWrite fails, and the Write below
    // is dropped without error.
    EXPECT_FALSE(program_.OpenWrite());
    EXPECT_FALSE(program_.IsWriteOpen());
    program_.Write("lost");
    ASSERT_TRUE(controller_.OpenRead());
    std::string text;
    // The earlier "lost" was never queued, so the slot opened afterwards is empty.
    EXPECT_FALSE(controller_.Read(text));
    ASSERT_TRUE(program_.OpenWrite());
    program_.Write("kept");
    ASSERT_TRUE(controller_.Read(text));
    EXPECT_EQ(text, "kept");
}

TEST_F(MailSlotTest, ANameStaysWithTheSideThatIsOpenAndAPeerThatComesBackIsFoundAgain)
{
    ASSERT_TRUE(controller_.OpenRead());
    // Renaming after OpenRead does not move the open slot: the program still reaches it under
    // UpdaterStatus2.
    controller_.SetReadName("Elsewhere");
    ASSERT_TRUE(program_.OpenWrite());
    program_.Write("first");
    std::string text;
    ASSERT_TRUE(controller_.Read(text));

    // The controller ends and a new one takes the name.
    controller_.CloseRead();
    // Writing after the reader closed must not break the writer; this message is not seen by the
    // next reader, whose first Read gives "second".
    program_.Write("while nobody listens");
    TMailSlot next;
    next.SetReadName("UpdaterStatus2");
    ASSERT_TRUE(next.OpenRead());
    // The write side opened before is not reopened, yet it reaches the new slot under the same
    // name.
    program_.Write("second");
    ASSERT_TRUE(next.Read(text));
    EXPECT_EQ(text, "second");
}

// The program's outbox waits on Full and drops on Gone.
TEST_F(MailSlotTest, SendTellsSentFromNoRoomYetFromNobodyThere)
{
    using TResult = TMailSlot::TSendResult;
    // A side whose write was never opened reports Gone, not Full.
    EXPECT_EQ(program_.Send("not open"), TResult::Gone);
    ASSERT_TRUE(controller_.OpenRead());
    ASSERT_TRUE(program_.OpenWrite());
    int sent = 0;
    // Sends until the controller's queue refuses one; the cap of 100000 bounds the loop if it
    // never fills.
    while (sent < 100000 && program_.Send(std::to_string(sent)) == TResult::Sent) {
        ++sent;
    }
    ASSERT_LT(sent, 100000) << "the controller's queue never filled";
    EXPECT_EQ(program_.Send(std::to_string(sent)), TResult::Full);
    std::string text;
    ASSERT_TRUE(controller_.Read(text));
    EXPECT_EQ(text, "0");
    // Reading one message makes room; poll waits up to 60 s for POLLOUT on the write descriptor
    // before the refused message is sent again.
    pollfd room{program_.WriteDescriptor(), POLLOUT, 0};
    ASSERT_EQ(::poll(&room, 1, 60000), 1) << "reading made no room";
    EXPECT_EQ(program_.Send(std::to_string(sent)), TResult::Sent);
    // Messages 1 to sent come in order, the last being the one retried after Full.
    for (int expected = 1; expected <= sent; ++expected) {
        ASSERT_TRUE(controller_.Read(text));
        EXPECT_EQ(text, std::to_string(expected));
    }
    controller_.CloseRead();
    // Once the reader has closed, Send reports Gone rather than Full.
    EXPECT_EQ(program_.Send("nobody there"), TResult::Gone);
}

// The updater gives XDG_RUNTIME_DIR a folder of its own for the toolkit when the user left it
// unset; its slots must stay where a controller started without the variable looks.
TEST_F(MailSlotTest, WithoutTheUsersRuntimeFolderTheSlotsAreInTheFixedFolder)
{
    // The fixed folder is /tmp/updater- plus the effective user id, e.g. /tmp/updater-1000 for uid
    // 1000.
    const fs::path fixed = "/tmp/updater-" + std::to_string(::geteuid());
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SlotFolderPath(), fixed);
    std::string error;
    const fs::path toolkit = EnsureRuntimeFolder(error);
    ASSERT_FALSE(toolkit.empty()) << error;
    // The variable EnsureRuntimeFolder set does not move the slots.
    EXPECT_EQ(SlotFolderPath(), fixed);
    ::setenv("XDG_RUNTIME_DIR", runtime_.Slots().parent_path().c_str(), 1);
    // With the variable set, the slots go in its updater subfolder, which is the path
    // runtime_.Slots() returns.
    EXPECT_EQ(SlotFolderPath(), runtime_.Slots());
}

TEST_F(MailSlotTest, ANameHeldByALiveSlotCannotBeCreatedAgain)
{
    ASSERT_TRUE(program_.OpenRead());
    TMailSlot second;
    second.SetReadName("UpdaterControl2");
    // A live slot holds the name, so a second OpenRead fails with an error that mentions "in use";
    // after CloseRead the same call succeeds.
    EXPECT_FALSE(second.OpenRead());
    EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
    program_.CloseRead();
    EXPECT_TRUE(second.OpenRead()) << second.LastError();
}

// The process that held the slot was killed: its socket file stays behind.
TEST_F(MailSlotTest, AStaleSocketFileLeftByAKilledProcessIsReplaced)
{
    // The pipe makes the parent wait until the child has tried OpenRead; '1' means the child now
    // holds UpdaterControl2.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        TMailSlot slot;
        slot.SetReadName("UpdaterControl2");
        const char byte = slot.OpenRead() ? '1' : '0';
        [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, '1');
    // While the child lives, the name is in use.
    EXPECT_FALSE(program_.OpenRead());
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // SIGKILL gives the child no chance to remove its socket file, so the file is still there and
    // the next OpenRead must replace it.
    ASSERT_TRUE(fs::exists(runtime_.Slots() / "UpdaterControl2"));

    ASSERT_TRUE(program_.OpenRead()) << program_.LastError();
    ASSERT_TRUE(controller_.OpenWrite());
    controller_.Write("after");
    std::string text;
    ASSERT_TRUE(program_.Read(text));
    EXPECT_EQ(text, "after");
}

TEST_F(MailSlotTest, AFolderOthersCouldUseIsRefused)
{
    // Each case sets a mode or an owner on the slot folder. Then both opens must fail and no
    // socket file may appear in it.
    fs::create_directory(runtime_.Slots());
    struct TCase {
        const char* name;
        mode_t mode;
        bool foreignOwner;
    };
    const TCase cases[] = {
        {"writable by others", 0777, false},
        {"writable by the group", 0770, false},
        {"readable by others", 0755, false},
        {"owned by another user", 0700, true},
    };
    for (const TCase& c : cases) {
        if (c.foreignOwner && ::geteuid() != 0) {
            continue;  // only root can give a folder away
        }
        ASSERT_EQ(::chmod(runtime_.Slots().c_str(), c.mode), 0);
        // Group -1 leaves the group as it is; giving the folder to uid 65534 needs root, hence the
        // skip above.
        ASSERT_EQ(::chown(runtime_.Slots().c_str(), c.foreignOwner ? 65534 : ::geteuid(), -1), 0);
        EXPECT_FALSE(program_.OpenRead()) << c.name;
        EXPECT_FALSE(program_.OpenWrite()) << c.name;
        EXPECT_FALSE(fs::exists(runtime_.Slots() / "UpdaterControl2")) << c.name;
    }
    // Owner and mode 0700 make the folder acceptable again, which the last OpenRead confirms.
    ASSERT_EQ(::chown(runtime_.Slots().c_str(), ::geteuid(), -1), 0);
    ASSERT_EQ(::chmod(runtime_.Slots().c_str(), 0700), 0);
    EXPECT_TRUE(program_.OpenRead()) << program_.LastError();
}

// A sender that became another user after it connected (only root can do that here).
TEST_F(MailSlotTest, AMessageFromAnotherUserIsDropped)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to send as another user";
    }
    ASSERT_TRUE(program_.OpenRead());
    const std::string path = (runtime_.Slots() / "UpdaterControl2").string();
    const pid_t sender = ::fork();
    if (sender == 0) {
        // The child connects while still root and then changes all three user ids before sending,
        // so the datagram comes from a sender that is now another user.
        const int socket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(1);
        }
        const char text[] = ":00000006FA\r\n";
        ::_exit(::send(socket, text, sizeof text - 1, 0) > 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(sender, &status, 0);
    // The child exits 0 only if send succeeded, so the other user's message did reach the slot.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(controller_.OpenWrite());
    controller_.Write("ours");

    std::string text;
    // Only the controller's message comes out: the other one was discarded, and nothing is left
    // after it.
    ASSERT_TRUE(program_.Read(text));
    EXPECT_EQ(text, "ours");
    EXPECT_FALSE(program_.Read(text));
}

}  // namespace
