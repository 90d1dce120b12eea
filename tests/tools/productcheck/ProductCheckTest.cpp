/*
 * Tests the product checker against a product folder built in a temporary directory.
 * ProductFolder::SetUp writes a product that passes, each test then changes one thing, and Check
 * runs TProductCheck and returns its problems as formatted lines. BrokenProducts walks a table of
 * faults; each case rebuilds the folder with SetUp, breaks it, and expects its exact line among
 * the problems. DamagedImages puts each damaged image behind Th, Le and Lm in turn. The last tests
 * run the built program through the shell and read its exit status and standard output.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/CryptedStringList.h"
#include "records/IntelHex.h"
#include "tests/records/DamagedImages.h"
#include "tools/productcheck/ProductCheck.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first so a test can write into a subfolder that does not exist yet;
// binary mode writes the CR LF line ends the tests supply byte for byte.
void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Saves the lines as an enciphered list with ListFileKey, the form the checker expects for the
// .lst files; a plain text list is one of the faults tested below.
void WriteList(const fs::path& file, std::vector<std::string> lines)
{
    TCryptedStringList list;
    list.Lines = std::move(lines);
    list.SaveToFile(file, ListFileKey);
}

// A small product that passes: one revision, a main script that programs an image through a
// called section and plays a scan set, a Read ID script.
class ProductFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test name, so separate test processes
        // never share a folder; remove_all clears whatever an earlier run left behind.
        dir = fs::temp_directory_path()
            / ("productcheck-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        Write(dir / "Product.ini", "[INFO]\r\nProductName=Test\r\nVersion=1.00\r\nReadIDScript=ReadID.ini\r\n");
        WriteList(dir / "Dev.lst", {"7,DEMO,Demo board"});
        WriteList(dir / "Rev.lst", {"[1]", "Application=Firmware"});
        WriteList(dir / "ID.lst", {"021CB801000000A2,1,1", "1"});
        Write(dir / "ReadID.ini", "[MAIN]\r\n%a=\r\nDe=\r\n");
        // MAIN runs the PROG section with Xs; PROG sends the HEX image with Th and the scan set
        // with Tj, whose .tdo and .mask companions are written below.
        WriteScript({"%a=", "De=", "Ig=", "R=", "Xu=", "Xs=PROG"}, {"Th=Images\\app.hex", "Tj=Jtag\\chain.jtag"});
        // Rev1 is the folder for revision 1 of Rev.lst; without a Rev<n> folder for a listed
        // revision, R refuses every board (see the cases below).
        Write(dir / "Rev1" / "script.ini", "[MAIN]\r\n;1=Revision 1\r\n");
        Write(dir / "Images" / "app.hex",
              BuildRecord(0, 0, "0102030405060708") + "\r\n" + BuildRecord(1, 0, "") + "\r\n");
        // The scan file, its .tdo and its .mask each hold one line, because the checker requires
        // the three to have equal line counts.
        Write(dir / "Jtag" / "chain.jtag", BuildRecord(0x30, 0, "0A") + "\r\n");
        Write(dir / "Jtag" / "chain.tdo", "0A\r\n");
        Write(dir / "Jtag" / "chain.mask", "FF\r\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // script.ini: MAIN holds `main`, PROG holds `prog`; line 1 is [MAIN].
    void WriteScript(const std::vector<std::string>& main, const std::vector<std::string>& prog)
    {
        std::string text = "[MAIN]\r\n";
        for (const auto& line : main)
            text += line + "\r\n";
        text += "[PROG]\r\n";
        for (const auto& line : prog)
            text += line + "\r\n";
        Write(dir / "script.ini", text);
    }

    // Runs a fresh TProductCheck on the folder and formats each problem against the checked
    // folder, giving lines such as "script.ini:2: ...". The result code comes back through the out
    // parameter.
    std::vector<std::string> Check(TCheckResult& result)
    {
        TProductCheck check(dir);
        result = check.Run();
        std::vector<std::string> lines;
        for (const TProblem& problem : check.Problems())
            lines.push_back(FormatProblem(problem, check.Folder()));
        return lines;
    }

    fs::path dir;
};

TEST_F(ProductFolder, AProductThatFollowsTheRulesIsClean)
{
    TCheckResult result{};
    EXPECT_EQ(Check(result), std::vector<std::string>{});
    EXPECT_EQ(result, TCheckResult::crCLEAN);
}

TEST_F(ProductFolder, AProductMayHaveNoIdentificationScriptUnlessItNamesOne)
{
    Write(dir / "Product.ini", "[INFO]\r\nVersion=1.00\r\n");
    fs::remove(dir / "ReadID.ini");
    TCheckResult result{};
    EXPECT_EQ(Check(result), std::vector<std::string>{});
}

// The references differ from the written names only in letter case and must still resolve with no
// problem.
TEST_F(ProductFolder, ReferencesWrittenOnWindowsResolveAsTheUpdaterResolvesThem)
{
    WriteScript({"Xs=PROG"}, {"Th=IMAGES\\APP.HEX", "Tj=jtag\\Chain.JTAG"});
    TCheckResult result{};
    EXPECT_EQ(Check(result), std::vector<std::string>{});
}

TEST_F(ProductFolder, WhatTheUpdaterReadsAsMeantIsClean)
{
    // The window drops spaces around a component name; a command file as lpcfile writes it.
    WriteList(dir / "Rev.lst", {"[1]", "Application=Firmware", "Loaders=RozuReve , BootExt"});
    WriteScript({"Xs=PROG"}, {"Lm=Lpc\\fw.lpc"});
    Write(dir / "Lpc" / "fw.lpc", "U 23130\r\nW 1073742336 4\r\n$`0(#!```\r\nK 10\r\nG 0 A\r\n");
    TCheckResult result{};
    EXPECT_EQ(Check(result), std::vector<std::string>{});
}

// One fault: breakIt gets the fixture and its folder and damages the passing product, and expected
// is a line that must appear among the problems.
struct TBrokenProduct {
    const char* name;
    std::function<void(ProductFolder&, const fs::path&)> breakIt;
    std::string expected;
};

class BrokenProducts : public ProductFolder {
public:
    void WriteMain(const std::vector<std::string>& main) { WriteScript(main, {"Th=Images\\app.hex"}); }
};

TEST_F(BrokenProducts, EachFaultGivesItsLine)
{
    // main(lines) makes a breakIt that rewrites MAIN with those lines; the inner lambda captures
    // them by value so it can run after main returns.
    const auto main = [](std::vector<std::string> lines) {
        return [lines](ProductFolder& product, const fs::path&) {
            static_cast<BrokenProducts&>(product).WriteMain(lines);
        };
    };
    const std::vector<TBrokenProduct> cases = {
        {"unknown key", main({"%a=", "Q1=1"}),
         "script.ini:3: Invalid instruction (Q1=1): no instruction has the key Q1"},
        {"refused operand", main({"P=70000"}), "script.ini:2: Invalid operand (P=70000)"},
        {"refused second letter", main({"Cx=1"}), "script.ini:2: Invalid instruction (Cx=1)"},
        {"modem line", main({"Hs=DSR"}), "script.ini:2: Invalid operand (Hs=DSR)"},
        {"missing image", main({"Th=Images\\old.hex"}),
         "script.ini:2: file \"Images\\old.hex\" does not exist (looked for Images/old.hex)"},
        {"bad image line",
         [](ProductFolder&, const fs::path& dir) { Write(dir / "Images" / "app.hex", ":00000001FF\r\nhello\r\n"); },
         "Images/app.hex:2: not a record"},
        {"missing companion", [](ProductFolder&, const fs::path& dir) { fs::remove(dir / "Jtag" / "chain.mask"); },
         "script.ini:10: the scan file's companion Jtag/chain.mask does not exist"},
        {"scan set of unequal files",
         [](ProductFolder&, const fs::path& dir) { Write(dir / "Jtag" / "chain.tdo", "0A\r\n0B\r\n"); },
         "script.ini:10: the scan set's files differ in length: 1 scan lines, 2 .tdo lines, 1 .mask lines"},
        {"missing section", main({"Xs=FLASH"}), "script.ini:2: section [FLASH] does not exist in script.ini"},
        {"missing called file", main({"Xf=Other.ini"}), "script.ini:2: script Other.ini does not exist"},
        {"revision without its folder",
         [](ProductFolder&, const fs::path& dir) {
             WriteList(dir / "Rev.lst", {"[1]", "A=B", "[2]", "A=B"});
         },
         "script.ini:6: script Rev2/script.ini does not exist"},
        {"R with no folder for a listed revision",
         [](ProductFolder&, const fs::path& dir) {
             WriteList(dir / "Rev.lst", {"[2]", "A=B", "[3]", "A=B"});
         },
         "script.ini:5: R refuses every board: no folder Rev<n> beside script.ini for the revisions of Rev.lst (2, 3)"},
        {"R with no revision listed and no folder",
         [](ProductFolder&, const fs::path& dir) {
             // An empty list and no Rev folder at all give the other wording of the R problem.
             WriteList(dir / "Rev.lst", {});
             fs::remove_all(dir / "Rev1");
         },
         "script.ini:5: R refuses every board: Rev.lst lists no revision and there is no folder Rev<n> beside "
         "script.ini"},
        {"tab after a comma in the revision list",
         [](ProductFolder&, const fs::path& dir) {
             // Unlike the spaces in "RozuReve , BootExt" above, the tab after the comma stays in
             // the component's name.
             WriteList(dir / "Rev.lst", {"[1]", "Application=Firmware", "Loaders=RozuReve,\tBootExt"});
         },
         "Rev.lst:3: the component BootExt of Loaders begins with a tab, which the updater keeps in its name: it never "
         "matches the section [BootExt]"},
        {"non-breaking space before a comma in the revision list",
         [](ProductFolder&, const fs::path& dir) {
             WriteList(dir / "Rev.lst", {"[1]", "Application=Firmware\xA0,Extra"});
         },
         "Rev.lst:2: the component Firmware of Application ends with a non-breaking space, which the updater keeps in "
         "its name: it never matches the section [Firmware]"},
        {"binary command file",
         [](ProductFolder& product, const fs::path& dir) {
             static_cast<BrokenProducts&>(product).WriteMain({"Lm=Lpc\\fw.lpc"});
             // The literal is split after \x7F so the hex escape does not swallow the E that
             // follows, and the length of 17 keeps the zero bytes. "U 23130\r\n" is 9 bytes, so
             // 0x7F sits at offset 9.
             Write(dir / "Lpc" / "fw.lpc",
                   std::string("U 23130\r\n\x7F"
                               "ELF\x02\x01\x00\x00",
                               17));
         },
         "Lpc/fw.lpc:2: not a serial boot loader command file: it holds binary data (byte 0x7F at offset 9); make it "
         "with lpcfile from the firmware image"},
        {"Intel HEX given as a command file",
         [](ProductFolder& product, const fs::path& dir) {
             static_cast<BrokenProducts&>(product).WriteMain({"Lm=Lpc\\fw.lpc"});
             Write(dir / "Lpc" / "fw.lpc", BuildRecord(0, 0, "0102") + "\r\n");
         },
         "Lpc/fw.lpc:1: not a serial boot loader command file: line 1 is neither a command (a letter, a space, its "
         "numbers) nor a UU-encoded data line; make it with lpcfile from the firmware image"},
        {"empty command file",
         [](ProductFolder& product, const fs::path& dir) {
             static_cast<BrokenProducts&>(product).WriteMain({"Lm=Lpc\\fw.lpc"});
             // An empty file is reported without a line number.
             Write(dir / "Lpc" / "fw.lpc", "");
         },
         "Lpc/fw.lpc: not a serial boot loader command file: it is empty: nothing would be sent"},
        {"command file saved with a byte order mark",
         [](ProductFolder& product, const fs::path& dir) {
             static_cast<BrokenProducts&>(product).WriteMain({"Lm=Lpc\\fw.lpc"});
             // The three leading bytes are the UTF-8 byte order mark, placed in front of an
             // otherwise valid command line.
             Write(dir / "Lpc" / "fw.lpc", "\xEF\xBB\xBFU 23130\r\n");
         },
         "Lpc/fw.lpc:1: not a serial boot loader command file: it begins with a byte order mark, which the updater "
         "would send to the loader"},
        {"key used twice", main({"E1=a", "E1=b"}),
         "script.ini:3: the key E1 is used again in [MAIN] (line 2): both lines run with the first one's operand"},
        {"checksum window too long",
         [](ProductFolder&, const fs::path& dir) {
             // Only the end is set; the start stays at 0x40000000, as the expected message shows.
             Write(dir / "RamMapping.ini", "[INFO]\r\nMAP_FUNC_BOOTEXT2MINI_END=0x40008000\r\n");
         },
         "RamMapping.ini:2: the BootExt checksum window from 0x40000000 to 0x40008000 is longer than the 32768-byte "
         "image"},
        {"checksum window upside down",
         [](ProductFolder&, const fs::path& dir) {
             // Only the start is set, past the window's end, so the end (0x400074FF) falls before
             // the start.
             Write(dir / "RamMapping.ini", "[INFO]\r\nMAP_RAM_ITVECTORS_START=0x40007500\r\n");
         },
         "RamMapping.ini: the BootExt checksum window ends at 0x400074FF, before it starts at MAP_RAM_ITVECTORS_START "
         "0x40007500"},
        {"plain text list",
         [](ProductFolder&, const fs::path& dir) { Write(dir / "Dev.lst", "7,DEMO,Demo board\r\n"); },
         "Dev.lst: not a well-formed enciphered list: it reads as no line at all (plain text?); make it with listcrypt "
         "encode"},
        {"damaged list",
         [](ProductFolder&, const fs::path& dir) {
             // Opening in|out edits the existing file without truncating it, so the damage is the
             // single byte written at offset 3.
             std::fstream file(dir / "ID.lst", std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(3);
             file.put('\x55');
         },
         "ID.lst: not a well-formed enciphered list: File 'ID.lst' is corrupt; make it with listcrypt encode"},
        {"missing Read ID script",
         [](ProductFolder&, const fs::path& dir) {
             Write(dir / "Product.ini", "[INFO]\r\nVersion=1.00\r\nReadIDScript=Identify.ini\r\n");
         },
         "Product.ini:3: script Identify.ini does not exist"},
        {"bad version",
         [](ProductFolder&, const fs::path& dir) { Write(dir / "Product.ini", "[INFO]\r\nVersion=1\r\n"); },
         "Product.ini:2: '1' is not a valid version: major.minor expected"},
    };
    // SetUp runs again for each case, so every fault starts from a freshly written passing
    // product; remove_all inside it clears the previous case's folder.
    for (const TBrokenProduct& broken : cases) {
        SCOPED_TRACE(broken.name);
        SetUp();
        broken.breakIt(*this, dir);
        TCheckResult result{};
        const std::vector<std::string> lines = Check(result);
        EXPECT_EQ(result, TCheckResult::crPROBLEMS);
        // The expected line only has to be present; other problems may come with it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), broken.expected), lines.end()) << "got:\n"
                                                                                       << testing::PrintToString(lines);
    }
}

// The images the updater refuses to send are found, with the line and reason it gives: those
// sent by Th and Le, and the image an Lm command file was made from when it lies beside it.
TEST_F(BrokenProducts, DamagedImagesGiveTheirLine)
{
    // For each damaged image and each of the three references, the folder is rebuilt and exactly
    // one file is damaged, so the problems must be exactly that file's path and the image's cause.
    for (const TDamagedImage& image : DamagedImages) {
        SCOPED_TRACE(image.Name);
        for (const auto& [key, file] :
             {std::pair{"Th", "Images/app.hex"}, {"Le", "Images/ext.hex"}, {"Lm", "Lpc/fw.hex"}}) {
            SetUp();
            WriteMain({"Th=Images\\app.hex", "Le=Images\\ext.hex", "Lm=Lpc\\fw.lpc"});
            // The other images are written valid, and fw.lpc gets a single command line, so only
            // the damaged file gives a problem.
            const std::string valid = ValidRecord + EndOfFile;
            Write(dir / "Images" / "ext.hex", valid);
            Write(dir / "Lpc" / "fw.hex", valid);
            Write(dir / "Lpc" / "fw.lpc", "U 23130\r\n");
            Write(dir / file, image.Text);
            TCheckResult result{};
            EXPECT_EQ(Check(result), std::vector<std::string>{std::string(file) + ":" + image.Cause}) << key;
        }
    }
}

// status is the program's exit code, or -1 when it did not exit normally; out is its standard
// output.
struct TRun {
    int status;
    std::string out;
};

// Runs the program through the shell with standard output sent to a temporary file and standard
// error discarded, then reads the file back and removes it. The arguments are pasted into the
// command as given, so callers quote their paths.
TRun RunProgram(const std::string& arguments)
{
    const fs::path out = fs::temp_directory_path() / ("productcheck-out-" + std::to_string(::getpid()));
    const std::string command = "'" PRODUCTCHECK_PROGRAM "' " + arguments + " >'" + out.string() + "' 2>/dev/null";
    const int raw = std::system(command.c_str());
    std::ifstream in(out);
    // std::system returns a wait status; WIFEXITED and WEXITSTATUS turn it into the exit code.
    TRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {std::istreambuf_iterator<char>(in), {}}};
    fs::remove(out);
    return run;
}

TEST(ProductCheckProgram, TheDemoProductPassesWithItsSecondScript)
{
    // The script name lpc.ini follows the folder; a clean product gives status 0 and no output.
    const TRun run = RunProgram("'" DEMO_PRODUCT "' lpc.ini");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(ProductFolder, TheProgramSaysByItsStatusWhatItFound)
{
    WriteScript({"Q=1"}, {});
    const TRun broken = RunProgram("'" + dir.string() + "'");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "script.ini:2: Invalid instruction (Q=1): no instruction has the key Q\n");
    fs::remove(dir / "Product.ini");
    EXPECT_EQ(RunProgram("'" + dir.string() + "'").status, 2);
}

}  // namespace
