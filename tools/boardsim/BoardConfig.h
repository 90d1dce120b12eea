#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace boardsim {

enum class TStartMode { smApplication, smLoader, smRecords, smLpc };
enum class TTransportKind { tkTcp, tkUdp, tkPty, tkSerial };

// Everything a board can be told at start. The defaults make a plausible board.
struct TBoardConfig {
    // link
    TTransportKind Transport = TTransportKind::tkTcp;
    std::string BindAddress = "127.0.0.1";
    std::uint16_t Port = 0;  // 0: a free port is chosen
    std::string SerialPath;  // --serial
    std::uint32_t Baud = 0;  // 0: no pacing on the pty/serial line

    // behaviour
    TStartMode StartMode = TStartMode::smApplication;
    bool Silent = false;    // no application running: normal-mode queries stay unanswered
    bool AckLines = false;  // ".1"/".0" lines instead of acceptance/refusal records

    // identity and stored values
    std::uint16_t DeviceType = 7;
    // A published 1-Wire ROM code: family 02, serial 1C B8 01 00 00 00, CRC A2.
    std::vector<std::uint8_t> DeviceId{0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    std::uint32_t JtagIdcode = 0x0362D093;
    std::uint16_t BootChecksum = 0x1234;    // type 17 value
    std::uint16_t ProductVersion = 0x0100;  // type 1A value
    std::uint16_t IdNumber = 1;             // type 22 value
    std::uint8_t Revision = 1;              // type 26 value
    std::set<std::uint8_t> RefusedTypes;    // command types answered with a refusal

    // image window summed for type 19
    std::uint32_t WindowBase = 0x40000000;
    std::uint32_t WindowLength = 0x7500;

    // progress records during transfers: every N accepted lines (0 = none)
    std::uint32_t ProgressEvery = 0;
    std::uint16_t ProgressMax = 100;

    // LPC serial boot loader
    std::uint32_t LpcPartId = 0x0402FF25;
    std::uint8_t LpcBootMajor = 2;
    std::uint8_t LpcBootMinor = 12;

    // fault injection
    std::uint64_t Seed = 1;
    double RefuseRate = 0;         // transfer lines refused (12)
    std::uint32_t RefuseEach = 0;  // every transfer line and checksum request refused this often in a row
    double ErrorRate = 0;          // transfer lines answered 13
    double NoiseRate = 0;          // replies preceded by 1-4 noise bytes
    double DropRate = 0;           // replies not sent
    std::uint32_t ReplyDelayMs = 0;
    std::uint32_t CloseAfterRecords = 0;   // TCP: close after this many records (0 = never)
    std::uint32_t SilentAfterLines = 0;    // answer this many CR-ended lines, then nothing (0 = never)
    std::set<std::uint32_t> ResendBlocks;  // LPC: checksum lines (1-based) answered RESEND
    bool WrongImageChecksum = false;
};

}  // namespace boardsim
