#include "sequencer/Sequenceur.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "handlers/HandlerChain.h"

using namespace std::chrono_literals;

namespace {

constexpr auto IdlePause = 50ms;
constexpr auto NewsWait = 1ms;
constexpr auto ReplyWait = 10ms;
// A TCP connect completes on the user-interface thread; the board needs this long after it.
constexpr auto TcpSettleTime = 500ms;
constexpr std::uint32_t NormalBaud = 9600;
constexpr std::uint32_t BootBaudSlow = 19200;
constexpr std::uint32_t BootBaud = 115200;
const std::string MainSection = "MAIN";

// Two steps below normal, one above idle; a refusal only costs priority, never behaviour.
void LowerThreadPriority()
{
    [[maybe_unused]] const int result = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

}  // namespace

TSequenceur::TSequenceur(TUiDispatcher& dispatcher, std::unique_ptr<TComLink> driver,
                         const std::filesystem::path& programFolder)
    : dispatcher_(dispatcher), notifications_(std::make_shared<TSequenceurNotifications>()), product_(programFolder),
      buffer_(std::make_unique<TCombuffer>(std::move(driver)))
{
    product_.OnStatusLine = [this](const std::string& text) { Log(text); };
    buffer_->SetEvents(dataArrivedEvent_, awaitingReplyEvent_);
    // Why the link failed, on a status line as soon as the link knows it, and beside the message
    // of the handler that aborts because the link did not open.
    buffer_->Driver().SetOnCause([this](const std::string& cause) {
        LinkReportedCause(cause);
        Log(cause);
    });
    buffer_->SetProgressCallbacks([this](int channel, std::uint32_t value) { SetProgressMax(channel, value); },
                                  [this](int channel, std::uint32_t value) { SetProgressPosition(channel, value); });

    chain_ = MakeHandlerChain(handlerServices_);
    for (auto& handler : chain_)
        handler->SetResponseBuffer(*buffer_);
    IScriptServices& script = *this;
    processor_ = std::make_unique<TProcessor>(script, chain_);
    ResetRun();

    thread_ = std::thread([this] { ThreadLoop(); });
}

TSequenceur::~TSequenceur()
{
    Terminate();
}

void TSequenceur::SetNotifications(TSequenceurNotifications notifications)
{
    *notifications_ = std::move(notifications);
}

void TSequenceur::SetDeviceTypeChooser(TDeviceTypeChooser* chooser)
{
    chooser_ = chooser;
    product_.SetDeviceTypeChooser(chooser);
}

void TSequenceur::SetHandlerClock(const THandlerNow& now)
{
    for (auto& handler : chain_)
        handler->SetClock(now);
}

void TSequenceur::AppendHandler(const THandlerFactory& factory)
{
    chain_.push_back(factory(handlerServices_));
    chain_.back()->SetResponseBuffer(*buffer_);
}

bool TSequenceur::LoadProduct()
{
    std::string message;
    const bool loaded = product_.LoadProduct(message);
    {
        std::lock_guard guard(sharedLock_);
        result_ = {message, {}};
    }
    if (loaded) {
        for (auto& handler : chain_)
            handler->SetMemoryMap(product_.MemoryMap());
    }
    return loaded;
}

// ---- main window side ---------------------------------------------------------------------

bool TSequenceur::CheckLinkSettings()
{
    std::string message;
    if (product_.CheckLinkSettings(message))
        return true;
    success_ = false;
    std::lock_guard guard(sharedLock_);
    result_ = {message, {}};
    return false;
}

bool TSequenceur::RequestRun(TManualResetEvent& request, const std::filesystem::path& script)
{
    if (!std::filesystem::exists(script)) {
        Log("Unable to load " + script.string() + " !");
        return false;
    }
    {
        std::lock_guard guard(sharedLock_);
        scriptPath_ = script.string();
    }
    request.Set();
    WakeLoop();
    return true;
}

bool TSequenceur::Start()
{
    if (!CheckLinkSettings()) {
        Log("Please check communication settings.");
        return false;
    }
    return RequestRun(startRequest_, product_.StartScript());
}

void TSequenceur::ReadID()
{
    if (IsRunning() || !CheckLinkSettings())
        return;
    [[maybe_unused]] const bool requested = RequestRun(readIDRequest_, product_.ReadIDScript());
}

void TSequenceur::Stop()
{
    stopRequest_.Set();
    WakeLoop();
}

TRunResult TSequenceur::TakeResult()
{
    finishedEvent_.Reset();
    return Result();
}

std::uint32_t TSequenceur::ProgressPercent(int channel) const
{
    if (channel < 0 || channel >= 2)
        return 0;
    const auto index = static_cast<std::size_t>(channel);
    return Percent(progressPosition_[index], progressMax_[index]);
}

std::uint32_t TSequenceur::Percent(std::uint32_t position, std::uint32_t max)
{
    if (max < 1)
        return 0;
    const std::uint64_t scaled = std::uint64_t{position} * 100;
    std::uint64_t quotient = scaled / max;
    const std::uint64_t twiceRemainder = 2 * (scaled % max);
    if (twiceRemainder > max || (twiceRemainder == max && quotient % 2 == 1))
        ++quotient;
    return static_cast<std::uint32_t>(quotient);
}

// Stopping the dispatcher abandons every wait for the user-interface thread, the link
// driver's included, so the thread ends even while the caller blocks that thread by joining.
void TSequenceur::Terminate()
{
    // The program ends in the middle of a run (closed, or a signal): that run did not complete.
    if (runningEvent_.IsSet())
        MarkRunFailed();
    stopRequest_.Set();
    terminateEvent_.Set();
    dispatcher_.Stop();
    WakeLoop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

std::string TSequenceur::ResultMessage() const
{
    std::lock_guard guard(sharedLock_);
    return result_.Message;
}

TRunResult TSequenceur::Result() const
{
    std::lock_guard guard(sharedLock_);
    return result_;
}

std::string TSequenceur::ScriptPath() const
{
    std::lock_guard guard(sharedLock_);
    return scriptPath_;
}

std::string TSequenceur::DeviceID() const
{
    std::lock_guard guard(sharedLock_);
    return deviceID_;
}

// ---- the thread -----------------------------------------------------------------------------

void TSequenceur::ThreadLoop()
{
    LowerThreadPriority();
    while (!terminateEvent_.IsSet())
        Pass();
}

void TSequenceur::Pass()
{
    Pace();
    TakeRequest();
    Act();
}

// A pass that has nothing to wait for sleeps until data arrives or a request is made, at most
// NewsWait, instead of spinning; data that is already there lets the pass run at once.
// On a fast link the reply can arrive before the record's sender marks it awaited: data that
// came in this pass goes to the handler at once instead of waiting ReplyWait for more.
void TSequenceur::Pace()
{
    bool arrived = false;
    if (pacing_ == pmYield) {
        std::this_thread::yield();
        arrived = dataArrivedEvent_.IsSet();
    } else {
        arrived = dataArrivedEvent_.IsSet() || dataArrivedEvent_.WaitFor(NewsWait);
    }
    dataArrivedEvent_.Reset();
    if (!arrived && awaitingReplyEvent_.IsSet() && dataArrivedEvent_.WaitFor(ReplyWait))
        dataArrivedEvent_.Reset();
}

void TSequenceur::TakeRequest()
{
    if (initRequest_.IsSet()) {
        initRequest_.Reset();
        runningEvent_.Reset();
        finishedEvent_.Reset();
        Log("Click on button START to begin program operation");
        greeted_ = true;
        runState_ = rsIDLE;
    } else if (readIDRequest_.IsSet()) {
        readIDRequest_.Reset();
        runningEvent_.Set();
        runState_ = rsBEGIN;
    } else if (startRequest_.IsSet()) {
        startRequest_.Reset();
        awaitingReplyEvent_.Reset();
        runningEvent_.Set();
        runState_ = rsBEGIN;
    } else if (stopRequest_.IsSet()) {
        stopRequest_.Reset();
        // A stop while idle ends no run, and fails none.
        if (runningEvent_.IsSet())
            MarkRunFailed();
        runningEvent_.Reset();
        runState_ = rsABORT;
    }
}

void TSequenceur::Act()
{
    switch (runState_) {
    case rsIDLE:
        if (dataArrivedEvent_.WaitFor(IdlePause))
            dataArrivedEvent_.Reset();
        break;
    case rsBEGIN: Begin(); break;
    case rsRUNNING: StepProcessor(); break;
    case rsABORT:
        SetResult({"Process aborted by user.", {}});
        aborted_ = true;
        runState_ = rsEND;
        break;
    case rsCOMPLETED: Complete(); break;
    case rsEND:
    default: End(); break;
    }
}

// An error raised inside a step (a file that cannot be read, a value that does not convert)
// ends the run as a fatal failure with its text, instead of ending the program.
void TSequenceur::StepProcessor()
{
    try {
        processor_->Step();
        if (processor_->Finished())
            runState_ = rsCOMPLETED;
    } catch (const std::exception& error) {
        LineEnded(TStepOutcome::Ended(TStepEnd::seABORTED, error.what()));
        runState_ = rsCOMPLETED;
    }
}

void TSequenceur::Begin()
{
    const bool cleared = RunOnUiThread([notifications = notifications_] {
        if (notifications->ClearStatus)
            notifications->ClearStatus();
    });
    // Only a program that is ending abandons them; its loop ends after this pass.
    if (!cleared)
        return;
    for (auto& handler : chain_) {
        handler->Reset();
        handler->SetReplyTimeout(product_.ReplyTimeout());
    }
    if (!ConfigureLink())
        return;
    ResetRun();
    buffer_->ClearResponse();
    progressMax_[1] = ComponentCount();
    std::string script;
    {
        std::lock_guard guard(sharedLock_);
        script = scriptPath_;
    }
    processor_->Load(script, MainSection);
    runState_ = rsRUNNING;
}

// On the user-interface thread, where the transports live. Setting ctNONE closes an open link,
// so the setters after it do not reopen it.
bool TSequenceur::ConfigureLink()
{
    const TLinkSettings settings = product_.LinkSettings();
    TComLink& driver = buffer_->Driver();
    return RunOnUiThread([&driver, &settings] {
        driver.SetComPort(settings.COMPort);
        driver.SetBootMode(false);
        driver.SetConType(ctNONE);
        driver.SetRemoteIPAddress(settings.RemoteIP);
        driver.SetRemoteIPPort(settings.RemotePort);
        driver.SetLocalIPPort(settings.LocalPort);
        driver.SetConType(settings.ConType);
    });
}

void TSequenceur::ResetRun()
{
    synchronized_ = false;
    updateAllowed_ = false;
    success_ = false;
    fatal_ = false;
    aborted_ = false;
    deviceType_ = 0;
    idNumber_ = 0;
    scriptFolder_.clear();
    currentKey_.clear();
    currentOperand_.clear();
    std::lock_guard guard(sharedLock_);
    deviceID_.clear();
    result_ = {};
}

// Only a run whose last instruction succeeded completed; a false last condition or an
// instruction that no handler takes ends it as failed as surely as a fatal failure does.
void TSequenceur::Complete()
{
    if (!fatal_ && success_)
        SetResult({"Program operation completed", {}});
    else
        MarkRunFailed();
    runState_ = rsEND;
}

void TSequenceur::End()
{
    buffer_->ClearResponse();
    buffer_->Driver().Close();
    buffer_->ClearResponse();
    progressPosition_[0] = 0;
    progressPosition_[1] = 0;
    runningEvent_.Reset();
    finishedEvent_.Set();
    runState_ = rsIDLE;
}

bool TSequenceur::RunOnUiThread(std::function<void()> work)
{
    return dispatcher_.RunAndWait(std::move(work));
}

std::uint32_t TSequenceur::ComponentCount() const
{
    return componentList_ != nullptr ? componentList_->ComponentCount() : 0;
}

// ---- services -------------------------------------------------------------------------------

void TSequenceur::SetResult(const TRunResult& result)
{
    {
        std::lock_guard guard(sharedLock_);
        result_ = result;
    }
    if (!result.Message.empty())
        Log(result.Message);
}

void TSequenceur::SetProgressPosition(int channel, std::uint32_t value)
{
    if (channel < 0 || channel >= 2)
        return;
    // A component's index counts the group headings above it while the maximum counts only
    // components, so the index can pass the maximum; the bar then shows full.
    if (channel == 1)
        value = std::min(value, progressMax_[1].load());
    progressPosition_[static_cast<std::size_t>(channel)] = value;
}

void TSequenceur::SetProgressMax(int channel, std::uint32_t value)
{
    if (channel < 0 || channel >= 2)
        return;
    progressMax_[static_cast<std::size_t>(channel)] = value;
}

void TSequenceur::LineFetched(const TScriptLine& line)
{
    currentKey_ = line.Key;
    currentOperand_ = line.Operand;
    success_ = false;
    fatal_ = false;
    SetResult({});
}

// The message on the status line, then the cause, unless the link showed it when it failed.
void TSequenceur::LineEnded(const TStepOutcome& outcome)
{
    success_ = outcome.End == TStepEnd::seSUCCEEDED;
    fatal_ = outcome.End == TStepEnd::seABORTED;
    SetResult({outcome.Message, outcome.Cause});
    if (!outcome.Cause.empty() && !outcome.CauseShown)
        Log(outcome.Cause);
}

void TSequenceur::Log(const std::string& text)
{
    // A line handed over while the program ends is not shown: nobody is left to read it.
    static_cast<void>(RunOnUiThread([notifications = notifications_, &text] {
        if (notifications->StatusLine)
            notifications->StatusLine(text);
    }));
}

void TSequenceur::SetDeviceType(std::uint16_t value)
{
    if (value == deviceType_)
        return;
    deviceType_ = value;
    const TMachineList& machines = product_.MachineList();
    const std::int32_t index = machines.IndexOfType(value);
    const std::string name = index >= 0 ? machines.Items(index).Name : "Unknown";
    Log("Device : " + name + " (" + std::to_string(value) + ")");
}

void TSequenceur::SetDeviceID(const std::string& id)
{
    std::lock_guard guard(sharedLock_);
    deviceID_ = id;
}

void TSequenceur::LookupIDNumber()
{
    const TIDList& ids = product_.IDList();
    const std::int32_t index = ids.IndexOf(DeviceID());
    idNumber_ = index >= 0 ? ids.Items(index).Number : 0;
}

bool TSequenceur::IsDeviceIDKnown() const
{
    return product_.IDList().IsFlagged(DeviceID());
}

bool TSequenceur::IsDeviceTypeKnown() const
{
    return product_.MachineList().IndexOfType(deviceType_) >= 0;
}

bool TSequenceur::IsComponentSelected(const std::string& name) const
{
    return manualMode_ && componentList_ != nullptr && componentList_->IsComponentSelected(name);
}

bool TSequenceur::IsComponentDeselected(const std::string& name) const
{
    return manualMode_ && componentList_ != nullptr && componentList_->IsComponentDeselected(name);
}

bool TSequenceur::IsComponentListed(const std::string& name) const
{
    return componentList_ != nullptr && componentList_->IsComponentListed(name);
}

std::int32_t TSequenceur::GetComponentIndex(const std::string& name) const
{
    return componentList_ != nullptr ? componentList_->GetComponentIndex(name) : -1;
}

std::uint16_t TSequenceur::GetProductVersion() const
{
    return product_.Product().Version;
}

std::uint16_t TSequenceur::SelectDeviceType()
{
    std::uint16_t choice = 0;
    const bool chosen = RunOnUiThread([this, &choice] {
        if (chooser_ != nullptr)
            choice = chooser_->ChooseDeviceType();
    });
    if (chosen)
        SetDeviceType(choice);
    return deviceType_;
}

// Opening in a mode: boot mode at 115200 bit/s (19200 when slow), normal mode at 9600; only a
// serial link takes the speed. A TCP connect runs on the user-interface thread, and the board
// is given time after it.
TLinkOpen TSequenceur::ReopenLink(bool boot, bool slow)
{
    if (buffer_->Driver().ConType() != ctTCP) {
        const std::uint32_t baud = !boot ? NormalBaud : (slow ? BootBaudSlow : BootBaud);
        return OpenLink(boot, baud);
    }
    TLinkOpen opened;
    TComLink& driver = buffer_->Driver();
    const bool ran = RunOnUiThread([&driver, boot, &opened] {
        driver.SetBootMode(boot);
        opened = driver.Open();
    });
    if (!ran)
        return {};
    opened = Opened(std::move(opened));
    // Waits on the end of the program rather than sleeping, so closing is not held up.
    [[maybe_unused]] const bool ending = terminateEvent_.WaitFor(TcpSettleTime);
    return opened;
}

void TSequenceur::LinkReportedCause(const std::string& cause)
{
    std::lock_guard guard(sharedLock_);
    linkCause_ = cause;
}

// The cause of a link that would not open goes to the status line beside the caller's message,
// once for as long as it stays the same, as the link reports its other failures; the value
// carries it every time.
TLinkOpen TSequenceur::Opened(TLinkOpen opened)
{
    bool fresh = false;
    {
        std::lock_guard guard(sharedLock_);
        fresh = !opened && opened.Cause != linkCause_;
        linkCause_ = opened ? std::string() : opened.Cause;
    }
    if (fresh && !opened.Cause.empty())
        Log(opened.Cause);
    return opened;
}

void TSequenceur::HandshakeRetried()
{
    // Abandoned only when the program ends, when there is no run left to stop.
    static_cast<void>(RunOnUiThread([notifications = notifications_] {
        if (notifications->SyncRetry)
            notifications->SyncRetry();
    }));
}

void TSequenceur::FileOpened(const std::string& path)
{
    if (onFileOpened_)
        onFileOpened_(path, currentKey_ + "=" + currentOperand_);
}

TLinkOpen TSequenceur::OpenLink(bool boot, std::uint32_t baud)
{
    TComLink& driver = buffer_->Driver();
    driver.SetBootMode(boot);
    if (driver.ConType() == ctRS232)
        driver.SetBaudRate(baud);
    return Opened(driver.Open());
}
