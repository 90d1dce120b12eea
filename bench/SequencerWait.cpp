// How the sequencer thread waits. Two figures:
//  1. CPU time of the sequencer thread while a script line waits 5 s with no traffic
//     (target: under 5% of one core).
//  2. How long after a reply reaches the response buffer the waiting handler sees it, with the
//     loop that waits on its events and with the loop that only yields, in the same run.
// Usage: sequencer_wait [replies]   (default 300 replies per pacing)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HeadlessRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every record with an acknowledgement after a short random pause, from its own thread,
// as a board on the other end of a link would.
class TEchoBoard {
public:
    explicit TEchoBoard(TFakeLink& link) : link_(link)
    {
        link_.SetOnWrite([this](const std::string&) {
            {
                std::lock_guard guard(lock_);
                ++pending_;
            }
            changed_.notify_all();
        });
        thread_ = std::thread([this] { Serve(); });
    }
    ~TEchoBoard()
    {
        {
            std::lock_guard guard(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
        link_.SetOnWrite(nullptr);
    }
    // When the last acknowledgement was handed to the link.
    [[nodiscard]] Clock::time_point LastDelivery() const
    {
        std::lock_guard guard(lock_);
        return delivered_;
    }

private:
    void Serve()
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pauseUs(200, 3000);
        std::unique_lock guard(lock_);
        while (true) {
            changed_.wait(guard, [this] { return ending_ || pending_ > 0; });
            if (ending_)
                return;
            --pending_;
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            guard.lock();
            delivered_ = Clock::now();
            guard.unlock();
            link_.Deliver(".1\r");
            guard.lock();
        }
    }

    TFakeLink& link_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int pending_ = 0;
    bool ending_ = false;
    Clock::time_point delivered_{};
    std::thread thread_;
};

std::string ReplyScript(int replies)
{
    std::string script = "[MAIN]\nYo=boot\n";
    for (int i = 0; i < replies; ++i)
        script += "Yr" + std::to_string(i) + "=:00000010F0\n";
    return script;
}

struct TLatency {
    double MedianUs = 0;
    double P99Us = 0;
};

TLatency MeasureLatency(THeadlessRunner& runner, TSequenceur::TPacing pacing, int replies)
{
    std::vector<double> samples;
    TEchoBoard board(*runner.FakeLink());
    runner.Handler().SetOnReply([&] {
        const auto seen = Clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(seen - board.LastDelivery()).count());
    });
    runner.Sequencer().SetPacing(pacing);
    const auto result = runner.RunScript(runner.WriteFile("replies.ini", ReplyScript(replies)),
                                         std::chrono::minutes(2));
    runner.Handler().SetOnReply(nullptr);
    if (!result.Finished || !result.Success || samples.empty()) {
        std::fprintf(stderr, "reply run failed: %s\n", result.ResultMessage.c_str());
        std::exit(1);
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

double MeasureWaitCpuPercent(THeadlessRunner& runner, TSequenceur::TPacing pacing, int waitMs)
{
    runner.Sequencer().SetPacing(pacing);
    const auto result = runner.RunScript(runner.WriteFile("wait.ini", "[MAIN]\nYd=" + std::to_string(waitMs) + "\n"),
                                         std::chrono::milliseconds(waitMs) + std::chrono::seconds(30));
    if (!result.Finished || !result.Success) {
        std::fprintf(stderr, "wait run failed: %s\n", result.ResultMessage.c_str());
        std::exit(1);
    }
    const double cpuMs = std::chrono::duration<double, std::milli>(runner.Handler().LastDelayCpu()).count();
    return 100.0 * cpuMs / waitMs;
}

}  // namespace

int main(int argc, char** argv)
{
    const int replies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    THeadlessRunner runner;

    const double eventCpu = MeasureWaitCpuPercent(runner, TSequenceur::pmEventWait, 5000);
    const double yieldCpu = MeasureWaitCpuPercent(runner, TSequenceur::pmYield, 1000);
    std::printf("sequencer thread CPU during a wait without traffic:\n");
    std::printf("  event wait, 5 s: %6.2f %% of one core (target < 5 %%)\n", eventCpu);
    std::printf("  bare yield, 1 s: %6.2f %% of one core\n", yieldCpu);

    const TLatency withWait = MeasureLatency(runner, TSequenceur::pmEventWait, replies);
    const TLatency withYield = MeasureLatency(runner, TSequenceur::pmYield, replies);
    std::printf("reply wake-up latency, %d replies each (reply in buffer -> handler sees it):\n", replies);
    std::printf("  event wait: median %8.1f us, p99 %8.1f us\n", withWait.MedianUs, withWait.P99Us);
    std::printf("  bare yield: median %8.1f us, p99 %8.1f us\n", withYield.MedianUs, withYield.P99Us);
    std::printf("  ratio event wait / yield: median %.2f, p99 %.2f\n",
                withWait.MedianUs / std::max(withYield.MedianUs, 0.001),
                withWait.P99Us / std::max(withYield.P99Us, 0.001));
    return eventCpu < 5.0 ? 0 : 1;
}
