// Any text as a script, run by the sequencer through the whole handler chain over a fake link
// that accepts every record it is sent: no fault, and every run ends, by itself or by a stop.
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

bool WaitForEnd(TSequenceur& sequencer, std::chrono::milliseconds limit)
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

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path()
            / ("updater-script-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path script = Folder() / "script.ini";
    std::ofstream(script, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    // One sequencer for the whole session, as the program keeps one from run to run.
    static TInlineDispatcher dispatcher;
    static TFakeLink* wire = nullptr;
    static TSequenceur& sequencer = [] () -> TSequenceur& {
        auto link = std::make_unique<TFakeLink>();
        wire = link.get();
        wire->SetOnWrite([](const std::string&) { wire->Deliver(".1\r"); });
        static TSequenceur instance(dispatcher, std::move(link), Folder());
        instance.SetPacing(TSequenceur::pmYield);
        instance.Product().SetConType(ctTCP);
        instance.Product().SetRemoteIP("127.0.0.1");
        return instance;
    }();
    sequencer.Product().CommandLineScript = script;
    Check(sequencer.Start());
    // Delays and time-outs of the board's exchanges may run for seconds; a stop ends any run.
    if (!WaitForEnd(sequencer, 200ms)) {
        sequencer.Stop();
        Check(WaitForEnd(sequencer, 10s));
    }
    static_cast<void>(sequencer.TakeResult());
    return 0;
}
