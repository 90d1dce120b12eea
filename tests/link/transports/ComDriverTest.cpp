#include "tests/link/transports/LinkTestSupport.h"

#include "tools/boardsim/BoardSim.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace linktest;
using boardsim::TBoardConfig;
using boardsim::TBoardSim;
using boardsim::TStartMode;
using boardsim::TTransportKind;

const char* TypeName(TConnectionType type)
{
    switch (type) {
    case ctRS232: return "Serial";
    case ctUDP: return "Udp";
    case ctTCP: return "Tcp";
    case ctNONE: break;
    }
    return "None";
}

// A simulated board on the far end of one transport, and our link connected to it.
class BoardLink : public ::testing::TestWithParam<TConnectionType> {
protected:
    [[nodiscard]] bool StartAndConnect(TStartMode mode)
    {
        TBoardConfig config;
        config.StartMode = mode;
        config.DeviceType = 7;
        std::string comPort;
        std::int32_t localPort = 0;
        switch (GetParam()) {
        case ctTCP: config.Transport = TTransportKind::tkTcp; break;
        case ctUDP:
            config.Transport = TTransportKind::tkUdp;
            localPort = FreeUdpPort();
            break;
        default:
            socat_ = std::make_unique<TSocatPair>();
            if (!socat_->Started())
                return false;
            config.Transport = TTransportKind::tkSerial;
            config.SerialPath = socat_->A();
            comPort = socat_->B();
            break;
        }
        board_ = std::make_unique<TBoardSim>(config);
        std::string error;
        if (!board_->Start(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return link_.Connect(GetParam(), comPort, "127.0.0.1", board_->Port(), localPort);
    }

    std::unique_ptr<TSocatPair> socat_;
    std::unique_ptr<TBoardSim> board_;
    TLinkUnderTest link_;
};

class NetworkBoardLink : public BoardLink { };

// The board's application answers "?" with DEV7 and "<n>yU" with yU<n>.
TEST_P(NetworkBoardLink, NormalModePresenceAndLoaderHandshake)
{
    ASSERT_TRUE(StartAndConnect(TStartMode::smApplication));
    bool present = false;
    bool handshake = false;
    ASSERT_TRUE(RunOnWorker(link_.Dispatcher, [&] {
        TComLink& driver = link_.Buffer->Driver();
        driver.RequestPresence();
        present = link_.AwaitVariable(0, 7) && driver.IsPresent();
        driver.WriteVariable(1, 1);
        handshake = link_.AwaitVariable(1, 1);
        driver.WriteVariable(1, 254);
        handshake = handshake && link_.AwaitVariable(1, 254);
    }));
    EXPECT_TRUE(present);
    EXPECT_TRUE(handshake);
    EXPECT_EQ(link_.Buffer->ResponseText(), "") << "normal mode hands nothing to the response buffer";
}

INSTANTIATE_TEST_SUITE_P(Link, NetworkBoardLink, ::testing::Values(ctUDP, ctTCP),
                         [](const auto& info) { return std::string(TypeName(info.param)); });

struct TExchange {
    const char* Request;
    std::uint8_t ReplyType;
    std::vector<std::uint8_t> ReplyData;
};

// Records sent from the sequencer's thread while the board's replies arrive on this one.
TEST_P(BoardLink, BootModeRecords)
{
    ASSERT_TRUE(StartAndConnect(TStartMode::smRecords));
    link_.Buffer->Driver().SetBootMode(true);
    // Checksums worked by hand: 0x100 - (count + address bytes + type + data).
    const std::vector<TExchange> exchanges{
        {":00000020E0", 0x14, {}},            // command Z: accepted
        {":0000001AE6", 0x1A, {0x01, 0x00}},  // product version 1.0
        {":00000026DA", 0x26, {0x01}},        // board revision 1
        {":0000002CD4", 0x12, {}},            // unknown command: refused
    };
    constexpr int kBurst = 200;
    int burstAccepted = 0;
    ASSERT_TRUE(RunOnWorker(link_.Dispatcher, [&] {
        for (const TExchange& exchange : exchanges) {
            SCOPED_TRACE(exchange.Request);
            link_.Buffer->SendRecord(exchange.Request);
            if (!link_.AwaitReply()) {
                ADD_FAILURE() << "no reply";
                return;
            }
            const HexRecord& reply = link_.Buffer->LastRecord;
            EXPECT_EQ(reply.RecType, exchange.ReplyType);
            EXPECT_EQ(std::vector<std::uint8_t>(reply.Data.begin(), reply.Data.begin() + reply.Count),
                      exchange.ReplyData);
        }
        for (int i = 0; i < kBurst; ++i)
            link_.Buffer->SendRecordNoWait(":00000020E0");
        while (burstAccepted < kBurst && link_.AwaitReply() && link_.Buffer->LastRecord.RecType == 0x14)
            ++burstAccepted;
    }));
    EXPECT_EQ(burstAccepted, kBurst);
    const auto status = board_->Status();
    EXPECT_EQ(status.Refused, 1u);
    EXPECT_EQ(status.Records, exchanges.size() + kBurst);
}

INSTANTIATE_TEST_SUITE_P(Link, BoardLink, ::testing::Values(ctUDP, ctTCP, ctRS232),
                         [](const auto& info) { return std::string(TypeName(info.param)); });

// The board's address is stored with leading zeros: compared as a number it still matches.
TEST(UdpLink, TakesOnlyTheBoardsDatagramsUpToAZeroByte)
{
    QUdpSocket board;
    QUdpSocket stranger;
    ASSERT_TRUE(board.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    TLinkUnderTest link;
    const std::uint16_t localPort = FreeUdpPort();
    ASSERT_TRUE(link.Connect(ctUDP, "", "127.000.000.001", board.localPort(), localPort));
    link.Buffer->Driver().SetBootMode(true);

    stranger.writeDatagram("XY", QHostAddress::LocalHost, localPort);
    board.writeDatagram(QByteArray("AB\0CD", 5), QHostAddress::LocalHost, localPort);
    board.writeDatagram("EF", QHostAddress::LocalHost, localPort);
    EXPECT_TRUE(WaitUntil([&] { return link.Buffer->FindText("EF") != 0; }));
    EXPECT_EQ(link.Buffer->ResponseText(), "ABEF");

    link.Buffer->SendText("hello");
    ASSERT_TRUE(WaitUntil([&] { return board.hasPendingDatagrams(); }));
    QByteArray datagram(64, '\0');
    quint16 senderPort = 0;
    datagram.truncate(board.readDatagram(datagram.data(), datagram.size(), nullptr, &senderPort));
    EXPECT_EQ(datagram, "hello");
    EXPECT_EQ(senderPort, localPort);
}

// A board played by the test itself: the link connects over TCP to a local server, and the
// accepted socket is what the test writes and reads as the board. Null when that failed.
std::unique_ptr<QTcpSocket> ConnectToScriptedBoard(QTcpServer& server, TLinkUnderTest& link)
{
    if (!server.listen(QHostAddress::LocalHost, 0) || !link.Connect(ctTCP, "", "127.0.0.1", server.serverPort(), 0)
        || !WaitUntil([&] { return server.hasPendingConnections(); }))
        return nullptr;
    std::unique_ptr<QTcpSocket> board(server.nextPendingConnection());
    board->setParent(nullptr);
    return board;
}

// A scripted board over TCP: what the line parser makes of its lines, and what each mode lets
// through in either direction.
TEST(TcpLink, NormalModeLinesAndBootModeBytes)
{
    QTcpServer server;
    TLinkUnderTest link;
    const auto board = ConnectToScriptedBoard(server, link);
    ASSERT_NE(board, nullptr);
    TComLink& driver = link.Buffer->Driver();

    board->write("DEV5\r\nyU1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return driver.ReadVariable(1) == 1; }));
    EXPECT_EQ(driver.ReadVariable(0), 5);
    EXPECT_TRUE(driver.IsPresent());
    board->write("DEV300\r\nDEV70000\r\nDEV\r\nxDEV6\r\nDEV6x\r\nyU2\r\n");
    ASSERT_TRUE(WaitUntil([&] { return driver.ReadVariable(1) == 2; }));
    EXPECT_EQ(driver.ReadVariable(0), 5) << "out-of-range and malformed lines set nothing";
    EXPECT_EQ(driver.TakeReceived(), "");

    driver.SetBootMode(true);
    driver.WriteVariable(1, 1);  // no variable protocol in boot mode
    driver.WriteRaw("Z");
    board->write("DEV7\r\nraw");
    ASSERT_TRUE(WaitUntil([&] { return link.Buffer->FindText("raw") != 0; }));
    EXPECT_EQ(link.Buffer->ResponseText(), "DEV7\r\nraw");
    EXPECT_EQ(driver.ReadVariable(0), 5);
    EXPECT_EQ(driver.TakeReceived(), "");

    driver.SetBootMode(false);
    driver.WriteRaw("dropped");
    driver.WriteVariable(1, 254);
    QByteArray sent;
    ASSERT_TRUE(WaitUntil([&] {
        sent += board->readAll();
        return sent.endsWith("yU");
    }));
    EXPECT_EQ(sent, "Z254yU");
}

// Nothing listens at first: Open still succeeds and connects are retried until the board
// appears; what is sent before the connection exists is dropped. The refusal is told once, not
// at every retry; a board that closes the connection later is told too.
TEST(TcpLink, ClosedPortIsRetriedUntilTheBoardListens)
{
    const std::uint16_t port = FreeTcpPort();
    const std::string where = "TCP 127.0.0.1:" + std::to_string(port) + ": ";
    TLinkUnderTest link;
    link.Driver->SetReconnectDelay(50ms);
    int failures = 0;
    QObject::connect(link.Driver, &TComDriver::TcpConnectFailed, [&] { ++failures; });
    std::vector<std::string> causes;
    TComLink& driver = link.Buffer->Driver();
    driver.SetOnCause([&](const std::string& cause) { causes.push_back(cause); });
    driver.SetConType(ctTCP);
    driver.SetRemoteIPAddress("127.0.0.1");
    driver.SetRemoteIPPort(port);
    driver.SetBootMode(true);
    ASSERT_TRUE(driver.Open());
    driver.WriteRaw("lost");
    ASSERT_TRUE(WaitUntil([&] { return failures >= 3; }));
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(causes, std::vector<std::string>{where + "Connection refused"});

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(WaitUntil([&] { return driver.IsOpen(); }));
    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> board(server.nextPendingConnection());
    board->setParent(nullptr);
    driver.WriteRaw("kept");
    QByteArray sent;
    ASSERT_TRUE(WaitUntil([&] {
        sent += board->readAll();
        return sent.size() >= 4;
    }));
    EXPECT_EQ(sent, "kept");

    board->close();
    ASSERT_TRUE(WaitUntil([&] { return causes.size() == 2; }));
    EXPECT_EQ(causes.back(), where + "the board closed the connection");
    EXPECT_FALSE(driver.IsOpen());
    driver.Close();
}

TEST(TcpLink, LongSendGoesOutWhole)
{
    QTcpServer server;
    TLinkUnderTest link;
    const auto board = ConnectToScriptedBoard(server, link);
    ASSERT_NE(board, nullptr);
    link.Buffer->Driver().SetBootMode(true);
    const std::string text(20000, 'x');
    link.Buffer->SendText(text);
    QByteArray sent;
    EXPECT_TRUE(WaitUntil([&] {
        sent += board->readAll();
        return sent.size() >= 20000;
    }));
    EXPECT_EQ(sent.size(), 20000);
}

TEST(SerialLink, SetBaudRateOnAnOpenPortReopensItAtTheNewSpeed)
{
    TSocatPair socat;
    ASSERT_TRUE(socat.Started());
    TBoardConfig config;
    config.StartMode = TStartMode::smRecords;
    config.Transport = TTransportKind::tkSerial;
    config.SerialPath = socat.A();
    TBoardSim board(config);
    std::string error;
    ASSERT_TRUE(board.Start(error)) << error;
    TLinkUnderTest link;
    ASSERT_TRUE(link.Connect(ctRS232, socat.B(), "127.0.0.1", 0, 0));
    TComLink& driver = link.Buffer->Driver();
    driver.SetBootMode(true);

    driver.SetBaudRate(115200);
    EXPECT_TRUE(driver.IsOpen());
    const int fd = ::open(socat.B().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {  // the port is held exclusively; only a privileged user may look at it
        termios settings{};
        ASSERT_EQ(::tcgetattr(fd, &settings), 0);
        EXPECT_EQ(::cfgetospeed(&settings), B115200);
        ::close(fd);
    }
    bool accepted = false;
    ASSERT_TRUE(RunOnWorker(link.Dispatcher, [&] {
        link.Buffer->SendRecord(":00000020E0");
        accepted = link.AwaitReply() && link.Buffer->LastRecord.RecType == 0x14;
        driver.SetDTR(true);  // a pseudo-terminal has no modem lines: no effect, no error
        accepted = accepted && !driver.GetCTS() && !driver.GetDSR() && !driver.GetRI() && !driver.GetDCD();
    }));
    EXPECT_TRUE(accepted);
}

TEST(Link, OpenWithoutATransportFails)
{
    TLinkUnderTest link;
    TComLink& driver = link.Buffer->Driver();
    driver.SetConType(ctNONE);
    EXPECT_FALSE(driver.Open());
    EXPECT_FALSE(driver.IsOpen());
    driver.SetConType(ctRS232);
    driver.SetComPort("/dev/updater-no-such-port");
    EXPECT_FALSE(driver.Open());
    driver.SetComPort("");
    EXPECT_TRUE(driver.Open()) << "no port name: nothing to open, nothing fails";
    EXPECT_FALSE(driver.IsOpen());
}

// The cause comes back with the failed opening: the port or address, and the system's reason.
TEST(Link, FailedOpeningNamesThePortAndTheReason)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const int heldPort = holder.localPort();
    struct TCase {
        TConnectionType Type;
        std::string ComPort;
        std::int32_t LocalPort;
        std::string Cause;
    };
    const std::vector<TCase> cases{
        {ctRS232, "/dev/updater-no-such-port", 0, "Serial port /dev/updater-no-such-port: No such file or directory"},
        {ctUDP, "", heldPort, "UDP local port " + std::to_string(heldPort) + ": The bound address is already in use"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Cause);
        TLinkUnderTest link;
        std::vector<std::string> laterCauses;
        TComLink& driver = link.Buffer->Driver();
        driver.SetOnCause([&](const std::string& cause) { laterCauses.push_back(cause); });
        driver.SetConType(c.Type);
        driver.SetComPort(c.ComPort);
        driver.SetLocalIPPort(c.LocalPort);
        const TLinkOpen opened = driver.Open();
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.Cause, c.Cause);
        EXPECT_FALSE(driver.IsOpen());
        EXPECT_TRUE(laterCauses.empty()) << "the caller tells it, once";
    }
}

// The user-interface side shutting down must not leave a waiting thread hanging.
TEST(Dispatcher, StopReleasesAWaiterAndTheWorkNeverRuns)
{
    TQtUiDispatcher dispatcher;
    bool ran = false;
    bool result = true;
    std::thread worker([&] { result = dispatcher.RunAndWait([&] { ran = true; }); });
    dispatcher.Stop();
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

}  // namespace
