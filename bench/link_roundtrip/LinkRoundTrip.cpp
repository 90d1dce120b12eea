// One record and its acknowledgement through the response buffer and the link driver, against
// the simulated board over TCP loopback, beside a raw socket ping-pong of the same bytes in the
// same run; then ResponseReady with 1 MB of unconsumed text in front of a record.
//
//   link_roundtrip [round trips]

#include "link/ComBuffer.h"
#include "link/ComDriverUpdater.h"
#include "platform/ManualResetEvent.h"
#include "platform/qt/QtUiDispatcher.h"
#include "tests/support/RecordingLink.h"
#include "tools/boardsim/BoardSim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kRecord = ":00000020E0";  // command Z; the board accepts it
constexpr int kWarmUp = 100;

struct TFigures {
    double MedianUs = 0;
    double MeanUs = 0;
};

TFigures Summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    TFigures figures;
    figures.MedianUs = samples[samples.size() / 2];
    for (const double s : samples)
        figures.MeanUs += s;
    figures.MeanUs /= static_cast<double>(samples.size());
    return figures;
}

double MicrosecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::micro>(TClock::now() - start).count();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = TClock::now() + timeout;
    QTimer tick;
    tick.start(10);
    QEventLoop loop;
    while (!condition()) {
        if (TClock::now() >= deadline)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The sequencer's side: send, then wait for the reply the way a handler's steps do.
bool LinkRoundTrip(TCombuffer& buffer, TManualResetEvent& dataArrived)
{
    buffer.SendRecord(kRecord);
    const auto deadline = TClock::now() + 5s;
    for (;;) {
        dataArrived.Reset();
        if (buffer.ResponseReady())
            return buffer.LastRecord.RecType == 0x14;
        if (TClock::now() >= deadline)
            return false;
        (void)dataArrived.WaitFor(100ms);
    }
}

bool MeasureLink(std::uint16_t port, int roundTrips, std::vector<double>& samples)
{
    TQtUiDispatcher dispatcher;
    TManualResetEvent dataArrived;
    TManualResetEvent awaitingReply;
    TCombuffer buffer(std::make_unique<TComDriverUpdater>(dispatcher));
    buffer.SetEvents(dataArrived, awaitingReply);
    TComLink& link = buffer.Driver();
    link.SetConType(ctTCP);
    link.SetRemoteIPAddress("127.0.0.1");
    link.SetRemoteIPPort(port);
    link.SetBootMode(true);
    if (!link.Open() || !WaitUntil([&] { return link.IsOpen(); }, 5s))
        return false;

    bool ok = true;
    bool done = false;
    std::thread sequencer([&] {
        for (int i = 0; i < kWarmUp + roundTrips && ok; ++i) {
            const auto start = TClock::now();
            ok = LinkRoundTrip(buffer, dataArrived);
            if (i >= kWarmUp)
                samples.push_back(MicrosecondsSince(start));
        }
        dispatcher.Post([&] { done = true; });
    });
    const bool finished = WaitUntil([&] { return done; }, 120s);
    if (!finished)
        dispatcher.Stop();
    sequencer.join();
    link.SetConType(ctNONE);
    return ok && finished;
}

bool MeasureRaw(std::uint16_t port, int roundTrips, std::vector<double>& samples)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The board takes one client at a time; the link's connection may still be going away.
    bool connected = false;
    for (int attempt = 0; attempt < 100 && !connected; ++attempt)
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = kRecord + "\r";
    bool ok = connected;
    for (int i = 0; i < kWarmUp + roundTrips && ok; ++i) {
        const auto start = TClock::now();
        ok = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
        char byte = 0;
        while (ok && byte != '\r')
            ok = ::read(fd, &byte, 1) == 1;
        if (i >= kWarmUp)
            samples.push_back(MicrosecondsSince(start));
    }
    ::close(fd);
    return ok;
}

// One call over 1 MB of noise, then the same megabyte arriving in 1 KB chunks with a call
// after each: the second figure grows with the square of the text if searches restart.
void MeasureResponseReady()
{
    std::string noise;
    while (noise.size() < (1u << 20))
        noise += "echo 0123456789ABCDEF:0123 line\n";
    noise.resize(1u << 20);

    // A link without a transport, so that only the response buffer is timed.
    auto link = std::make_unique<TRecordingLink>();
    TRecordingLink& quiet = *link;
    TCombuffer buffer(std::move(link));
    quiet.Arrive(noise + ":00000014EC\r");
    auto start = TClock::now();
    const bool found = buffer.ResponseReady();
    std::printf("ResponseReady, 1 MB of noise before a record: %.0f us (%s)\n", MicrosecondsSince(start),
                found ? "record found" : "RECORD MISSED");

    buffer.ClearResponse();
    constexpr std::size_t kChunk = 1024;
    start = TClock::now();
    for (std::size_t pos = 0; pos < noise.size(); pos += kChunk) {
        quiet.Arrive(noise.substr(pos, kChunk));
        (void)buffer.ResponseReady();
        (void)buffer.FindText("OK\r\n");
    }
    std::printf("ResponseReady + FindText after each 1 KB of that noise (1024 calls each): %.1f ms total\n",
                MicrosecondsSince(start) / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int roundTrips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    boardsim::TBoardConfig config;
    config.Transport = boardsim::TTransportKind::tkTcp;
    config.StartMode = boardsim::TStartMode::smRecords;
    boardsim::TBoardSim board(config);
    std::string error;
    if (!board.Start(error)) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> link;
    std::vector<double> raw;
    if (!MeasureLink(board.Port(), roundTrips, link) || !MeasureRaw(board.Port(), roundTrips, raw)) {
        std::fprintf(stderr, "a round trip failed\n");
        return 1;
    }
    const TFigures linkFigures = Summarise(link);
    const TFigures rawFigures = Summarise(raw);
    std::printf("round trips of %s / acceptance, TCP loopback, simulated board: %d each\n", kRecord.c_str(),
                roundTrips);
    std::printf("  response buffer + driver: median %.1f us, mean %.1f us\n", linkFigures.MedianUs, linkFigures.MeanUs);
    std::printf("  raw socket ping-pong:     median %.1f us, mean %.1f us\n", rawFigures.MedianUs, rawFigures.MeanUs);
    std::printf("  ratio (median): %.2f\n", linkFigures.MedianUs / rawFigures.MedianUs);
    MeasureResponseReady();
    return 0;
}
