#include "tests/link/transports/LinkTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace linktest {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QTimer tick;
    tick.start(10);
    QEventLoop loop;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool RunOnWorker(TUiDispatcher& dispatcher, const std::function<void()>& work, std::chrono::milliseconds timeout)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool inTime = WaitUntil([&] { return done.load(); }, timeout);
    if (!inTime)
        dispatcher.Stop();  // a worker waiting for this thread gives up rather than hang the test
    worker.join();
    return inTime;
}

std::uint16_t FreeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

std::uint16_t FreeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

TSocatPair::TSocatPair()
{
    const std::string a = "pty,raw,echo=0,link=" + A();
    const std::string b = "pty,raw,echo=0,link=" + B();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("socat", "socat", "-d", "-d", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    started_ = pid_ > 0 && WaitUntil([this] {
                   return QFileInfo::exists(QString::fromStdString(A()))
                       && QFileInfo::exists(QString::fromStdString(B()));
               });
}

TSocatPair::~TSocatPair()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string TSocatPair::A() const
{
    return dir_.filePath("a").toStdString();
}

std::string TSocatPair::B() const
{
    return dir_.filePath("b").toStdString();
}

TLinkUnderTest::TLinkUnderTest()
{
    auto driver = std::make_unique<TComDriverUpdater>(Dispatcher);
    Driver = driver.get();
    Buffer = std::make_unique<TCombuffer>(std::move(driver));
    Buffer->SetEvents(DataArrived, AwaitingReply);
}

TLinkUnderTest::~TLinkUnderTest()
{
    Buffer.reset();
}

bool TLinkUnderTest::Connect(TConnectionType type, const std::string& comPort, const std::string& address,
                             std::int32_t remotePort, std::int32_t localPort)
{
    TComLink& link = Buffer->Driver();
    link.SetComPort(comPort);
    link.SetBootMode(false);
    link.SetConType(ctNONE);
    link.SetRemoteIPAddress(address);
    link.SetRemoteIPPort(remotePort);
    link.SetLocalIPPort(localPort);
    link.SetConType(type);
    if (!link.Open())
        return false;
    return WaitUntil([&] { return link.IsOpen(); });
}

bool TLinkUnderTest::AwaitReply(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DataArrived.Reset();
        if (Buffer->ResponseReady())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        (void)DataArrived.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
}

bool TLinkUnderTest::AwaitVariable(std::size_t index, std::uint16_t value, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DataArrived.Reset();
        if (Driver->ReadVariable(index) == value)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        (void)DataArrived.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
}

}  // namespace linktest
