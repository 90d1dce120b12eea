// The board's transports and the program's command line, as a separate process would use them.
#include <csignal>

#include <gtest/gtest.h>

#include "TestPeer.h"

using namespace boardsim;

TEST(BoardLink, UdpAnswersTheSenderOfTheLastDatagram)
{
    TBoardConfig config;
    config.Transport = TTransportKind::tkUdp;
    auto board = StartBoard(config);
    auto first = TPeer::Udp(board->Port());
    auto second = TPeer::Udp(board->Port());
    first.Send("?");
    EXPECT_EQ(first.ReadUntil("\r\n"), "DEV7\r\n");
    second.Send("1yU");
    EXPECT_EQ(second.ReadUntil("\r\n"), "yU1\r\n");
    EXPECT_EQ(first.Pending(), "");
}

TEST(BoardLink, TcpTakesTheNextClientAfterAClose)
{
    auto board = StartBoard({});
    {
        auto first = TPeer::Tcp(board->Port());
        first.Send("?");
        EXPECT_EQ(first.ReadUntil("\r\n"), "DEV7\r\n");
    }
    auto second = TPeer::Tcp(board->Port());
    second.Send("?");
    EXPECT_EQ(second.ReadUntil("\r\n"), "DEV7\r\n");
}

TEST(BoardLink, PacedPtyDeliversEveryByte)
{
    TBoardConfig config;
    config.Transport = TTransportKind::tkPty;
    config.Baud = 115200;
    config.StartMode = TStartMode::smRecords;
    auto board = StartBoard(config);
    auto peer = TPeer::Device(board->DevicePath());
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        peer.Send(":00000016EA\r");
        expected += ":0C000016021CB801000000A293D062039D\r";
    }
    std::string got;
    for (int i = 0; i < 50; ++i)
        got += peer.ReadUntil("\r");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(board->Received().size(), 50u * 12);
}

TEST(BoardProgram, HelpDocumentsEveryOption)
{
    TChild child({BOARDSIM_PROGRAM, "--help"});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.WaitForExit(TPeer::Guard), 0);
    for (const char* option : {"--tcp",          "--udp",       "--bind",        "--pty",           "--serial",
                               "--baud",         "--mode",      "--silent",      "--ack-lines",     "--progress",
                               "--device-type",  "--device-id", "--jtag-id",     "--boot-checksum", "--product-version",
                               "--id-number",    "--revision",  "--refuse-type", "--window",        "--part-id",
                               "--boot-version", "--seed",      "--refuse-rate", "--error-rate",    "--noise-rate",
                               "--drop-rate",    "--delay",     "--close-after", "--resend-blocks", "--wrong-checksum",
                               "--log"})
        EXPECT_NE(child.Output().find(option), std::string::npos) << option;
}

TEST(BoardProgram, RejectsBadOptions)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--tcp", "70000"},
                                          {"--device-id", "021C"},
                                          {"--refuse-rate", "1.5"},
                                          {"--frobnicate"},
                                          {"--mode"}}) {
        args.insert(args.begin(), BOARDSIM_PROGRAM);
        TChild child(args, true);
        EXPECT_EQ(child.WaitForExit(TPeer::Guard), 2) << args[1];
    }
}

TEST(BoardProgram, ListensAndPrintsItsStatusWhenStopped)
{
    TChild child({BOARDSIM_PROGRAM, "--tcp", "0", "--mode", "records"});
    ASSERT_TRUE(child.Started());
    const std::string first = child.ReadLine();
    ASSERT_EQ(first.rfind("LISTENING tcp ", 0), 0u) << first;
    const auto port = static_cast<std::uint16_t>(std::stoi(first.substr(14)));
    {
        auto peer = TPeer::Tcp(port);
        peer.Send(":00000018E8\r:00000001FF\r:00000019E7\r");
        EXPECT_EQ(peer.ReadUntil(":020000198B005A\r"), ":00000014EC\r:00000014EC\r:020000198B005A\r");
    }
    child.Signal(SIGTERM);
    const std::string status = child.ReadLine();
    EXPECT_NE(status.find("STATUS mode=loader"), std::string::npos) << status;
    EXPECT_NE(status.find("records=3"), std::string::npos) << status;
    EXPECT_NE(status.find("image-checksum=8B00"), std::string::npos) << status;
    // An erased 500 KiB flash, as sha256sum gives it for 512000 bytes of FF.
    EXPECT_NE(status.find("flash-sha256=df25ce5ed7c0d1d3b7d0f9f75e2d1db45e3ea0a8ac198b0ae24efb87aae7563a"),
              std::string::npos);
    EXPECT_EQ(child.WaitForExit(TPeer::Guard), 0);
}

TEST(BoardProgram, PtyPrintsTheDevicePath)
{
    TChild child({BOARDSIM_PROGRAM, "--pty"});
    const std::string first = child.ReadLine();
    ASSERT_EQ(first.rfind("PTY /dev/", 0), 0u) << first;
    auto peer = TPeer::Device(first.substr(4));
    peer.Send("?");
    EXPECT_EQ(peer.ReadUntil("\r\n"), "DEV7\r\n");
}
