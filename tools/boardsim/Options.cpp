/*
 * Turns the command-line words into a TProgramOptions. Flags without a value are matched directly
 * in ParseOptions, and every option that takes a value is looked up in a static table that maps
 * its name to a setter closure. Each setter parses its text with one of the small converters
 * (decimal or 0x hexadecimal up to a bound, a fixed number of hex digits, or a fraction from 0 to
 * 1) and writes the result into a field of the board configuration, returning false on a malformed
 * value. The arguments are handled in order, so a repeated scalar option keeps its last value,
 * while the set-valued ones add to what earlier uses stored. HelpText only returns the usage text.
 */
#include "tools/boardsim/Options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "tools/boardsim/Codec.h"

namespace boardsim {

namespace {

// Decimal, or hexadecimal after 0x.
bool ToUnsigned(const std::string& text, unsigned long long max, unsigned long long& value)
{
    // Empty text, a sign or a leading space is refused before strtoull sees it, because strtoull
    // skips leading white space and accepts a minus sign, turning "-1" into the largest unsigned
    // value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    // Base 16 is chosen only when a digit follows the 0x, so "0x1F" gives 31. A bare "0x" is read
    // in base 10 and stops at the 'x', so it fails the end check below. "010" is decimal 10, never
    // octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull only sets errno on overflow (ERANGE) and never clears it, so errno is cleared first
    // so that a value left over from an earlier call cannot fail this one.
    errno = 0;
    value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Succeeds only when the whole text was used and the value is within max. For example, "65536"
    // with max 65535 fails, and "12ab" fails because end stops at the 'a'.
    return errno == 0 && end != nullptr && *end == '\0' && value <= max;
}

bool ToHex(const std::string& text, std::size_t digits, unsigned long long& value)
{
    // Exactly `digits` hexadecimal characters with no 0x prefix: "0362D093" passes for 8 digits,
    // but "362D093" does not.
    if (text.size() != digits || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

bool ToRate(const std::string& text, double& rate)
{
    char* end = nullptr;
    // strtod accepts forms such as "0.25" or "1e-1". A NaN fails both range comparisons and is
    // refused.
    rate = std::strtod(text.c_str(), &end);
    // The empty check is needed because strtod leaves end at the terminator of empty text, which
    // would otherwise pass as the rate 0.
    return !text.empty() && *end == '\0' && rate >= 0 && rate <= 1;
}

using TSetter = std::function<bool(const std::string&, TProgramOptions&)>;

// Binds a pointer to a member of TBoardConfig, so one template serves every numeric field. The max
// given with each field in the table is the only bound; the static_cast below narrows without
// checking it.
template <typename T>
TSetter Number(T TBoardConfig::*field, unsigned long long max)
{
    return [field, max](const std::string& v, TProgramOptions& o) {
        unsigned long long n = 0;
        if (!ToUnsigned(v, max, n))
            return false;
        o.Board.*field = static_cast<T>(n);
        return true;
    };
}

// Works like Number, but the value must be exactly `digits` hex digits, for the --jtag-id,
// --boot-checksum and --product-version fields.
template <typename T>
TSetter Hex(T TBoardConfig::*field, std::size_t digits)
{
    return [field, digits](const std::string& v, TProgramOptions& o) {
        unsigned long long n = 0;
        if (!ToHex(v, digits, n))
            return false;
        o.Board.*field = static_cast<T>(n);
        return true;
    };
}

TSetter Rate(double TBoardConfig::*field)
{
    // ToRate writes the parsed number into the field before its range check, so the field is set
    // even on a false result. Parsing then stops at that error.
    return [field](const std::string& v, TProgramOptions& o) { return ToRate(v, o.Board.*field); };
}

// One setter serves all three link options. The transport kind is stored before the value is
// checked. --serial takes any non-empty path, and --tcp or --udp take a port from 0 to 65535,
// where the help text says 0 picks a free port.
TSetter Transport(TTransportKind kind)
{
    return [kind](const std::string& v, TProgramOptions& o) {
        o.Board.Transport = kind;
        if (kind == TTransportKind::tkSerial) {
            o.Board.SerialPath = v;
            return !v.empty();
        }
        unsigned long long port = 0;
        if (!ToUnsigned(v, 65535, port))
            return false;
        o.Board.Port = static_cast<std::uint16_t>(port);
        return true;
    };
}

// Maps a mode name to a start mode. An unknown name, including a different letter case, is
// rejected.
bool SetMode(const std::string& v, TProgramOptions& o)
{
    static const std::map<std::string, TStartMode> modes{{"app", TStartMode::smApplication},
                                                         {"loader", TStartMode::smLoader},
                                                         {"records", TStartMode::smRecords},
                                                         {"lpc", TStartMode::smLpc}};
    const auto it = modes.find(v);
    if (it == modes.end())
        return false;
    o.Board.StartMode = it->second;
    return true;
}

// The value is checked to be 16 characters long before ParseHexBytes runs, so it names 8 bytes.
bool SetDeviceId(const std::string& v, TProgramOptions& o)
{
    std::vector<std::uint8_t> bytes;
    if (v.size() != 16 || !ParseHexBytes(v, bytes))
        return false;
    o.Board.DeviceId = bytes;
    return true;
}

// Takes "BASE:LENGTH". Both parts are always hexadecimal, because "0x" is put in front of each;
// the default "40000000:7500" gives base 0x40000000 and length 0x7500.
bool SetWindow(const std::string& v, TProgramOptions& o)
{
    const auto colon = v.find(':');
    unsigned long long base = 0, length = 0;
    // The length may be at most 0x1000000, and base + length may not pass 2^32. For example,
    // FFFFFF00:100 ends exactly at 2^32 and is accepted, but FFFFFF00:101 is not. A part that
    // already starts with 0x becomes "0x0x…" and fails.
    if (colon == std::string::npos || !ToUnsigned("0x" + v.substr(0, colon), 0xFFFFFFFF, base)
        || !ToUnsigned("0x" + v.substr(colon + 1), 0x1000000, length) || base + length > 0x100000000ULL)
        return false;
    o.Board.WindowBase = static_cast<std::uint32_t>(base);
    o.Board.WindowLength = static_cast<std::uint32_t>(length);
    return true;
}

// Takes "MAJ.MIN", split at the first dot, each part 0–255 (for example "2.12"). "2.1.2" fails
// because "1.2" is not a number.
bool SetBootVersion(const std::string& v, TProgramOptions& o)
{
    const auto dot = v.find('.');
    unsigned long long major = 0, minor = 0;
    if (dot == std::string::npos || !ToUnsigned(v.substr(0, dot), 255, major)
        || !ToUnsigned(v.substr(dot + 1), 255, minor))
        return false;
    o.Board.LpcBootMajor = static_cast<std::uint8_t>(major);
    o.Board.LpcBootMinor = static_cast<std::uint8_t>(minor);
    return true;
}

// Each use of --refuse-type adds one type of two hex digits, so the option can be repeated.
bool AddRefusedType(const std::string& v, TProgramOptions& o)
{
    unsigned long long type = 0;
    if (!ToHex(v, 2, type))
        return false;
    o.Board.RefusedTypes.insert(static_cast<std::uint8_t>(type));
    return true;
}

// Takes a comma-separated list of block numbers, each from 1 to 0xFFFFFFFF. Zero is refused
// because blocks are counted from 1, and an empty item as in "1,,3" fails in ToUnsigned.
bool SetResendBlocks(const std::string& v, TProgramOptions& o)
{
    std::istringstream in(v);
    std::string item;
    while (std::getline(in, item, ',')) {
        unsigned long long block = 0;
        if (!ToUnsigned(item, 0xFFFFFFFF, block) || block == 0)
            return false;
        o.Board.ResendBlocks.insert(static_cast<std::uint32_t>(block));
    }
    return !o.Board.ResendBlocks.empty();
}

// The function-local static is built once, on the first call. Names are matched exactly, so forms
// such as "--tcp=5000" are unknown. --seed allows the full 64-bit range through ~0ULL.
const std::map<std::string, TSetter>& ValueOptions()
{
    static const std::map<std::string, TSetter> options{
        {"--tcp", Transport(TTransportKind::tkTcp)},
        {"--udp", Transport(TTransportKind::tkUdp)},
        {"--serial", Transport(TTransportKind::tkSerial)},
        {"--bind",
         [](const std::string& v, TProgramOptions& o) {
             o.Board.BindAddress = v;
             return !v.empty();
         }},
        {"--baud", Number(&TBoardConfig::Baud, 10000000)},
        {"--mode", SetMode},
        {"--device-type", Number(&TBoardConfig::DeviceType, 0xFFFF)},
        {"--device-id", SetDeviceId},
        {"--jtag-id", Hex(&TBoardConfig::JtagIdcode, 8)},
        {"--boot-checksum", Hex(&TBoardConfig::BootChecksum, 4)},
        {"--product-version", Hex(&TBoardConfig::ProductVersion, 4)},
        {"--id-number", Number(&TBoardConfig::IdNumber, 0xFFFF)},
        {"--revision", Number(&TBoardConfig::Revision, 0xFF)},
        {"--refuse-type", AddRefusedType},
        {"--window", SetWindow},
        {"--progress", Number(&TBoardConfig::ProgressEvery, 0xFFFFFFFF)},
        {"--progress-max", Number(&TBoardConfig::ProgressMax, 0xFFFF)},
        {"--part-id", Number(&TBoardConfig::LpcPartId, 0xFFFFFFFF)},
        {"--boot-version", SetBootVersion},
        {"--seed", Number(&TBoardConfig::Seed, ~0ULL)},
        {"--refuse-rate", Rate(&TBoardConfig::RefuseRate)},
        {"--refuse-each", Number(&TBoardConfig::RefuseEach, 0xFFFFFFFF)},
        {"--error-rate", Rate(&TBoardConfig::ErrorRate)},
        {"--noise-rate", Rate(&TBoardConfig::NoiseRate)},
        {"--drop-rate", Rate(&TBoardConfig::DropRate)},
        {"--delay", Number(&TBoardConfig::ReplyDelayMs, 600000)},
        {"--close-after", Number(&TBoardConfig::CloseAfterRecords, 0xFFFFFFFF)},
        {"--silent-after", Number(&TBoardConfig::SilentAfterLines, 0xFFFFFFFF)},
        {"--resend-blocks", SetResendBlocks},
        {"--log",
         [](const std::string& v, TProgramOptions& o) {
             // Only an empty path is refused here. main treats "-" as standard error.
             o.LogPath = v;
             return !v.empty();
         }},
    };
    return options;
}

}  // namespace

// Fills `options` in place, on top of its defaults, and stops at the first error with a message in
// `error`. Value-less flags are tested before the table.
bool ParseOptions(const std::vector<std::string>& args, TProgramOptions& options, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h")
            options.Help = true;
        else if (name == "--pty")
            options.Board.Transport = TTransportKind::tkPty;
        else if (name == "--silent")
            options.Board.Silent = true;
        else if (name == "--ack-lines")
            options.Board.AckLines = true;
        else if (name == "--wrong-checksum")
            options.Board.WrongImageChecksum = true;
        else if (const auto it = ValueOptions().find(name); it != ValueOptions().end()) {
            // The value is the next word, whatever it looks like: "--log --help" writes the log to
            // a file named "--help".
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // ++i uses up the value word so the loop does not read it as an option. The error
            // message then quotes args[i], which is that value.
            if (!it->second(args[++i], options)) {
                error = "bad value '" + args[i] + "' for " + name;
                return false;
            }
        } else {
            // Any other word, including a word that does not start with a dash, ends parsing with
            // an error.
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
    }
    return true;
}

std::string HelpText()
{
    // A raw string literal, so the help text is printed exactly as laid out. "(see 19)" refers to
    // record type 19, described further down in the same text.
    return R"(Usage: boardsim [LINK] [MODE] [OPTIONS]

A simulated board for the updater: it answers on a TCP, UDP or serial link as the board's
application, its own loader or the microcontroller's serial boot loader would.
The first line on standard output says where it listens:
  "LISTENING tcp PORT", "LISTENING udp PORT", "PTY /dev/pts/N" or "SERIAL PATH".
On SIGINT or SIGTERM it prints one status line and exits:
  STATUS mode=M bytes=N records=N refused=N errors=N image-checksum=XXXX
         image-sha256=H app-image=START+LENGTH app-sha256=H flash-sha256=H lpc-blocks=N
  image-*: the boot extension RAM window (see 19); app-image: the application flash from
  its lowest to its highest byte written (hex), app-sha256 the SHA-256 of those bytes,
  unwritten ones as FF: for an image made from a binary at address 0 it is sha256sum of
  the binary.

Link (default: --tcp 0):
  --tcp PORT          TCP server on PORT, one client at a time; a new client is accepted
                      after the previous one closed. PORT 0 chooses a free port.
  --udp PORT          UDP endpoint bound to PORT (0: a free port); replies go to the sender
                      of the last datagram received.
  --bind ADDRESS      IPv4 address for --tcp and --udp (default 127.0.0.1).
  --pty               create a pseudo-terminal pair; the updater opens the printed device.
  --serial PATH       use an existing serial device, e.g. one end of a socat pty pair.
  --baud N            on --pty/--serial, pace both directions as a UART with 10 bits a
                      byte would: at most N/10 bytes a second are sent, and a received
                      byte is taken only once it would have finished arriving
                      (default: no pacing).

Mode at start (--mode, default app):
  app       the application runs (normal mode of the link):
              "?"     -> "DEV<type>" CR LF
              "<n>yU" -> "yU<n>" CR LF; after answering 254 the board starts its own loader.
  loader    the board's own loader waiting for its hand-shake: "%" is answered with ".";
            after the tool's "." it sends the record :00000011EF CR and reads records.
  records   the own loader with the hand-shake already done.
  lpc       the microcontroller's serial boot loader (NXP LPC in-system programming),
            modelled on an LPC2148: 500 KiB flash in 27 sectors, 32 KiB RAM at 40000000 hex.
              "?" -> "Synchronized"; "Synchronized" -> "OK"; crystal kHz -> "OK";
              then commands answered with a return code line (0 = success), echo on
              until "A 0": U 23130 (unlock; any other code gives 16), A 0|1, J (part ID),
              K (boot code version: minor line, then major line), B, P, E, I, W (RAM,
              UU-encoded lines, a checksum line after 20 lines or the last one, answered
              OK or RESEND), C (RAM to flash; bits can only be cleared), R (UU-encoded,
              the host answers OK or RESEND to each checksum line), M, G addr T|A (the
              application starts). E, C and G answer 15 until unlocked.
  --silent            no application runs: the board starts in its own loader and leaves
                      "?" and "yU" unanswered.

Records (own loader): lines ":" count address type data checksum, CR-terminated (LF and
CR LF are accepted too); each is answered with one line ending in CR. Replies:
  acceptance :00000014EC, refusal :00000012EE (malformed line, unknown type, bad value),
  error :00000013ED (a transfer line that cannot be stored).
  10 no answer            15 device type, read (no data) or write (2 bytes)
  16 identifier: the 8 device-ID bytes, then the JTAG IDCODE least significant byte first
  17 boot checksum, read/write (1 or 2 bytes)     1A product version, read/write
  22 ID number, read/write    26 revision (1 byte)    1B, 1C one data byte, accepted
  1E 1F 20 21 23 7F accepted
  27 accepted, then the loader starts the application (the link's normal mode)
  28 accepted: the boot extension starts (the loader keeps answering records)
  18 starts a boot extension transfer into the RAM, 1D a file transfer into the
     application flash; the memory is erased (every byte FF) when the first Intel HEX
     line arrives, so a 1D followed only by JTAG records keeps the application. The
     lines that follow (00 data, 01 end of file, 02 extended segment address x 16,
     04 extended linear address x 65536, 03/05 accepted and ignored) are stored; other
     Intel HEX types give the error reply. Lines of types 00-0F outside a transfer are
     refused.
  19 image checksum: the sum modulo 65536 of the boot extension RAM at addresses
     [window base, window base + length), bytes not written since its transfer started
     counting as FF. The window is set with --window (default 40000000:7500, hex).
  30-7E JTAG records, on one device with a 4-bit instruction register (captures 0001)
     and the instructions 1 IDCODE (32 bits), 2 USER (32-bit register kept between
     scans) and F BYPASS (1 bit; also any other value). Low nibble of the type:
     0 test-logic reset (selects IDCODE), 1 instruction scan, 2 data scan, 3 idle clocks,
     others no operation. Scan data: byte 0 = bit count n (1-255), then ceil(n/8) TDI
     bytes, the first bit shifted = bit 0 of the first byte. With bit 10 hex of the type
     set the reply is a record of the same type carrying the TDO bits in the same layout;
     otherwise it is the acceptance.
  --ack-lines         answer ".1" CR and ".0" CR instead of the acceptance and refusal.
  --progress N        during a transfer, send :02000024<max> after the start is accepted
                      and a record of type 25 with min(lines accepted, max) before the
                      acceptance of every Nth line.
  --progress-max N    the maximum sent in type 24 (default 100).

Identity and stored values:
  --device-type N       application and type 15 (default 7)
  --device-id HEX16     8 bytes of type 16 (default 021CB801000000A2, a 1-Wire ROM code
                        whose last byte is the CRC-8 of the first seven)
  --jtag-id HEX8        JTAG IDCODE (default 0362D093)
  --boot-checksum HEX4  type 17 (default 1234)
  --product-version HEX4 type 1A (default 0100)
  --id-number N         type 22 (default 1)
  --revision N          type 26 (default 1)
  --refuse-type HEX     refuse this command type (repeatable)
  --part-id N           LPC part ID for J (default 67305253 = 0x0402FF25, LPC2148)
  --boot-version MAJ.MIN LPC boot code version for K (default 2.12)

Fault injection (deterministic for a given --seed and input):
  --seed N              seed of the fault generator (default 1)
  --refuse-rate F       refuse this fraction (0-1) of transfer lines (12)
  --refuse-each N       refuse every transfer line and every checksum request (19) N times
                        in a row; the next sending of it is taken
  --error-rate F        answer this fraction of transfer lines with an error (13)
  --noise-rate F        put 1-4 noise bytes (never ':', '.', CR, LF or 0) before this
                        fraction of record replies
  --drop-rate F         send no reply to this fraction of records
  --delay MS            wait MS milliseconds before each reply
  --close-after N       TCP: drop the connection when the Nth record line arrives,
                        without answering it (once)
  --silent-after N      answer the first N lines ended by CR (records, loader commands),
                        then send nothing more, whatever arrives; the link stays open
  --resend-blocks LIST  LPC: answer RESEND to these checksum lines of W (comma-separated,
                        counted from 1 over the whole session, resent blocks included)
  --wrong-checksum      type 19 answers the image checksum plus 1

Output:
  --log FILE            write the log (every line received, every refusal and why) to FILE;
                        "-" for standard error
  --help                this text
  --version             the program's version
)";
}

}  // namespace boardsim
