/*
 * Moves transport work onto the user-interface thread. Setters, opens, closes and modem-line calls
 * go through RunAndWait and wait, while sends go through Post and return at once. Both paths check
 * a shared alive flag, so work queued for a destroyed driver does nothing. A settings change
 * closes an open transport, stores the value and reopens it. Received data is either parsed into
 * variables (normal mode) or kept for TakeReceived (boot mode), and failures pass through
 * ReportCause, which suppresses repeats.
 */
#include "link/ComDriver.h"

#include "link/SerialLink.h"
#include "link/TcpLink.h"
#include "link/UdpLink.h"

#include <utility>

TComDriver::TComDriver(TUiDispatcher& dispatcher, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), alive_(std::make_shared<bool>(true))
{
}

TComDriver::~TComDriver()
{
    *alive_ = false;
    // The flag is cleared first so that queued work skips. The transport, whose callbacks reach
    // this object, is then destroyed before the members declared after it.
    transport_.reset();
}

void TComDriver::SetReconnectDelay(std::chrono::milliseconds delay)
{
    std::lock_guard guard(lock_);
    settings_.ReconnectDelay = delay;
}

bool TComDriver::OnUiThread(const std::function<void()>& work)
{
    // work is held by reference, which holds only because RunAndWait waits for it to finish.
    return dispatcher_.RunAndWait([alive = alive_, &work] {
        if (*alive)
            work();
    });
}

// A change whose wait is abandoned goes with the program that is ending: nobody is left to
// tell, and the next start applies the settings afresh.
void TComDriver::ChangeOnUiThread(const std::function<void()>& work)
{
    static_cast<void>(OnUiThread(work));
}

// --- settings -------------------------------------------------------------------------------

void TComDriver::ChangeSetting(const std::function<void()>& store)
{
    // Runs on the user-interface thread. The reopen's result is not returned, though DoOpen still
    // records its cause.
    const bool wasOpen = DoIsOpen();
    if (wasOpen)
        DoClose();
    store();
    if (wasOpen)
        static_cast<void>(DoOpen());
}

void TComDriver::StoreSetting(const std::function<void(TTransportSettings&)>& store)
{
    ChangeOnUiThread([&] {
        ChangeSetting([&] {
            // lock_ is held only around the store. DoOpen reads Settings(), which takes the same
            // non-recursive mutex, so holding it across the reopen would deadlock.
            std::lock_guard guard(lock_);
            store(settings_);
        });
    });
}

void TComDriver::SetComPort(const std::string& name)
{
    // name is captured by reference, which the waiting StoreSetting keeps valid; the same holds
    // for the setters below.
    StoreSetting([&](TTransportSettings& settings) { settings.ComPort = name; });
}

void TComDriver::SetBaudRate(std::uint32_t baud)
{
    StoreSetting([&](TTransportSettings& settings) { settings.Baud = baud; });
}

void TComDriver::SetLocalIPPort(std::int32_t port)
{
    StoreSetting([&](TTransportSettings& settings) { settings.LocalIPPort = port; });
}

void TComDriver::SetRemoteIPPort(std::int32_t port)
{
    StoreSetting([&](TTransportSettings& settings) { settings.RemoteIPPort = port; });
}

void TComDriver::SetRemoteIPAddress(const std::string& address)
{
    StoreSetting([&](TTransportSettings& settings) { settings.RemoteIPAddress = address; });
}

// A new transport starts with no known failure: its first one is reported.
void TComDriver::SetConType(TConnectionType type)
{
    ChangeOnUiThread([&] {
        lastCause_.clear();
        ChangeSetting([&] {
            // wasOpen was taken from the old transport, so replacing it while open closes the old
            // one and opens the new one. ctNONE leaves a null transport, for which DoOpen returns
            // an empty result.
            transport_ = MakeTransport(type);
            std::lock_guard guard(lock_);
            conType_ = type;
        });
    });
}

std::unique_ptr<TTransport> TComDriver::MakeTransport(TConnectionType type)
{
    // Recovered reports an empty cause, which only forgets the remembered one, so that the next
    // failure is told again.
    TTransportEvents events{
        .Received = [this](const std::string& data) { Received(data); },
        .Failed = [this](const std::string& cause) { ReportCause(cause); },
        .Recovered = [this] { ReportCause(""); },
    };
    switch (type) {
    case ctRS232: return std::make_unique<TSerialLink>(std::move(events));
    case ctUDP: return std::make_unique<TUdpLink>(std::move(events));
    case ctTCP: {
        auto tcp = std::make_unique<TTcpLink>(std::move(events));
        // Forwards the TCP link's signal as this driver's own TcpConnectFailed; Qt drops the
        // connection when the link object is destroyed.
        connect(tcp.get(), &TTcpLink::ConnectFailed, this, &TComDriver::TcpConnectFailed);
        return tcp;
    }
    case ctNONE: break;
    }
    // Every use of transport_ in this file checks it for null first.
    return nullptr;
}

// Handed over like the rest, so that sends and received data already queued are judged in the
// mode they were made in.
void TComDriver::SetBootMode(bool boot)
{
    // Waiting here orders the mode change after the sends posted before it and before those posted
    // after it.
    ChangeOnUiThread([&] {
        std::lock_guard guard(lock_);
        bootMode_ = boot;
    });
}

TConnectionType TComDriver::ConType() const
{
    std::lock_guard guard(lock_);
    return conType_;
}

bool TComDriver::BootMode() const
{
    std::lock_guard guard(lock_);
    return bootMode_;
}

TTransportSettings TComDriver::Settings() const
{
    std::lock_guard guard(lock_);
    return settings_;
}

void TComDriver::SetOnReceive(std::function<void()> handler)
{
    std::lock_guard guard(lock_);
    onReceive_ = std::move(handler);
}

void TComDriver::SetOnCause(std::function<void(const std::string&)> handler)
{
    std::lock_guard guard(lock_);
    onCause_ = std::move(handler);
}

void TComDriver::ReportCause(const std::string& cause)
{
    // Repeats of one cause are ignored. "timeout" twice is reported once, while "timeout", "",
    // "timeout" is reported twice.
    if (cause == lastCause_)
        return;
    lastCause_ = cause;
    if (cause.empty())
        return;
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(lock_);
        // The handler is copied under the lock and called outside it, so it may call back into the
        // driver without deadlocking.
        handler = onCause_;
    }
    if (handler)
        handler(cause);
}

// --- opening and closing --------------------------------------------------------------------

TLinkOpen TComDriver::Open()
{
    TLinkOpen opened;
    // An abandoned wait yields a default-constructed result.
    if (!OnUiThread([&] { opened = DoOpen(); }))
        return {};
    return opened;
}

void TComDriver::Close()
{
    ChangeOnUiThread([&] { DoClose(); });
}

bool TComDriver::IsOpen()
{
    bool open = false;
    return OnUiThread([&] { open = DoIsOpen(); }) && open;
}

// The cause of a failed opening goes back to the caller, who words the failure; it is
// remembered so that the same cause is not told a second time.
TLinkOpen TComDriver::DoOpen()
{
    if (!transport_)
        return {};
    TLinkOpen opened = transport_->Open(Settings());
    // A closed transport with no cause leaves the remembered cause as it was.
    if (!opened.Cause.empty() || transport_->IsOpen())
        lastCause_ = opened.Cause;
    return opened;
}

void TComDriver::DoClose()
{
    if (transport_)
        transport_->Close();
}

bool TComDriver::DoIsOpen() const
{
    return transport_ && transport_->IsOpen();
}

// --- sending --------------------------------------------------------------------------------

void TComDriver::WriteRaw(const std::string& text)
{
    dispatcher_.Post([this, alive = alive_, text] {
        // Boot mode is checked when the work runs, after any mode change queued before it. In
        // normal mode the text is dropped.
        if (*alive && BootMode())
            DoSend(text);
    });
}

void TComDriver::SendRequest(std::size_t index)
{
    PostVariableRequest(index, "");
}

// The value goes in front of the request text ("1yU"); the board's reply line sets it.
void TComDriver::WriteVariable(std::size_t index, std::uint16_t value)
{
    // Example: value 300 with request text "yU" sends "300yU".
    PostVariableRequest(index, std::to_string(value));
}

void TComDriver::PostVariableRequest(std::size_t index, std::string prefix)
{
    dispatcher_.Post([this, alive = alive_, index, prefix = std::move(prefix)] {
        if (!*alive || BootMode())
            return;
        std::string request;
        {
            std::lock_guard guard(lock_);
            // The index is checked when the work runs, since SetVariables may have replaced the
            // list after the post.
            if (index >= variables_.size())
                return;
            request = prefix + variables_[index]->RequestText();
        }
        DoSend(request);
    });
}

void TComDriver::DoSend(const std::string& text)
{
    // Sends on a closed or absent transport are dropped without notice.
    if (DoIsOpen())
        transport_->Send(text);
}

// --- receiving ------------------------------------------------------------------------------

// Work handed to the user-interface thread runs after everything queued there before it; the
// transport's own notifications may still be pending, so its queue is read here directly.
void TComDriver::CatchUp()
{
    ChangeOnUiThread([this] {
        if (transport_)
            transport_->ReadWaiting();
    });
}

void TComDriver::Received(const std::string& data)
{
    std::size_t lines = 0;
    bool boot = false;
    {
        std::lock_guard guard(lock_);
        receiveText_ += data;
        boot = bootMode_;
        if (!boot) {
            // The parser sees the accumulated text. variables_ and parser_ are built from the same
            // list in SetVariables under this lock, which is what lets match.Variable index
            // variables_ unchecked.
            const std::vector<TLineParser::TMatch> matches = parser_.Parse(receiveText_);
            for (const TLineParser::TMatch& match : matches)
                if (match.Value)
                    variables_[match.Variable]->SetValueInRange(*match.Value);
            // Every match counts toward the notifications, including one without a value or one
            // whose value SetValueInRange rejects.
            lines = matches.size();
        }
    }
    if (boot) {
        // In boot mode one notification stands for all the text received so far; the owner drains
        // it with TakeReceived.
        Notify();
        return;
    }
    // The values are stored before anyone is told, so a reader woken by the notification
    // sees them.
    for (std::size_t i = 0; i < lines; ++i)
        Notify();
}

void TComDriver::Notify()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock and called outside it, so the handler can call TakeReceived, which
        // takes the same lock.
        handler = onReceive_;
    }
    if (handler)
        handler();
}

std::string TComDriver::TakeReceived()
{
    std::lock_guard guard(lock_);
    // In normal mode the text is left for the line parser, and nothing is handed out.
    if (!bootMode_)
        return {};
    return std::exchange(receiveText_, {});
}

// --- modem-control lines --------------------------------------------------------------------

void TComDriver::SetDTR(bool on)
{
    ChangeOnUiThread([&] {
        if (transport_)
            transport_->SetDTR(on);
    });
}

void TComDriver::SetRTS(bool on)
{
    ChangeOnUiThread([&] {
        if (transport_)
            transport_->SetRTS(on);
    });
}

bool TComDriver::ReadModemLine(bool (TTransport::*read)())
{
    bool on = false;
    // Calls the given member through the pointer. A null transport or an abandoned wait gives
    // false.
    return OnUiThread([&] { on = transport_ && (transport_.get()->*read)(); }) && on;
}

bool TComDriver::GetCTS()
{
    return ReadModemLine(&TTransport::GetCTS);
}

bool TComDriver::GetDSR()
{
    return ReadModemLine(&TTransport::GetDSR);
}

bool TComDriver::GetRI()
{
    return ReadModemLine(&TTransport::GetRI);
}

bool TComDriver::GetDCD()
{
    return ReadModemLine(&TTransport::GetDCD);
}

// --- variables ------------------------------------------------------------------------------

void TComDriver::SetVariables(std::vector<std::unique_ptr<TVariable>> variables)
{
    std::vector<std::string> prefixes;
    for (const auto& variable : variables)
        prefixes.push_back(variable->ReplyPrefix());
    std::lock_guard guard(lock_);
    variables_ = std::move(variables);
    parser_ = TLineParser(std::move(prefixes));
}

void TComDriver::StoreVariable(std::size_t index, std::uint16_t value)
{
    std::lock_guard guard(lock_);
    // Out-of-range indexes are ignored here, and ReadVariable below returns 0 for them.
    if (index < variables_.size())
        variables_[index]->SetValue(value);
}

std::uint16_t TComDriver::ReadVariable(std::size_t index) const
{
    std::lock_guard guard(lock_);
    return index < variables_.size() ? variables_[index]->GetValue() : 0;
}
