#pragma once

#include "remote/ControllerSession.h"
#include "tools/updater-station/StationFile.h"

#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class TDeviceWatcher;
class TIndexPool;

enum class TBayState {
    bsIdle,
    bsRunning,
    bsCompleted,
    bsFailed,
    bsStopped,
};

// What a card shows of its bay; texts in UTF-8.
struct TBayView {
    std::string Name;
    std::string Link;
    std::string DeviceId;
    std::string Status;  // the last status line
    std::string ResultText;
    std::string Cause;
    int Index = -1;  // the remote index of the current or last run; -1: none
    std::array<int, 2> Bars{0, 0};
    TBayState State = TBayState::bsIdle;
    bool Waiting = false;  // for its device to appear (program on connect)
};

// One bay: one updater at a time, driven through its remote-control channel by a controller
// session that the window steps from its timer (Step never waits). A Device= bay writes the
// link settings file of each run into the station's private folder.
class TBay : public QObject, private TControllerEvents {
    Q_OBJECT
public:
    struct TShared {
        const TStationSettings& Station;
        TIndexPool& Indexes;
        std::filesystem::path PrivateFolder;
    };

    TBay(const TBaySettings& settings, int number, TShared shared, QObject* parent = nullptr);
    ~TBay() override;

    void Start();
    void Stop();
    // Advances a running session; call it often while Running().
    void Step();

    [[nodiscard]] bool Running() const { return session_ != nullptr; }
    [[nodiscard]] const TBayView& View() const { return view_; }
    [[nodiscard]] double ElapsedSeconds() const;
    // The view changed since the last call.
    [[nodiscard]] bool TakeChanged();

signals:
    // A run ended (or could not start) with this controller code.
    void RunFinished(int code);

private:
    void Progress(int bar, int percent) override;
    void Status(std::string_view text) override;
    void RunEnded() override;

    void Launch();
    [[nodiscard]] bool Begin(unsigned index);
    void GiveIndexBack();
    [[nodiscard]] TControllerOptions SessionOptions(std::uint8_t index) const;
    [[nodiscard]] bool WriteDeviceSettings(std::string& error);
    void Finish(const TControllerResult& result);
    void FinishWithoutRun(const std::string& text);
    void OnDeviceAppeared();
    void OnDeviceVanished();

    TBaySettings settings_;
    TShared shared_;
    std::filesystem::path deviceSettingsFile_;
    TBayView view_;
    std::unique_ptr<TControllerSession> session_;
    std::optional<std::uint8_t> heldIndex_;  // taken from the pool for the current run
    std::atomic<bool> stopRequested_ = false;
    std::unique_ptr<TDeviceWatcher> watcher_;  // program on connect only
    bool armed_ = false;                       // starts when its device appears
    bool goneSinceRun_ = true;                 // the device went away since the last run began
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::optional<std::chrono::steady_clock::time_point> ended_;
    bool changed_ = true;
};

[[nodiscard]] const char* BayStateText(TBayState state);
