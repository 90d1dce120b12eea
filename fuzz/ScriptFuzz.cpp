// Any text as a script, run by the sequencer through the whole handler chain over a fake link
// that accepts every record it is sent: no fault, and every run ends, by itself or by a stop.
// The handlers' deadlines follow a clock the driver moves on, so waits cost nothing.
#include "handlers/HandlerClock.h"
#include "platform/UiDispatcher.h"
#include "sequencer/Sequenceur.h"
#include "tests/support/FakeLink.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono_literals;

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// No window here: work for the user-interface thread runs on the caller's thread.
class TInlineDispatcher : public TUiDispatcher {
public:
    [[nodiscard]] bool RunAndWait(std::function<void()> work) override
    {
        if (stopped_) {
            return false;
        }
        work();
        return true;
    }
    void Post(std::function<void()> work) override
    {
        if (!stopped_) {
            work();
        }
    }
    [[nodiscard]] bool IsUiThread() const override { return true; }
    void Stop() override { stopped_ = true; }

private:
    std::atomic<bool> stopped_{false};
};

// The handlers' time: it moves only when the driver moves it on, so that a delay or a time-out
// costs a few turns of the driver instead of its length.
class TFuzzClock {
public:
    [[nodiscard]] THandlerClock::time_point Now() const { return start_ + std::chrono::hours(hours_.load()); }
    void Advance() { ++hours_; }

private:
    const THandlerClock::time_point start_ = THandlerClock::now();
    std::atomic<std::int64_t> hours_{0};
};

// A day of handler time a turn: every delay (at most 2^31 ms, under 25 days) and time-out ends
// within 25 turns. A run that has sent nothing for 2 ms of real time waits for a reply that the
// link will never bring; a stop ends it.
bool RunToEnd(TSequenceur& sequencer, TFuzzClock& clock, const std::atomic<std::uint64_t>& writes)
{
    constexpr auto Quiet = 2ms;
    auto lastWrite = std::chrono::steady_clock::now();
    std::uint64_t seen = writes.load();
    while (!sequencer.HasFinished()) {
        for (int hour = 0; hour < 24; ++hour)
            clock.Advance();
        std::this_thread::sleep_for(20us);
        const auto now = std::chrono::steady_clock::now();
        if (writes.load() != seen) {
            seen = writes.load();
            lastWrite = now;
        } else if (now - lastWrite > Quiet) {
            return false;
        }
    }
    return true;
}

bool WaitForStop(TSequenceur& sequencer, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!sequencer.HasFinished()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// The scripts' folder, removed when the fuzzer ends.
class TScratchFolder {
public:
    TScratchFolder()
        : path_(std::filesystem::temp_directory_path() / ("updater-script-fuzz-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~TScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& Folder()
{
    static const TScratchFolder folder;
    return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The folder lives only while an input runs: however the session ends between two inputs,
    // nothing stays behind in the temporary folder.
    std::filesystem::create_directories(Folder());
    const std::filesystem::path script = Folder() / "script.ini";
    std::ofstream(script, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    // One sequencer for the whole session, as the program keeps one from run to run.
    static TInlineDispatcher dispatcher;
    static TFuzzClock clock;
    static std::atomic<std::uint64_t> writes{0};
    static TFakeLink* wire = nullptr;
    static TSequenceur& sequencer = []() -> TSequenceur& {
        auto link = std::make_unique<TFakeLink>();
        wire = link.get();
        wire->SetOnWrite([](const std::string&) {
            ++writes;
            wire->Deliver(".1\r");
        });
        static TSequenceur instance(dispatcher, std::move(link), Folder());
        instance.SetPacing(TSequenceur::pmYield);
        instance.SetHandlerClock([] { return clock.Now(); });
        // A serial link: a TCP link gives the board half a second after each reopening, in
        // real time.
        instance.Product().SetConType(ctRS232);
        instance.Product().SetCOMPort("COM1");
        return instance;
    }();
    sequencer.Product().CommandLineScript = script;
    Check(sequencer.Start());
    if (!RunToEnd(sequencer, clock, writes)) {
        sequencer.Stop();
        Check(WaitForStop(sequencer, 10s));
    }
    static_cast<void>(sequencer.TakeResult());
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
