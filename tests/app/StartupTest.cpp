// Runs the updater program itself, unattended ("-s", offscreen), from a product folder that
// holds a link to it, and checks its exit status and the files it leaves.

#include "tests/app/ProgramRun.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using programrun::TProgram;
using programrun::TResult;

// Updater.ini exactly as the program writes it from nothing. Later tests compare whole files
// against it, so key order and the CR LF endings matter.
const std::string DefaultSettings = "[Config]\r\nCOMPort=COM1\r\nConType=1\r\n"
                                    "RemoteIP=192.168.0.10\r\nRemotePort=10500\r\nLocalPort=10500\r\n";
// Printed when the settings file that was read fails its checks. Tests expect it to be absent, or
// to be the first line of output.
const std::string CorruptLine = "Corrupt configuration detected. Using default settings.";

// Lines go through listfile::Bytes, the stored list format, so the program reads them as it would
// read shipped lists.
void WriteList(const TTempFolder& folder, const fs::path& name, const std::vector<std::string>& lines)
{
    folder.Write(name, listfile::Bytes(lines));
}

// Each test gets a fresh product folder with a minimal valid Product.ini and three lists. The
// program is started through a link in that folder, so the "no Product.ini" and "revision file
// missing" cases show it reads its files from there.
class StartupTest : public ::testing::Test {
protected:
    StartupTest()
    {
        product_.Write("Product.ini", "[INFO]\r\nProductName=Test board\r\nVersion=1.00\r\n");
        WriteList(product_, "Dev.lst", {"7,DEMO,Demo board"});
        WriteList(product_, "Rev.lst", {"[1]", "Application=Firmware"});
        WriteList(product_, "ID.lst", {"021CB801000000A2,1,1", "1"});
        // The program is always started through this link, with work_ as its current folder, so
        // its own folder and the current folder differ.
        fs::create_symlink(UPDATER_PROGRAM, product_.Path() / "updater");
    }

    // A run that must end by itself.
    TResult Run(const std::vector<std::string>& arguments)
    {
        TProgram program(product_.Path() / "updater", arguments, work_.Path());
        // No signal is sent: Wait returns only when the program exits by itself, through an early
        // error or through -x.
        return program.Wait();
    }

    // A healthy run, closed as a service manager would close it.
    TResult RunAndClose(const std::vector<std::string>& arguments)
    {
        TProgram program(product_.Path() / "updater", arguments, work_.Path());
        // The signal is sent only after the program shows it catches it, so the run ends through
        // its normal close, where the settings are written. A failed wait is recorded but the test
        // goes on.
        EXPECT_TRUE(program.WaitUntilItCatchesTerm());
        program.Terminate();
        return program.Wait();
    }

    TTempFolder product_{"startup-product"};
    // Relative script and -c= paths resolve here, not in product_; the "script only in the program
    // folder" case depends on this.
    TTempFolder work_{"startup-work"};  // the current folder, apart from the program's
};

struct TEarlyEnd {
    const char* name;
    std::vector<std::string> arguments;
    // Null means the case runs on the freshly reset files alone.
    std::function<void(const TTempFolder&)> damage;  // on the product folder
    // In the table, 3 is used for command line errors and 2 for installation and list file errors.
    int status;
    // Matched as a substring anywhere in the output, not as a whole line.
    const char* message;  // written to standard output in silent mode
};

// Fixed seed and fixed steps give the same bytes on every run, so a failing case repeats. Each
// byte is the top 8 bits of the state after one step.
std::string Garbage(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245U + 12345U;
        b = static_cast<char>(state >> 24U);
    }
    return bytes;
}

// No early end may touch Updater.ini: each case starts with non-default settings, and they must be
// byte-identical afterwards.
TEST_F(StartupTest, EarlyEndsLeaveTheSettingsFileAlone)
{
    // The checksum is built correctly and then the lowest bit of the first plain byte is flipped
    // before enciphering. The file still deciphers and parses, so the failure is the checksum
    // mismatch ("is corrupt"), not a number error.
    const auto wrongChecksum = [](const std::vector<std::string>& lines) {
        std::string plain = listfile::PlainWithChecksum(lines);
        plain[0] = static_cast<char>(plain[0] ^ 1);
        return listfile::Encipher(plain);
    };
    // "-r=256" is one past the largest accepted index, since "-r=255" succeeds below. 50U << 20U
    // is 52,428,800 bytes. 65536 and 70000 are just past 16 bits.
    const std::vector<TEarlyEnd> cases{
        {"upper-case switch", {"-s", "-S"}, nullptr, 3, "Bad command line."},
        {"-c= alone", {"-s", "-c="}, nullptr, 3, "  updater [ScriptFile]"},
        {"missing -c= file", {"-s", "-c=none.ini"}, nullptr, 3, "Bad command line."},
        {"missing script", {"-s", "none.ini"}, nullptr, 3, "Bad command line."},
        {"script only in the program folder", {"-s", "Product.ini"}, nullptr, 3, "Bad command line."},
        {"remote index 256", {"-s", "-r=256"}, nullptr, 3, "Bad command line."},
        {"remote index not a number", {"-s", "-r=1x"}, nullptr, 3, "Bad command line."},
        {"no Product.ini",
         {"-s"},
         [](const TTempFolder& p) { fs::remove(p.Path() / "Product.ini"); },
         2,
         "Invalid installation.\nPlease reinstall the software and try again."},
        {"bad version",
         {"-s"},
         [](const TTempFolder& p) { p.Write("Product.ini", "[INFO]\r\nVersion=1.256\r\n"); },
         2,
         "out of range"},
        {"device list with binary garbage",
         {"-s"},
         [](const TTempFolder& p) { p.Write("Dev.lst", Garbage(4096)); },
         2,
         "Incorrect device list file."},
        {"device list of 50 MB",
         {"-s"},
         [](const TTempFolder& p) { p.Write("Dev.lst", Garbage(50U << 20U)); },
         2,
         "Incorrect device list file."},
        {"device type over 16 bits",
         {"-s"},
         [](const TTempFolder& p) { WriteList(p, "Dev.lst", {"65536,BIG,Big"}); },
         2,
         "Incorrect device list file."},
        {"revision file with a wrong checksum",
         {"-s"},
         [&](const TTempFolder& p) {
             // The lambda captures by reference because it calls wrongChecksum.
             p.Write("Rev.lst", wrongChecksum({"[1]", "A=B"}));
         },
         2,
         "is corrupt"},
        {"revision file missing", {"-s"}, [](const TTempFolder& p) { fs::remove(p.Path() / "Rev.lst"); }, 2, "Rev.lst"},
        {"identifier line without commas",
         {"-s"},
         [](const TTempFolder& p) {
             WriteList(p, "ID.lst", {"021CB801000000A2", "1"});
         },
         2,
         "Incorrect device ID file."},
        {"identifier number over 16 bits",
         {"-s"},
         [](const TTempFolder& p) {
             WriteList(p, "ID.lst", {"021CB801000000A2,70000,1", "1"});
         },
         2,
         "Incorrect device ID file."},
        {"empty identifier list",
         {"-s"},
         [](const TTempFolder& p) { p.Write("ID.lst", ""); },
         2,
         "Incorrect device ID file."},
    };
    // These are not the defaults, so a rewrite with defaults would show up as a difference.
    const std::string settings = "[Config]\r\nCOMPort=COM5\r\n";
    for (const auto& c : cases) {
        // Every file is restored on each pass, because the previous case's damage (a removal or an
        // overwrite) would otherwise carry into the next case.
        product_.Write("Updater.ini", settings);
        WriteList(product_, "Dev.lst", {"7,DEMO,Demo board"});
        WriteList(product_, "Rev.lst", {"[1]", "Application=Firmware"});
        WriteList(product_, "ID.lst", {"021CB801000000A2,1,1", "1"});
        product_.Write("Product.ini", "[INFO]\r\nVersion=1.00\r\n");
        if (c.damage) {
            c.damage(product_);
        }
        const TResult result = Run(c.arguments);
        // The name and the full output are streamed on failure, so the table row that failed is
        // visible.
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << c.name << "\n" << result.out;
        EXPECT_EQ(product_.Read("Updater.ini"), settings) << c.name;
    }
}

// The usage text follows a line that names the file not found and where it was looked for.
TEST_F(StartupTest, MissingFileIsNamedBeforeTheUsage)
{
    // Expected paths are absolute in work_, joined with '/'.
    const std::string work = work_.Path().string();
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"-s", "none.ini"}, "Script file \"none.ini\" not found: looked for " + work + "/none.ini"},
        {{"-s", "sub\\none.ini"}, "Script file \"sub\\none.ini\" not found: looked for " + work + "/sub/none.ini"},
        {{"-s", "-c=nope.ini"}, "Configuration file \"nope.ini\" not found: looked for " + work + "/nope.ini"},
        {{"-s", "-c="}, "Configuration file \"\" not found: looked for " + work + "/"},
        {{"-s", "-c", "cfg/x.ini"}, "Script file \"-c\" not found: looked for " + work + "/-c; use -c=FILE"},
    };
    for (const auto& c : cases) {
        const TResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 3) << c.line;
        // The not-found line must come first, followed directly by "Bad command line." and the
        // usage header.
        EXPECT_TRUE(result.out.starts_with(c.line + "\nBad command line.\nUsage :\n")) << result.out;
    }

    // The controller receives the same text through the remote channel, as lines.
    TProgram controller(UPDATERCTL_PROGRAM,
                        {"--index", "187", "--product", product_.Path().string(), "--config", "nope.ini"},
                        work_.Path());
    const TResult controlled = controller.Wait();
    EXPECT_EQ(controlled.status, 3) << controlled.err;
    EXPECT_TRUE(controlled.out.starts_with("Configuration file \"nope.ini\" not found: looked for " + work
                                           + "/nope.ini\nBad command line.\nUsage :\n"))
        << controlled.out;
}

TEST_F(StartupTest, NoSettingsFileGetsTheDefaultsAtExit)
{
    // With no Updater.ini there is nothing corrupt to report, yet a complete default file exists
    // after the close.
    const TResult result = RunAndClose({"-s"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find(CorruptLine), std::string::npos);
    EXPECT_EQ(product_.Read("Updater.ini"), DefaultSettings);
}

TEST_F(StartupTest, CorruptSettingsAreCorrectedAtExit)
{
    // ConType 7, the malformed RemoteIP and LocalPort 70000 are invalid. COMPort, RemotePort 99
    // and the [Window] section are valid and must survive.
    product_.Write("Updater.ini",
                   "[Window]\r\nLeft=3\r\n[Config]\r\nCOMPort=COM3\r\nConType=7\r\n"
                   "RemoteIP=1.2.3\r\nRemotePort=99\r\nLocalPort=70000\r\n");
    const TResult result = RunAndClose({"-s"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The sequencer's greeting may follow, when it came before the close.
    EXPECT_TRUE(result.out.starts_with(CorruptLine + "\n")) << result.out;
    // Only the three invalid values are replaced by defaults. Section and key order and the
    // unrelated section stay as read.
    EXPECT_EQ(product_.Read("Updater.ini"),
              "[Window]\r\nLeft=3\r\n[Config]\r\nCOMPort=COM3\r\nConType=1\r\n"
              "RemoteIP=192.168.0.10\r\nRemotePort=99\r\nLocalPort=10500\r\n");
}

TEST_F(StartupTest, ConfigFileIsReadButUpdaterIniIsWritten)
{
    // RemoteIP and RemotePort are missing here; they appear in the written file with default
    // values.
    const std::string other = "[Config]\r\nCOMPort=/dev/ttyUSB1\r\nConType=2\r\nLocalPort=4000\r\n";
    fs::create_directory(work_.Path() / "sub");
    work_.Write("sub/other.ini", other);
    work_.Write("run.ini", "[MAIN]\r\n#p=run\r\n");
    // "-x" runs the script at once and ends the program.
    const TResult result = Run({"-r=255", "./run.ini", "-s", "-c=sub/other.ini", "-x"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The file given with -c= is only read; the settings go to Updater.ini in the product folder.
    EXPECT_EQ(work_.Read("sub/other.ini"), other);
    EXPECT_EQ(product_.Read("Updater.ini"),
              "[Config]\r\nCOMPort=/dev/ttyUSB1\r\nConType=2\r\nRemoteIP=192.168.0.10\r\n"
              "RemotePort=10500\r\nLocalPort=4000\r\n");
}

TEST_F(StartupTest, SettingsThatCannotBeWrittenAreReported)
{
    // A folder in the file's place: it cannot be read at start nor replaced at exit.
    fs::create_directory(product_.Path() / "Updater.ini");
    const TResult result = RunAndClose({"-s"});
    // Failing to read or write the settings does not change the exit status, only the output,
    // which names the file.
    EXPECT_EQ(result.status, 0);
    // The sequencer's greeting may follow, when it came before the close.
    EXPECT_TRUE(result.out.starts_with(CorruptLine + "\n")) << result.out;
    EXPECT_NE(result.out.find("Updater.ini"), std::string::npos) << result.out;
    // The program leaves the directory in place rather than removing it to write the file.
    EXPECT_TRUE(fs::is_directory(product_.Path() / "Updater.ini"));
}

TEST_F(StartupTest, ReadOnlyProgramFolderAtExit)
{
    // Running as root would let the write succeed and the check below fail, so the test is
    // skipped.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop the superuser";
    }
    product_.Write("Updater.ini", DefaultSettings);
    // Without write permission on the folder, Updater.ini cannot be replaced at exit, though the
    // file itself is still writable.
    fs::permissions(product_.Path(), fs::perms::owner_write, fs::perm_options::remove);
    const TResult result = RunAndClose({"-s"});
    // The permission is restored right after the run, before any check, so the temporary folder
    // can still be removed.
    fs::permissions(product_.Path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Updater.ini"), std::string::npos) << result.out;
    // The earlier contents remain when the write at exit fails.
    EXPECT_EQ(product_.Read("Updater.ini"), DefaultSettings);
}

}  // namespace
