#include "app/TerminationSignal.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read on the event loop, [1] written by the handler: the only safe way out of one.
std::array<int, 2> wakeSockets{-1, -1};
// Written by the handler on whichever thread the signal lands, read on the event loop's.
std::atomic<bool> caught{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnTerminationSignal(int)
{
    caught = true;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakeSockets[1], &byte, 1);
}

}  // namespace

void TTerminationSignal::Install()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeSockets.data()) != 0) {
        return;
    }
    ::fcntl(wakeSockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(wakeSockets[1], F_SETFL, O_NONBLOCK);
    struct sigaction action { };
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Not reset after the first: a second signal (a timeout tool signals the process and its
    // group) must ask for the same close, never end the process without it.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool TTerminationSignal::Caught()
{
    return caught;
}

TTerminationSignal::TTerminationSignal(QObject* parent) : QObject(parent)
{
    if (wakeSockets[0] < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakeSockets[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
}

TTerminationSignal::~TTerminationSignal() = default;

void TTerminationSignal::Drain()
{
    std::array<char, 16> bytes{};
    while (::read(wakeSockets[0], bytes.data(), bytes.size()) > 0) { }
    emit Received();
}
