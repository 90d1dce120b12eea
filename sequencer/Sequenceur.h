#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handlers/HandlerChain.h"
#include "link/ComBuffer.h"
#include "platform/ManualResetEvent.h"
#include "platform/UiDispatcher.h"
#include "sequencer/ComponentList.h"
#include "sequencer/DeviceTypeChooser.h"
#include "sequencer/MProcessor.h"
#include "sequencer/ProductFiles.h"
#include "sequencer/RunResult.h"

// What the sequencer tells the main window; each runs on the user-interface thread while the
// sequencer waits. A notification that is not connected is skipped.
struct TSequenceurNotifications {
    std::function<void(const std::string&)> StatusLine;
    std::function<void()> ClearStatus;
    // Connected in AutoStart mode only.
    std::function<void()> SyncRetry;
};

// The background thread that owns a run: the link (through the response buffer), the handler
// chain, the script processor and the state of the current run. The main window starts and
// stops runs through requests and polls IsRunning, HasFinished and the snapshots below.
class TSequenceur : private IHandlerLink,
                    private IHandlerProgress,
                    private IRunData,
                    private IHandlerOperator,
                    private IScriptServices {
public:
    enum TRunState : std::uint8_t {
        rsIDLE = 0,
        rsBEGIN = 1,
        rsRUNNING = 3,
        rsABORT = 4,
        rsCOMPLETED = 5,
        rsEND = 6,
    };

    // How a pass waits before it looks at the requests. pmEventWait sleeps until data arrives or
    // a request is made, at most 1 ms; pmYield only yields and keeps a core busy. pmYield exists
    // so that the benchmark can compare the two in one run.
    enum TPacing : std::uint8_t { pmEventWait, pmYield };

    using THandlerFactory = std::function<std::unique_ptr<TGestProg>(const THandlerServices&)>;

    // The thread starts at once, at the lowest priority the system grants.
    TSequenceur(TUiDispatcher& dispatcher, std::unique_ptr<TComLink> driver,
                const std::filesystem::path& programFolder);
    // Ends the thread if Terminate was not called; the link settings are not saved here.
    ~TSequenceur() override;
    TSequenceur(const TSequenceur&) = delete;
    TSequenceur& operator=(const TSequenceur&) = delete;

    // Set before the first run (from the user-interface thread).
    void SetNotifications(TSequenceurNotifications notifications);
    void SetComponentList(const IComponentList* list) { componentList_ = list; }
    // The dialog of SelectDeviceType; it outlives the sequencer.
    void SetDeviceTypeChooser(TDeviceTypeChooser* chooser);
    // Appends a handler after the six of the chain (tests and benchmarks).
    void AppendHandler(const THandlerFactory& factory);
    void SetPacing(TPacing pacing) { pacing_ = pacing; }
    // The clock of every handler that keeps a deadline: the hand-shake windows, the delay
    // instruction, the serial boot loader's answers. A fuzzer gives one it moves on itself, so
    // that waits cost nothing. Before the first run.
    void SetHandlerClock(const THandlerNow& now);

    [[nodiscard]] TProductFiles& Product() { return product_; }
    [[nodiscard]] const TProductFiles& Product() const { return product_; }
    // Loads the product folder and gives the memory map to the chain; false with the message
    // in ResultMessage.
    [[nodiscard]] bool LoadProduct();

    // Main window side (user-interface thread).
    [[nodiscard]] bool IsRunning() const { return runningEvent_.IsSet(); }
    [[nodiscard]] bool HasFinished() const { return finishedEvent_.IsSet(); }
    // The greeting has reached the main window: what a run reports comes after it.
    [[nodiscard]] bool Greeted() const { return greeted_; }
    // True when a run was requested; false after a status line says why not.
    bool Start();
    void ReadID();
    void Stop();
    // The finished run's result; the run is then no longer reported as finished.
    [[nodiscard]] TRunResult TakeResult();
    // 0 for a channel other than 0 and 1, or a maximum below 1.
    [[nodiscard]] std::uint32_t ProgressPercent(int channel) const;
    // position * 100 / max rounded to the nearest integer, halves to even; 0 when max < 1.
    [[nodiscard]] static std::uint32_t Percent(std::uint32_t position, std::uint32_t max);
    void SetManualMode(bool manual) { manualMode_ = manual; }
    [[nodiscard]] bool ManualMode() const { return manualMode_; }
    // Requests a stop and ends the thread, also while it waits for the user-interface thread.
    // Call it on the user-interface thread; it returns once the thread has ended.
    void Terminate();

    // Called on the sequencer thread with each file a programming instruction sends, and the
    // instruction ("Th=Firmware.hex"). Set before the first run.
    void SetOnFileOpened(std::function<void(const std::string& path, const std::string& instruction)> hook)
    {
        onFileOpened_ = std::move(hook);
    }
    // What the last run found, for its record; read once it has finished or the thread ended.
    [[nodiscard]] std::uint16_t RunDeviceType() const { return deviceType_; }
    [[nodiscard]] std::uint32_t RunRevision() const { return revision_; }
    [[nodiscard]] std::string ScriptPath() const;

    // Snapshots for display, taken while a run goes on.
    [[nodiscard]] bool Success() const { return success_; }
    [[nodiscard]] bool Aborted() const { return aborted_; }
    [[nodiscard]] std::string ResultMessage() const;
    [[nodiscard]] TRunResult Result() const;
    [[nodiscard]] std::string DeviceID() const;
    // 0 while every run completed; 1 once a run ended any other way (failed, aborted, stopped,
    // cut short by the end of the program), and 1 from then on.
    [[nodiscard]] int ExitStatus() const { return exitStatus_; }
    static constexpr int ExitRunFailed = 1;

private:
    void ThreadLoop();
    void Pass();
    void Pace();
    void TakeRequest();
    void Act();
    void StepProcessor();
    void Begin();
    [[nodiscard]] bool ConfigureLink();
    void ResetRun();
    void Complete();
    void End();
    void MarkRunFailed() { exitStatus_ = ExitRunFailed; }
    void WakeLoop() { dataArrivedEvent_.Set(); }
    // Runs work on the user-interface thread and waits; false when the sequencer is ending,
    // and the work then never runs.
    [[nodiscard]] bool RunOnUiThread(std::function<void()> work);
    TLinkOpen OpenLink(bool boot, std::uint32_t baud);
    TLinkOpen Opened(TLinkOpen opened);
    [[nodiscard]] bool CheckLinkSettings();
    bool RequestRun(TManualResetEvent& request, const std::filesystem::path& script);
    [[nodiscard]] std::uint32_t ComponentCount() const;

    // The run's result; a message goes on the status line.
    void SetResult(const TRunResult& result);
    void SetProgressPosition(int channel, std::uint32_t value);
    void SetProgressMax(int channel, std::uint32_t value);

    // The handlers' services and the processor's, called on the sequencer thread.
    TLinkOpen ReopenLink(bool boot, bool slow) override;
    void SetTransferMax(std::uint32_t value) override { SetProgressMax(0, value); }
    void SetTransferPosition(std::uint32_t value) override { SetProgressPosition(0, value); }
    void FileOpened(const std::string& path) override;
    [[nodiscard]] std::string GetScriptFolder() const override { return scriptFolder_; }
    [[nodiscard]] std::uint16_t GetDeviceType() const override { return deviceType_; }
    void SetDeviceType(std::uint16_t value) override;
    [[nodiscard]] bool IsDeviceTypeKnown() const override;
    void SetSynchronized(bool value) override { synchronized_ = value; }
    void SetDeviceID(const std::string& id) override;
    [[nodiscard]] bool IsDeviceIDKnown() const override;
    void SetRevision(std::uint32_t value) override { revision_ = value; }
    [[nodiscard]] std::uint32_t GetRevision() const override { return revision_; }
    void LookupIDNumber() override;
    [[nodiscard]] std::uint16_t GetIDNumber() const override { return idNumber_; }
    void SetUpdateAllowed(bool value) override { updateAllowed_ = value; }
    [[nodiscard]] bool GetUpdateAllowed() const override { return updateAllowed_; }
    void SetFlags(std::uint16_t mask) override { flags_ = static_cast<std::uint16_t>(flags_ | mask); }
    void ClearFlags(std::uint16_t mask) override { flags_ = static_cast<std::uint16_t>(flags_ & ~mask); }
    [[nodiscard]] std::uint16_t GetFlags() const override { return flags_; }
    [[nodiscard]] std::uint16_t GetProductVersion() const override;
    void Log(const std::string& text) override;
    std::uint16_t SelectDeviceType() override;
    void HandshakeRetried() override;
    void LineFetched(const TScriptLine& line) override;
    void LineEnded(const TStepOutcome& outcome) override;
    void SetScriptFolder(const std::string& folder) override { scriptFolder_ = folder; }
    [[nodiscard]] bool IsComponentSelected(const std::string& name) const override;
    [[nodiscard]] bool IsComponentDeselected(const std::string& name) const override;
    [[nodiscard]] bool IsComponentListed(const std::string& name) const override;
    [[nodiscard]] std::int32_t GetComponentIndex(const std::string& name) const override;
    void SetComponentPosition(std::uint32_t index) override { SetProgressPosition(1, index); }
    // What the link said last about why it failed; cleared once it opens.
    void LinkReportedCause(const std::string& cause);

    TUiDispatcher& dispatcher_;
    std::function<void(const std::string&, const std::string&)> onFileOpened_;
    // Shared with the work handed to the user-interface thread, and read only there.
    std::shared_ptr<TSequenceurNotifications> notifications_;
    TDeviceTypeChooser* chooser_ = nullptr;
    const IComponentList* componentList_ = nullptr;
    TProductFiles product_;

    TManualResetEvent initRequest_{true};
    TManualResetEvent startRequest_;
    TManualResetEvent readIDRequest_;
    TManualResetEvent stopRequest_;
    TManualResetEvent runningEvent_;
    TManualResetEvent finishedEvent_;
    // Also set by every request, so that one wait covers data and requests.
    TManualResetEvent dataArrivedEvent_{true};
    TManualResetEvent awaitingReplyEvent_;

    std::unique_ptr<TCombuffer> buffer_;
    const THandlerServices handlerServices_{*this, *this, *this, *this};
    std::vector<std::unique_ptr<TGestProg>> chain_;
    std::unique_ptr<TProcessor> processor_;

    std::array<std::atomic<std::uint32_t>, 2> progressPosition_{};
    std::array<std::atomic<std::uint32_t>, 2> progressMax_{};

    // Run state, sequencer thread only, unless atomic or guarded by sharedLock_.
    TRunState runState_ = rsIDLE;
    std::atomic<TPacing> pacing_{pmEventWait};
    std::uint16_t deviceType_ = 0;
    std::string scriptFolder_;
    bool synchronized_ = false;
    std::uint16_t idNumber_ = 0;
    bool updateAllowed_ = false;
    std::atomic<bool> success_{false};
    bool fatal_ = false;
    std::string currentKey_;
    std::string currentOperand_;
    std::atomic<bool> aborted_{false};
    std::uint16_t flags_ = 0;
    std::uint32_t revision_ = 0;
    std::atomic<bool> manualMode_{false};
    std::atomic<int> exitStatus_{0};
    std::atomic<bool> greeted_{false};

    mutable std::mutex sharedLock_;
    TRunResult result_;       // guarded
    std::string deviceID_;    // guarded
    std::string scriptPath_;  // guarded
    std::string linkCause_;   // guarded

    TManualResetEvent terminateEvent_;
    std::thread thread_;
};
