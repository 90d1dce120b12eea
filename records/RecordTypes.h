#pragma once

#include <cstdint>

// Record types of the text records exchanged with the board. They are the board's own command
// and reply codes, not the Intel HEX record types. The comment names the script instruction
// that sends the type, where there is one.
enum TRecordType : std::uint8_t {
    rtNO_REPLY_COMMAND = 0x10,        // N; the board does not answer it
    rtLOADER_READY = 0x11,            // the board's own loader ends the '%' hand-shake with it
    rtREFUSED = 0x12,                 // negative acknowledgement; also the ".0" line
    rtTRANSFER_ERROR = 0x13,          // error during a line-by-line file transfer
    rtACCEPTED = 0x14,                // positive acknowledgement; also the ".1" line
    rtDEVICE_TYPE = 0x15,             // Dd, De read; Ds writes 4 digits
    rtIDENTIFIER = 0x16,              // I: device ID (first 8 bytes) or JTAG ID
    rtSTORED_CHECKSUM = 0x17,         // K reads, C read; Ks writes the operand text
    rtBOOTEXT_TRANSFER_START = 0x18,  // Le
    rtBOOTEXT_CHECKSUM = 0x19,        // after the last Le line: the board's sum of the image
    rtPRODUCT_VERSION = 0x1A,         // Ud, Ue, Ug read; Us writes 4 digits
    rtBYTE_SB = 0x1B,                 // Sb: the operand as one byte
    rtBYTE_SC = 0x1C,                 // Sc: the operand as one byte
    rtFILE_TRANSFER_START = 0x1D,     // Th, Tj
    rtCOMMAND_V = 0x1E,               // V
    rtOUTPUT_BIT = 0x1F,              // Bc (data 00), Bo (data 01); address = operand
    rtCOMMAND_Z = 0x20,               // Z
    rtADDRESS_PROBE = 0x21,           // P; address = operand
    rtID_NUMBER = 0x22,               // Og read; Os writes 4 digits
    rtDISPLAY_TEXT = 0x23,            // #l; address = line * 255 + column
    rtPROGRESS_MAX = 0x24,            // unsolicited: progress maximum of the transfer
    rtPROGRESS_POSITION = 0x25,       // unsolicited: progress position of the transfer
    rtBOARD_REVISION = 0x26,          // R; the reply's data byte 0 is the revision
    rtCOMMAND_GB = 0x27,              // Gb
    rtBOOTEXT_LU = 0x28,              // Lu
    rtCOMMAND_E = 0x7F,               // E
};

// JTAG scan records and their replies have this bit set in their type. The acknowledgement
// types 12, 13 and 14 hex have it too, so a board that only acknowledges a scan line still
// answers with a "scan" reply that carries no data.
inline constexpr std::uint8_t rtSCAN_BIT = 0x10;

inline constexpr bool IsScanRecordType(std::uint8_t recType)
{
    return (recType & rtSCAN_BIT) != 0;
}
