#include "handlers/GestSync.h"

#include <algorithm>

#include "link/ComBuffer.h"

using namespace std::chrono_literals;

namespace {

constexpr auto PresenceTimeout = 50ms;
constexpr auto VariableEchoTimeout = 100ms;
constexpr auto PercentInterval = 50ms;
constexpr auto DotTimeout = 500ms;
constexpr auto LpcSyncTimeout = 100ms;
constexpr auto LpcRetryPause = 100ms;

// Link variables of the board's application: its device type, and the updater variable that
// sends it into its loader (1, then 254, each echoed back).
constexpr std::size_t DeviceVariable = 0;
constexpr std::size_t UpdaterVariable = 1;
constexpr std::uint16_t EnterLoaderRequest = 1;
constexpr std::uint16_t EnterLoaderConfirm = 254;

constexpr std::uint8_t LoaderReadyType = 0x11;
const std::string RetryOption = "p";

// Every % key: those outside the four are claimed to be reported as invalid.
constexpr THandlerKey KeyTable[] = {{'%'}};

const std::string PortErrorMessage =
    "Unable to open selected port.\r\nPlease check settings in the Port/Setup menu, and that\r\n"
    "no other program is using the port.";

bool IsDecimalDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 1-based position of what in text, 0 when absent, as the response buffer counts.
std::size_t Position(const std::string& text, const std::string& what)
{
    const auto pos = text.find(what);
    return pos == std::string::npos ? 0 : pos + 1;
}

}  // namespace

TGestSync::TGestSync(const THandlerServices& services) : TGestProg(services, Keys(), ssRELEASE) { }

THandlerKeys TGestSync::Keys()
{
    return KeyTable;
}

TStepOutcome TGestSync::Step()
{
    switch (static_cast<TSyncState>(StepState)) {
    case ssIDLE: StepIdle(); break;
    case ssREOPEN_SLOW_BOOT: ReopenSlowBoot(); break;
    case ssSET_OPTION:
        syncOption_ = Line().Operand;
        Succeed();
        break;
    case ssLPC_OPEN: LpcOpen(); break;
    case ssLPC_SYNCHRONIZED: LpcSynchronized(); break;
    case ssLPC_SYNC_OK: LpcSyncOk(); break;
    case ssLPC_FREQUENCY_OK: LpcFrequencyOk(); break;
    case ssLPC_ECHO_OFF: LpcEchoOff(); break;
    case ssAPP_OPEN: AppOpen(); break;
    case ssAPP_PRESENCE: AppPresence(); break;
    case ssAPP_ENTER_LOADER: AppEnterLoader(); break;
    case ssAPP_CONFIRM: AppConfirm(); break;
    case ssBOOT_OPEN: BootOpen(); break;
    case ssSEND_PERCENT: SendPercent(); break;
    case ssWAIT_DOT: WaitDot(); break;
    case ssWAIT_READY: WaitReady(); break;
    case ssRELEASE: return Release();
    default: StepState = ssIDLE; break;
    }
    return Running();
}

std::string TGestSync::Refusal(const TScriptLine& line)
{
    if (line.C2 == 'p' && !IsDecimalDigits(line.Operand))
        return line.InvalidOperand();
    if (line.C2 != 'a' && line.C2 != 'f' && line.C2 != 'o' && line.C2 != 'p')
        return line.InvalidInstruction();
    return {};
}

void TGestSync::StepIdle()
{
    const std::string operand = Line().Operand;
    switch (Line().C2) {
    case 'a':
        Claim(ssAPP_OPEN);
        deadline_ = Now() + PresenceTimeout;
        break;
    case 'f': Claim(ssSET_OPTION); break;
    case 'o': Claim(ssREOPEN_SLOW_BOOT); break;
    case 'p':
        Claim(ssLPC_OPEN);
        // The frequency goes to the loader as written; anything but digits would leave it
        // waiting for a frequency for ever.
        if (!IsDecimalDigits(operand)) {
            Abort(Line().InvalidOperand());
            return;
        }
        deadline_ = Now() + PresenceTimeout;
        retryAt_ = Now();
        break;
    default:
        // Claimed, so that the processor does not report the same line a second time.
        Claim(ssRELEASE);
        Abort(Line().InvalidInstruction());
        break;
    }
}

void TGestSync::Reset()
{
    TGestProg::Reset();
    syncOption_.clear();
}

bool TGestSync::Reopen(bool boot, bool slow)
{
    const TLinkOpen open = Services().Link.ReopenLink(boot, slow);
    if (!open)
        AbortForLink(PortErrorMessage, open);
    return open.IsOpen;
}

void TGestSync::ReopenSlowBoot()
{
    if (Reopen(true, true))
        Succeed();
}

// ---- the microcontroller's serial boot loader ------------------------------------------------
// It echoes what it receives until "A 0", so its answers are looked for after position 1.

void TGestSync::LpcOpen()
{
    if (Now() < retryAt_)
        return;
    if (!Reopen(true, true))
        return;
    // What came before the "?" is no answer to it, and a line left at the front would keep
    // "Synchronized" from ever being first.
    Buffer().ClearResponse();
    Buffer().SendText("?");
    deadline_ = SentAt() + LpcSyncTimeout;
    StepState = ssLPC_SYNCHRONIZED;
}

void TGestSync::LpcSynchronized()
{
    // One look at the text for both tests: a line end arriving between two searches would
    // make the loader's own answer, still incomplete at the first, look like another line.
    TCombuffer& buffer = Buffer();
    std::string text;
    const auto lineCame = [&] {
        text = buffer.ResponseText();
        return Position(text, "Synchronized\r\n") == 1 || Position(text, "\r\n") > 1;
    };
    // The window includes its last millisecond.
    switch (AwaitReply(lineCame, deadline_ + THandlerClock::duration(1))) {
    case TReplyWait::rwWAITING:
    case TReplyWait::rwABORTED: return;
    case TReplyWait::rwANSWERED:
        if (Position(text, "Synchronized\r\n") == 1) {
            buffer.ClearResponse();
            buffer.SendRecord("Synchronized");
            StepState = ssLPC_SYNC_OK;
            return;
        }
        break;
    case TReplyWait::rwTIMED_OUT: break;
    }
    LpcNoSync();
}

// Another line came, or none in time: a false condition, or with the retry option a new try.
void TGestSync::LpcNoSync()
{
    if (syncOption_ != RetryOption) {
        Fail("");
        return;
    }
    Services().Operator.HandshakeRetried();
    retryAt_ = Now() + LpcRetryPause;
    StepState = ssLPC_OPEN;
}

bool TGestSync::LoaderAnswered(const std::string& success, const std::string& failure)
{
    // Both answers are looked for in one copy of the text, for the reason given above.
    TCombuffer& buffer = Buffer();
    std::string text;
    const auto answered = [&] {
        text = buffer.ResponseText();
        return Position(text, success) > 1 || Position(text, failure) > 1;
    };
    if (AwaitReply(answered) != TReplyWait::rwANSWERED)
        return false;
    if (Position(text, success) > 1) {
        buffer.ClearResponse();
        return true;
    }
    Abort("Communication error.");
    return false;
}

void TGestSync::LpcSyncOk()
{
    if (LoaderAnswered("OK\r\n", "\r\n")) {
        Buffer().SendRecord(Line().Operand);
        StepState = ssLPC_FREQUENCY_OK;
    }
}

void TGestSync::LpcFrequencyOk()
{
    if (LoaderAnswered("OK\r\n", "1\r\n")) {
        Buffer().SendRecord("A 0");
        StepState = ssLPC_ECHO_OFF;
    }
}

void TGestSync::LpcEchoOff()
{
    if (LoaderAnswered("0\r\n", "1\r\n"))
        Succeed();
}

// ---- the board's own loader --------------------------------------------------------------------

void TGestSync::AppOpen()
{
    if (!Reopen(false, false))
        return;
    Buffer().Driver().RequestPresence();
    deadline_ = SentAt() + PresenceTimeout;
    StepState = ssAPP_PRESENCE;
}

// An application that does not answer is not running: the operator switches the board on with
// ENTER held, which starts its loader, and the loader is looked for in boot mode.
void TGestSync::AppPresence()
{
    TComLink& link = Buffer().Driver();
    switch (AwaitReply([&link] { return link.IsPresent(); }, deadline_)) {
    case TReplyWait::rwWAITING:
    case TReplyWait::rwABORTED: return;
    case TReplyWait::rwTIMED_OUT:
        Services().Operator.Log("Switch the device ON while pressing ENTER");
        StepState = ssBOOT_OPEN;
        return;
    case TReplyWait::rwANSWERED: break;
    }
    Services().Data.SetDeviceType(link.ReadVariable(DeviceVariable));
    if (!Services().Data.IsDeviceTypeKnown()) {
        Abort("Device not supported !");
        return;
    }
    link.WriteVariable(UpdaterVariable, EnterLoaderRequest);
    deadline_ = SentAt() + VariableEchoTimeout;
    StepState = ssAPP_ENTER_LOADER;
}

bool TGestSync::VariableEchoed(std::uint16_t value)
{
    TComLink& link = Buffer().Driver();
    switch (AwaitReply([&link, value] { return link.ReadVariable(UpdaterVariable) == value; }, deadline_)) {
    case TReplyWait::rwANSWERED: return true;
    case TReplyWait::rwTIMED_OUT: Abort("Cannot synchronize."); return false;
    default: return false;
    }
}

void TGestSync::AppEnterLoader()
{
    if (!VariableEchoed(EnterLoaderRequest))
        return;
    Buffer().Driver().WriteVariable(UpdaterVariable, EnterLoaderConfirm);
    deadline_ = SentAt() + VariableEchoTimeout;
    StepState = ssAPP_CONFIRM;
}

void TGestSync::AppConfirm()
{
    if (!VariableEchoed(EnterLoaderConfirm))
        return;
    Services().Data.SetSynchronized(true);
    StepState = ssBOOT_OPEN;
}

void TGestSync::BootOpen()
{
    if (Reopen(true, false))
        StepState = ssSEND_PERCENT;
}

void TGestSync::SendPercent()
{
    if (Now() < deadline_)
        return;
    Buffer().SendText("%");
    deadline_ = SentAt() + DotTimeout;
    StepState = ssWAIT_DOT;
}

// The loader answers every "%" with "."; "%" is repeated 50 ms after a send that brought
// nothing, and 500 ms after one that brought an answer without a ".".
void TGestSync::WaitDot()
{
    TCombuffer& buffer = Buffer();
    const bool received = buffer.HasText();
    const auto deadline = received ? deadline_ : Now();
    switch (AwaitReply([&buffer] { return buffer.FindText(".") > 0; }, deadline)) {
    case TReplyWait::rwWAITING:
    case TReplyWait::rwABORTED: return;
    case TReplyWait::rwANSWERED:
        buffer.DropText(".");
        buffer.SendText(".");
        StepState = ssWAIT_READY;
        return;
    case TReplyWait::rwTIMED_OUT:
        if (received)
            buffer.ClearResponse();
        else
            deadline_ = Now() + PercentInterval;
        StepState = ssSEND_PERCENT;
        return;
    }
}

void TGestSync::WaitReady()
{
    TCombuffer& buffer = Buffer();
    if (!AwaitRecord())
        return;
    if (buffer.LastRecord.RecType == LoaderReadyType)
        Succeed();
    else
        Abort("Cannot synchronize.");
}
