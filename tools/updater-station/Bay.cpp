/*
 * Runs one station bay. Each run takes a free remote index from the shared pool and starts a
 * controller session with it; the session is then stepped from outside until it ends, while its
 * events fill the bay's view. Every change to the view sets a flag that TakeChanged reads and
 * clears. A Device= bay first writes a link settings file naming the resolved serial device. With
 * program-on-connect, a device watcher arms the bay, and a fresh appearance of the device launches
 * the next run.
 */
#include "tools/updater-station/Bay.h"

#include "app/MainView.h"
#include "platform/IniFile.h"
#include "sequencer/LinkSettings.h"
#include "tools/updater-station/DeviceWatcher.h"
#include "tools/updater-station/IndexPool.h"
#include "tools/updaterctl/Output.h"

#include <QTimer>

namespace fs = std::filesystem;

namespace {

const std::string DeviceIdPrefix = "Device ID : ";

TLinkSettings LinkSettingsOf(const fs::path& file)
{
    TLinkSettings settings;
    TIniDocument document;
    std::string error;
    if (LoadIniFile(file, document, error)) {
        // A missing or unreadable file, or settings that fail to read, leave the defaults in
        // place.
        static_cast<void>(ReadLinkSettings(document, settings));
    }
    return settings;
}

// A message of several lines shows its last one.
std::string LastLine(std::string_view ansiText)
{
    std::string text = updaterctl::Utf8FromAnsi(ansiText);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // Trailing line ends were stripped first, so "a\nb\r\n" gives "b" here rather than an empty
    // line.
    const auto lineEnd = text.find_last_of("\r\n");
    return lineEnd == std::string::npos ? text : text.substr(lineEnd + 1);
}

}  // namespace

const char* BayStateText(TBayState state)
{
    switch (state) {
    case TBayState::bsIdle: return "Ready";
    case TBayState::bsRunning: return "Running";
    case TBayState::bsCompleted: return "Completed";
    case TBayState::bsFailed: return "Failed";
    case TBayState::bsStopped: return "Stopped";
    }
    return "";
}

TBay::TBay(const TBaySettings& settings, int number, TShared shared, QObject* parent)
    : QObject(parent), settings_(settings), shared_(std::move(shared)),
      deviceSettingsFile_(shared_.PrivateFolder / ("bay" + std::to_string(number) + ".ini"))
{
    view_.Name = settings_.Name;
    view_.Link = settings_.Device.empty() ? ConnectionText(LinkSettingsOf(settings_.Config))
                                          : settings_.Device.string();
    if (shared_.Station.ProgramOnConnect && !settings_.Device.empty()) {
        watcher_ = std::make_unique<TDeviceWatcher>(settings_.Device);
        connect(watcher_.get(), &TDeviceWatcher::Appeared, this, &TBay::OnDeviceAppeared);
        connect(watcher_.get(), &TDeviceWatcher::Vanished, this, &TBay::OnDeviceVanished);
        armed_ = true;
        view_.Waiting = true;
        // A device plugged in before the station started is programmed too, once it runs.
        QTimer::singleShot(0, this, [this] {
            if (watcher_->Present()) {
                OnDeviceAppeared();
            }
        });
    }
}

TBay::~TBay() = default;

void TBay::Start()
{
    // There is one session at a time; a Start while running is ignored.
    if (session_) {
        return;
    }
    if (watcher_) {
        armed_ = true;
        view_.Waiting = true;
        changed_ = true;
        // An armed bay whose device is absent waits for Appeared instead of launching.
        if (!watcher_->Present()) {
            return;
        }
    }
    Launch();
}

void TBay::Stop()
{
    armed_ = false;
    view_.Waiting = false;
    changed_ = true;
    // The session was given this flag and reads it; the run ends through Step, not here.
    stopRequested_ = true;
}

void TBay::Launch()
{
    stopRequested_ = false;
    // Cleared so that a device that stays plugged in is not programmed again after this run.
    goneSinceRun_ = false;
    view_.Index = -1;
    view_.DeviceId.clear();
    view_.Status.clear();
    view_.ResultText.clear();
    view_.Cause.clear();
    view_.Bars = {0, 0};
    view_.State = TBayState::bsRunning;
    started_ = std::chrono::steady_clock::now();
    ended_.reset();
    changed_ = true;
    std::string error;
    if (!settings_.Device.empty() && !WriteDeviceSettings(error)) {
        // The run ends as ccNoRun before any index is taken.
        FinishWithoutRun(error);
        return;
    }
    static_cast<void>(Begin(0));
}

// Tries the indexes from `first` on until one is free; false when the run is already over.
bool TBay::Begin(unsigned first)
{
    for (unsigned from = first;;) {
        const auto index = shared_.Indexes.Take(from);
        if (!index) {
            FinishWithoutRun("no free remote index from " + std::to_string(first) + " to 255");
            return false;
        }
        heldIndex_ = index;
        view_.Index = *index;
        session_ = std::make_unique<TControllerSession>(SessionOptions(*index), static_cast<TControllerEvents&>(*this),
                                                        stopRequested_);
        if (session_->Begin()) {
            return true;
        }
        if (session_->Result().Code != ccIndexTaken || stopRequested_) {
            Finish(session_->Result());
            return false;
        }
        session_.reset();
        GiveIndexBack();
        // Example: if index 3 is held by another program, the session ends with ccIndexTaken,
        // index 3 goes back to the pool, and the search goes on from 4.
        from = *index + 1U;
    }
}

void TBay::GiveIndexBack()
{
    if (heldIndex_) {
        shared_.Indexes.Give(*heldIndex_);
        heldIndex_.reset();
    }
}

TControllerOptions TBay::SessionOptions(std::uint8_t index) const
{
    const TStationSettings& station = shared_.Station;
    TControllerOptions options;
    options.Index = index;
    options.Product = station.Product;
    options.Script = station.Script.string();
    // A Device= bay uses the file WriteDeviceSettings wrote for this run instead of its Config=
    // file.
    options.Config = (settings_.Device.empty() ? settings_.Config : deviceSettingsFile_).string();
    options.ReplyTimeout = station.ReplyTimeout;
    options.Records = station.Records;
    return options;
}

// The product's own link settings with this bay's device, resolved now: a by-id link points at
// whichever ttyUSB the adapter got this time, and the updater takes only device paths.
bool TBay::WriteDeviceSettings(std::string& error)
{
    std::error_code code;
    const fs::path device = fs::canonical(settings_.Device, code);
    if (code) {
        error = "the device " + settings_.Device.string() + " is not there: " + code.message();
        return false;
    }
    const fs::path productSettings = shared_.Station.Product / "Updater.ini";
    // The product's Updater.ini supplies the other link settings when it exists; only the port and
    // the connection type are set here.
    TLinkSettings link = fs::exists(productSettings) ? LinkSettingsOf(productSettings) : TLinkSettings();
    link.COMPort = device.string();
    link.ConType = ctRS232;
    // The file from the earlier run goes first. A failure to remove it is not checked; saving
    // reports its own error.
    fs::remove(deviceSettingsFile_, code);
    return SaveLinkSettings(deviceSettingsFile_, link, error);
}

void TBay::Step()
{
    if (!session_) {
        return;
    }
    session_->Step(0);
    if (!session_->Finished()) {
        return;
    }
    const TControllerResult result = session_->Result();
    // A session can also learn after Begin that its index is taken; it then retries from the next
    // index, as Begin does.
    if (result.Code == ccIndexTaken && !stopRequested_) {
        // The updater found its control slot held: another program uses this index.
        const unsigned next = static_cast<unsigned>(view_.Index) + 1;
        session_.reset();
        GiveIndexBack();
        static_cast<void>(Begin(next));
        return;
    }
    Finish(result);
}

void TBay::Finish(const TControllerResult& result)
{
    const TControllerResult copy = result;  // the session holding it goes now
    session_.reset();
    GiveIndexBack();
    // Any other code, ccNoRun included, shows as failed.
    view_.State = copy.Code == ccCompleted ? TBayState::bsCompleted
        : copy.Code == ccStopped           ? TBayState::bsStopped
                                           : TBayState::bsFailed;
    view_.ResultText = updaterctl::Utf8FromAnsi(copy.Text);
    view_.Cause = LastLine(copy.Cause);
    // An ID already read from a status line stays when the result carries none.
    if (!copy.DeviceId.empty()) {
        view_.DeviceId = updaterctl::Utf8FromAnsi(copy.DeviceId);
    }
    ended_ = std::chrono::steady_clock::now();
    changed_ = true;
    emit RunFinished(copy.Code);
    // The device went and came back while the run went on: that is a new board.
    if (watcher_ && armed_ && goneSinceRun_ && watcher_->Present() && !session_) {
        QTimer::singleShot(0, this, &TBay::OnDeviceAppeared);
    }
}

void TBay::FinishWithoutRun(const std::string& text)
{
    TControllerResult result;
    result.Code = ccNoRun;
    result.Text = text;
    Finish(result);
}

void TBay::OnDeviceAppeared()
{
    if (armed_ && goneSinceRun_ && !session_) {
        Launch();
    }
}

void TBay::OnDeviceVanished()
{
    goneSinceRun_ = true;
}

double TBay::ElapsedSeconds() const
{
    if (!started_) {
        return 0;
    }
    // While running the time keeps growing; after Finish it stays at the end time.
    const auto end = ended_.value_or(std::chrono::steady_clock::now());
    return std::chrono::duration<double>(end - *started_).count();
}

bool TBay::TakeChanged()
{
    return std::exchange(changed_, false);
}

void TBay::Progress(int bar, int percent)
{
    // Bar 0 fills the first bar; any other number fills the second.
    view_.Bars[bar == 0 ? 0 : 1] = percent;
    changed_ = true;
}

void TBay::Status(std::string_view text)
{
    view_.Status = LastLine(text);
    // Example: the status "Device ID : 0042" sets the device ID to "0042".
    if (view_.Status.starts_with(DeviceIdPrefix)) {
        view_.DeviceId = view_.Status.substr(DeviceIdPrefix.size());
    }
    changed_ = true;
}

void TBay::RunEnded()
{
    // This only marks a change; the result is taken in Step once the session reports it has
    // finished.
    changed_ = true;
}
