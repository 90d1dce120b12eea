// listcrypt: shows and writes the enciphered list files (device list, revision list,
// identifier list) that come with a product folder.

#include "files/CryptedStringList.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>
#include "tools/ProgramVersion.h"

namespace {

// Printed to standard output for --help, and to standard error when the arguments have the wrong
// shape.
const char* const Usage = "Usage: listcrypt [-k HH] decode FILE\n"
                          "       listcrypt [-k HH] encode PLAIN OUT\n"
                          "       listcrypt [-k HH] verify FILE\n"
                          "       listcrypt --help\n"
                          "\n"
                          "Reads and writes the enciphered, checksummed list files of a product folder.\n"
                          "\n"
                          "  decode FILE       print the plain lines of FILE, one per line (LF)\n"
                          "  encode PLAIN OUT  write the lines of the plain text file PLAIN (LF or CR LF line ends)\n"
                          "                    to OUT, enciphered and followed by their checksum line\n"
                          "  verify FILE       say whether FILE is a well-formed enciphered list, and why not\n"
                          "  -k HH             key byte in hexadecimal (default C3, the key of every list file)\n"
                          "  -h, --help        show this text\n"
                          "  --version         show the version\n"
                          "\n"
                          "A file whose checksum does not match is reported as corrupt and nothing is printed.\n"
                          "On any failure OUT is left as it was. Empty lines are written, but the list files\n"
                          "read back without them (except a first line that is empty).\n"
                          "\n"
                          "Exit status: 0 done, 1 a file could not be read, written, was damaged or (verify) is\n"
                          "not a well-formed list, 2 wrong usage.\n";

// The same exit statuses as those listed at the end of Usage.
enum ExitCode { exOK = 0, exFailed = 1, exUsage = 2 };

struct Options {
    // Keeps ListFileKey unless -k gives another key.
    std::uint8_t key = ListFileKey;
    bool help = false;
    std::vector<std::string> arguments;
};

// Takes one or two hex digits with no prefix: "c3" gives 195 and "7" gives 7. stoul cannot throw,
// because every character has already been checked.
std::optional<std::uint8_t> ParseKey(const std::string& text)
{
    const auto isHexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); };
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), isHexDigit))
        return std::nullopt;
    return static_cast<std::uint8_t>(std::stoul(text, nullptr, 16));
}

// Returns nullopt after printing what is wrong with the command line.
std::optional<Options> ParseCommandLine(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "-k") {
            // A -k with nothing after it gives nullopt. ++i uses up the key word. -k may appear
            // anywhere, and the last one wins.
            const std::optional<std::uint8_t> key = i + 1 < argc ? ParseKey(argv[++i]) : std::nullopt;
            if (!key) {
                std::fprintf(stderr, "listcrypt: -k needs a key byte of one or two hex digits\n");
                return std::nullopt;
            }
            options.key = *key;
        } else {
            // Any other word, including an unknown dash option, becomes a plain argument, and Run
            // rejects a command line of the wrong shape.
            options.arguments.push_back(argument);
        }
    }
    return options;
}

bool WriteStdout(const std::string& text)
{
    // True only when every byte was accepted. fwrite returns a short count on a write error.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int Decode(const std::string& file, std::uint8_t key)
{
    TCryptedStringList list;
    list.LoadFromFile(file, key);
    std::string text;
    // The whole output is built first and then written with one call.
    for (const std::string& line : list.Lines)
        text += line + '\n';
    // The fflush result is checked as well, because a write error in stdio's buffer only shows up
    // when the buffer is flushed.
    if (!WriteStdout(text) || std::fflush(stdout) != 0) {
        std::perror("listcrypt: standard output");
        return exFailed;
    }
    return exOK;
}

// Declared here because Verify uses it, while its definition comes after Verify.
std::string ReadPlainFile(const std::string& file);

int Verify(const std::string& file, std::uint8_t key)
{
    // An empty string means the file is well-formed, and any other string is the reason printed.
    // The list is then loaded a second time to report its line count and checksum.
    const std::string fault = ListFileFault(ReadPlainFile(file), key);
    if (!fault.empty()) {
        std::fprintf(stderr, "listcrypt: %s: not a well-formed list: %s\n", file.c_str(), fault.c_str());
        return exFailed;
    }
    TCryptedStringList list;
    list.LoadFromFile(file, key);
    std::printf("%s: well-formed, %zu lines, checksum %u\n", file.c_str(), list.Lines.size(),
                static_cast<unsigned>(list.Checksum()));
    return exOK;
}

std::string ReadPlainFile(const std::string& file)
{
    struct FileCloser {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };
    // The deleter closes the file on every return and throw. unique_ptr never calls the deleter
    // for a null pointer, so a failed fopen is not closed.
    const std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream)
        throw EFileError("Cannot open file '" + file + "': " + std::generic_category().message(errno));
    std::string content;
    char block[4096];
    std::size_t count = 0;
    // Reads blocks of 4 KiB until fread returns 0. ferror then tells a read error apart from the
    // end of the file.
    while ((count = std::fread(block, 1, sizeof block, stream.get())) > 0)
        content.append(block, count);
    if (std::ferror(stream.get()))
        throw EFileError("Cannot read file '" + file + "': " + std::generic_category().message(errno));
    return content;
}

// LF ends a line and a CR before it belongs to the line end; a last line needs no LF.
std::vector<std::string> SplitPlainLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

int Encode(const std::string& plainFile, const std::string& outFile, std::uint8_t key)
{
    TCryptedStringList list;
    list.Lines = SplitPlainLines(ReadPlainFile(plainFile));
    // exOK is reached only when neither the read nor the save threw.
    list.SaveToFile(outFile, key);
    return exOK;
}

int Run(const Options& options)
{
    // Each command needs an exact number of words; extra or missing words print Usage and give
    // exit 2.
    const std::vector<std::string>& args = options.arguments;
    if (args.size() == 2 && args[0] == "decode")
        return Decode(args[1], options.key);
    if (args.size() == 2 && args[0] == "verify")
        return Verify(args[1], options.key);
    if (args.size() == 3 && args[0] == "encode")
        return Encode(args[1], args[2], options.key);
    std::fputs(Usage, stderr);
    return exUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerVersion(argc, argv, "listcrypt"))
        return 0;
    const std::optional<Options> options = ParseCommandLine(argc, argv);
    if (!options)
        return exUsage;
    if (options->help) {
        std::fputs(Usage, stdout);
        return exOK;
    }
    // Errors thrown as EUpdaterError, the type caught here, are printed and give exit 1.
    try {
        return Run(*options);
    } catch (const EUpdaterError& error) {
        std::fprintf(stderr, "listcrypt: %s\n", error.what());
        return exFailed;
    }
}
