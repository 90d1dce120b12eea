// lpcfile: makes the command file that the updater's Lm instruction plays to a microcontroller's
// serial boot loader, from a raw binary or an Intel HEX image.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "tools/lpcfile/CommandFile.h"
#include "tools/ProgramVersion.h"

namespace {

using namespace lpcfile;

// Printed for --help. The exit statuses it lists are the ones main returns through Fail: 2 for
// command-line and part description errors, 1 for image, programming and file errors.
const char* const Help = R"(Usage: lpcfile [OPTIONS] INPUT OUTPUT

Makes a command file for the updater's Lm instruction: the lines that program INPUT into the
flash of an NXP LPC microcontroller through its serial boot loader (in-system programming).
INPUT is a raw binary, or an Intel HEX file when its name ends in .hex (or with --hex).
OUTPUT gets one line each: the unlock command, prepare and erase of the sectors the image
covers (their previous contents are lost), then for every block: W (write to RAM) followed by
UU-encoded data lines with a checksum line "K sum" after every 20 of them and after the last,
P (prepare) and C (copy RAM to flash). The image is padded with FF to whole blocks.

By default the image is made bootable: the boot loader starts user code only when the eight
words of the vector table at address 0 sum to 0, so the word at 14 hex is set to make them do;
lpcfile says which value it wrote. An image that does not start at address 0 is left as it is.

Options:
  --part NAME         a built-in part description (default lpc2148):
                        lpc2148  27 sectors (8x4K,14x32K,5x4K), boot loader at 7D000 hex
                                 (12 KiB), RAM buffer 40000200 hex, blocks of 4096 bytes
  --sectors LIST      the part's flash sectors from address 0, without the boot loader's:
                      COUNTxSIZE groups, SIZE in bytes or with K, e.g. 8x4K,14x32K,5x4K
                      (replaces the built-in part's; the boot loader is then taken to start
                      where they end, with no size, unless --boot says otherwise)
  --boot SIZE         size of the boot loader's sector right after the sectors (K allowed)
  --ram ADDRESS       the RAM address data is written to before it is copied
  --block N           bytes per write and copy: 256, 512, 1024 or 4096
  --address ADDRESS   flash address of a raw binary (default 0)
  --hex               read INPUT as Intel HEX whatever its name; its addresses are flash
                      addresses
  --no-checksum       leave the vector table as it is (the image will not start on its own)
  --help              this text
  --version           the program's version
ADDRESS and N are decimal, or hexadecimal after 0x.
Exit status: 0 written, 1 the image cannot be programmed or a file cannot be read or
written, 2 bad command line.
)";

// Every value option is kept as raw text until DescribePart or LoadImage parses it, so an empty
// string means the option was not given.
struct TOptions {
    std::string Input;
    std::string Output;
    std::string PartName = "lpc2148";
    std::string Sectors;
    std::string Boot;
    std::string Ram;
    std::string Block;
    std::string Address;
    bool Hex = false;
    bool Bootable = true;
    bool Help = false;
};

bool ToNumber(const std::string& text, std::uint32_t& value)
{
    // strtoull would skip leading blanks and accept a sign, negating a '-' value, so such text is
    // refused before it is called.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    // Only text longer than 0x counts as hexadecimal; 0x alone is parsed as decimal and fails at
    // the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // errno is cleared so that an ERANGE seen below comes from this call alone.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Example: 0x40000200 parses in base 16 to 1073742336, while 4294967296 is refused as wider
    // than 32 bits.
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFULL)
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

bool ParseArguments(int argc, char** argv, TOptions& options, std::string& error)
{
    // Pointers to members let one branch store any value option into its own field.
    const std::map<std::string, std::string TOptions::*> values{
        {"--part", &TOptions::PartName}, {"--sectors", &TOptions::Sectors}, {"--boot", &TOptions::Boot},
        {"--ram", &TOptions::Ram},       {"--block", &TOptions::Block},     {"--address", &TOptions::Address}};
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            options.Help = true;
        else if (arg == "--hex")
            options.Hex = true;
        else if (arg == "--no-checksum")
            options.Bootable = false;
        else if (const auto it = values.find(arg); it != values.end()) {
            // The next argument is taken as the value whatever it holds, even when it starts with
            // --.
            if (++i >= argc) {
                error = arg + " needs a value";
                return false;
            }
            options.*(it->second) = argv[i];
        } else if (arg.starts_with("--")) {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        } else
            files.push_back(arg);
    }
    // Help returns before the file count is checked, so --help works on its own.
    if (options.Help)
        return true;
    if (files.size() != 2) {
        error = "give an input file and an output file (see --help)";
        return false;
    }
    options.Input = files[0];
    options.Output = files[1];
    return true;
}

bool DescribePart(const TOptions& options, TLpcPart& part, std::string& error)
{
    // The built-in part is always the starting point, so --sectors replaces only the sectors and
    // the boot loader's place. The RAM buffer and block size keep the built-in values unless they
    // are given.
    const auto builtIn = BuiltInPart(options.PartName);
    if (!builtIn) {
        error = "unknown part '" + options.PartName + "' (built in: lpc2148; or give --sectors)";
        return false;
    }
    part = *builtIn;
    if (!options.Sectors.empty()) {
        part.Name = "the part";
        if (!ParseSectorList(options.Sectors, part.Sectors, error))
            return false;
        // With --sectors the boot loader starts right after them with no size, so FlashEnd equals
        // BootStart until --boot gives one.
        part.BootStart = part.Sectors.back().Start + part.Sectors.back().Size;
        part.BootSize = 0;
    }
    std::vector<TSector> bootSector;
    if (!options.Boot.empty()) {
        // --boot goes through the sector list parser and must yield exactly one sector, so 12K is
        // taken and 2x4K or 0 is refused; only its size is used.
        if (!ParseSectorList(options.Boot, bootSector, error) || bootSector.size() != 1) {
            error = "bad value '" + options.Boot + "' for --boot";
            return false;
        }
        part.BootSize = bootSector[0].Size;
    }
    if ((!options.Ram.empty() && !ToNumber(options.Ram, part.RamBuffer))
        || (!options.Block.empty() && !ToNumber(options.Block, part.BlockSize))) {
        error = "bad value for --ram or --block";
        return false;
    }
    // CheckPart runs on the combined result, so a built-in part changed by options is checked too.
    return CheckPart(part, error);
}

bool LoadImage(const TOptions& options, TFlashImage& image, std::string& error)
{
    // Only .hex and .HEX are recognised by name; any other spelling needs --hex.
    const bool hex = options.Hex || std::filesystem::path(options.Input).extension() == ".hex"
        || std::filesystem::path(options.Input).extension() == ".HEX";
    if (hex && !options.Address.empty()) {
        error = "--address is for a raw binary: an Intel HEX file gives its own addresses";
        return false;
    }
    std::uint32_t address = 0;
    if (!options.Address.empty() && !ToNumber(options.Address, address)) {
        error = "bad value '" + options.Address + "' for --address";
        return false;
    }
    // A raw binary is placed at 0 when --address is not given.
    return hex ? LoadIntelHex(options.Input, image, error) : LoadBinary(options.Input, address, image, error);
}

bool WriteLines(const std::string& file, const std::vector<std::string>& lines)
{
    // Binary mode keeps the CR LF endings exact on every platform, and trunc replaces an existing
    // file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines)
        out << line << "\r\n";
    // The stream is tested after closing, so a failed flush counts; a file that could not be
    // opened also leaves the stream failed.
    out.close();
    return static_cast<bool>(out);
}

int Fail(const std::string& error, int status)
{
    std::cerr << "lpcfile: " << error << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // AnswerVersion is consulted before any other argument is parsed; when it returns true the
    // program ends with status 0.
    if (AnswerVersion(argc, argv, "lpcfile"))
        return 0;
    TOptions options;
    std::string error;
    if (!ParseArguments(argc, argv, options, error))
        return Fail(error, 2);
    if (options.Help) {
        std::cout << Help;
        return 0;
    }
    TLpcPart part;
    // The part is checked before the input is read, so a bad part description is reported with
    // status 2 even when the input is missing.
    if (!DescribePart(options, part, error))
        return Fail(error, 2);
    TFlashImage image;
    if (!LoadImage(options, image, error))
        return Fail(error, 1);
    std::uint32_t word = 0;
    // The checksum word is patched before the command file is made, so the programmed bytes carry
    // it; MakeBootable may also grow a short image at 0 to 32 bytes.
    if (!options.Bootable)
        std::cout << "lpcfile: the vector table is left as it is (--no-checksum)\n";
    else if (MakeBootable(image, word))
        std::cout << "lpcfile: made the image bootable: the word at 0x14 is 0x" << std::hex << std::uppercase << word
                  << std::dec << ", so that the vector table sums to 0\n";
    else
        std::cout << "lpcfile: the image does not start at address 0: its vector table is not made bootable\n";
    std::vector<std::string> lines;
    // MakeCommandFile pads a copy, so the size reported at the end is the image's own length.
    if (!MakeCommandFile(image, part, lines, error))
        return Fail(error, 1);
    if (!WriteLines(options.Output, lines))
        return Fail("cannot write " + options.Output, 1);
    std::cout << "lpcfile: " << options.Output << ": " << image.Bytes.size() << " bytes at 0x" << std::hex
              << std::uppercase << image.Base << std::dec << ", " << lines.size() << " lines\n";
    return 0;
}
