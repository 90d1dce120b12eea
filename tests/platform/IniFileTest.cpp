#include "platform/IniFile.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Written the way product folders are: mixed case, stray spaces, quotes, a comment instruction
// and lines that are not keys.
const char* const SampleScript = "orphan=before any section\r\n"
                                 "[ Main ]\r\n"
                                 "  Key A  =  value a  \r\n"
                                 "keyb=\"quoted value\"\r\n"
                                 "keyc=' single '\r\n"
                                 "keyd=\"mismatch'\r\n"
                                 "keye=\"\r\n"
                                 "dup=first\r\n"
                                 "DUP=second\r\n"
                                 "not a key\r\n"
                                 ";p=reaches the processor\r\n"
                                 "; a plain comment\r\n"
                                 "empty=\r\n"
                                 "[other]\r\n"
                                 "keya=other section\r\n"
                                 "[MAIN]\r\n"
                                 "late=not seen\r\n";

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST(IniDocument, ReadsValuesByThePrivateProfileRules)
{
    const auto document = TIniDocument::FromText(SampleScript);
    const ReadCase cases[] = {
        {"main", "key a", "value a"},
        {"MAIN", "KEY A", "value a"},
        {"main", "keyb", "quoted value"},
        {"main", "keyc", " single "},
        {"main", "keyd", "\"mismatch'"},
        {"main", "keye", "\""},
        {"main", "dup", "first"},
        {"main", ";p", "reaches the processor"},
        {"main", "empty", ""},
        {"main", "not a key", "<default>"},
        {"main", "late", "<default>"},
        {"main", "orphan", "<default>"},
        {"", "orphan", "<default>"},
        {"other", "keya", "other section"},
        {"missing", "keya", "<default>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(document.ReadString(c.section, c.key, "<default>"), c.expected) << "[" << c.section << "] " << c.key;
    }
    EXPECT_TRUE(document.ValueExists("Main", "EMPTY"));
    EXPECT_FALSE(document.ValueExists("Main", "late"));
    EXPECT_TRUE(document.SectionExists("OTHER"));
    EXPECT_FALSE(document.SectionExists("missing"));
}

TEST(IniDocument, ListsKeysInFileOrderWithDuplicatesAndSectionsOnce)
{
    const auto document = TIniDocument::FromText(SampleScript);
    EXPECT_THAT(document.KeyNames("main"),
                ElementsAre("Key A", "keyb", "keyc", "keyd", "keye", "dup", "DUP", ";p", "empty"));
    EXPECT_THAT(document.KeyNames("missing"), IsEmpty());
    EXPECT_THAT(document.SectionNames(), ElementsAre("Main", "other"));
}

TEST(IniDocument, ReadsEveryKindOfLineEndAlike)
{
    for (const char* text : {"[s]\r\na=1\r\nb=2\r\n", "[s]\na=1\nb=2", "[s]\ra=1\rb=2\r", "[s]\r\na=1\nb=2\r",
                             "\xEF\xBB\xBF[s]\r\n\r\na=1\r\r\nb=2"}) {
        const auto document = TIniDocument::FromText(text);
        EXPECT_THAT(document.KeyNames("s"), ElementsAre("a", "b")) << text;
        EXPECT_EQ(document.ReadString("s", "b", ""), "2") << text;
    }
}

TEST(IniDocument, CutsValuesAfterRemovingTheirQuotes)
{
    const std::string long2047(2047, 'x');
    const auto document = TIniDocument::FromText("[s]\nplain=" + std::string(3000, 'x') + "\nquoted=\"" + long2047
                                                 + "\"\n");
    EXPECT_EQ(document.ReadString("s", "plain", ""), long2047);
    EXPECT_EQ(document.ReadString("s", "quoted", ""), long2047);
}

TEST(IniDocument, SeesEveryKeyNameWhateverTheSectionsSize)
{
    // 1100 names of 15 characters: past the 16384 bytes some readers stop at.
    std::string text = "[s]\n";
    for (int i = 0; i < 1100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "key%012d", i);
        text += std::string(name) + "=v\n";
    }
    const auto names = TIniDocument::FromText(text).KeyNames("s");
    ASSERT_EQ(names.size(), 1100u);
    EXPECT_EQ(names.back(), "key000000001099");
}

TEST(ParseInteger, AcceptsDecimalAndHexadecimalUpTo32Bits)
{
    const std::pair<const char*, std::int64_t> valid[] = {
        {"123", 123},
        {"  42", 42},
        {"-7", -7},
        {"+7", 7},
        {"$1F", 31},
        {"0x40007FFF", 0x40007FFF},
        {"0XffffFFFF", 4294967295},
        {"-$10", -16},
        {"x10", 16},
        {"4294967295", 4294967295},
        {"-2147483648", -2147483647 - 1},
        {"007", 7},
    };
    for (const auto& [text, value] : valid) {
        EXPECT_EQ(ParseInteger(text), value) << text;
    }
    for (const char* text :
         {"12abc", "", " ", "0x", "$", "-", "4294967296", "0x100000000", "-2147483649", "- 1", "12 ", "1.5", "0x-1"}) {
        EXPECT_EQ(ParseInteger(text), std::nullopt) << "'" << text << "'";
    }
}

TEST(IniDocument, ReadsIntegersOrTheDefault)
{
    const auto document = TIniDocument::FromText(
        "[Config]\nConType=3\nRemotePort=abc\nAll=$FFFFFFFF\nMap=0x40007FFF\nQuoted=\"12\"\n");
    EXPECT_EQ(document.ReadInteger("config", "ContYPE", 1), 3);
    EXPECT_EQ(document.ReadInteger("config", "RemotePort", 10500), 10500);
    EXPECT_EQ(document.ReadInteger("config", "LocalPort", 10500), 10500);
    EXPECT_EQ(document.ReadInteger("config", "All", 0), -1);
    EXPECT_EQ(document.ReadInteger("config", "Map", 0), 0x40007FFF);
    EXPECT_EQ(document.ReadInteger("config", "Quoted", 0), 12);
}

TEST(IniDocument, WritesOneKeyAndKeepsEveryOtherLine)
{
    auto document = TIniDocument::FromText("; settings\r\n"
                                           "[Config]\r\n"
                                           " ComPort = COM1 \r\n"
                                           "comport=COM9\r\n"
                                           "\r\n"
                                           "[Other]\r\n"
                                           "x=1\r\n");
    document.WriteString("CONFIG", "COMPORT", "COM3");
    document.WriteInteger("Config", "ConType", 2);
    document.WriteString("Other", "y", "a\r\nb");
    document.WriteInteger("New", "LocalPort", -5);
    EXPECT_EQ(document.ToText(),
              "; settings\r\n"
              "[Config]\r\n"
              "ComPort=COM3\r\n"
              "comport=COM9\r\n"
              "ConType=2\r\n"
              "\r\n"
              "[Other]\r\n"
              "x=1\r\n"
              "y=a  b\r\n"
              "[New]\r\n"
              "LocalPort=-5\r\n");
}

class IniFileOnDisk : public ::testing::Test {
protected:
    static void WriteFile(const fs::path& file, const std::string& content)
    {
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string ReadFile(const fs::path& file)
    {
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream content;
        content << stream.rdbuf();
        return content.str();
    }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempFolder temp_{"ini-test"};
    const fs::path folder_ = temp_.Path();
};

TEST_F(IniFileOnDisk, SavesReplacingTheFileAndKeepingItsMode)
{
    const fs::path file = folder_ / "Updater.ini";
    WriteFile(file, "[Config]\nCOMPort=COM1\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    TIniDocument document;
    std::string error;
    ASSERT_TRUE(LoadIniFile(file, document, error)) << error;
    document.WriteString("Config", "COMPort", "/dev/ttyUSB0");
    ASSERT_TRUE(SaveIniFileAtomically(file, document, error)) << error;

    EXPECT_EQ(ReadFile(file), "[Config]\r\nCOMPort=/dev/ttyUSB0\r\n");
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_THAT(FolderEntries(), ElementsAre("Updater.ini"));
}

TEST_F(IniFileOnDisk, SavesThroughASymbolicLinkIntoItsTarget)
{
    const fs::path target = folder_ / "real.ini";
    const fs::path link = folder_ / "link.ini";
    WriteFile(target, "[a]\nk=1\n");
    fs::create_symlink(target, link);

    std::string error;
    ASSERT_TRUE(SaveIniFileAtomically(link, TIniDocument::FromText("[a]\nk=2"), error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[a]\r\nk=2\r\n");
}

TEST_F(IniFileOnDisk, FailedSaveLeavesTheOldFileAndNamesFileAndReason)
{
    // The temporary name is longer than the file's, beyond what the file system allows.
    const fs::path file = folder_ / (std::string(250, 'n') + ".ini");
    WriteFile(file, "old");
    std::string error;
    EXPECT_FALSE(SaveIniFileAtomically(file, TIniDocument::FromText("[a]\nk=1"), error));
    EXPECT_THAT(error, HasSubstr(file.string()));
    EXPECT_THAT(error, HasSubstr("File name too long"));
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(FolderEntries().size(), 1u);

    const fs::path inMissingFolder = folder_ / "missing" / "Updater.ini";
    EXPECT_FALSE(SaveIniFileAtomically(inMissingFolder, TIniDocument{}, error));
    EXPECT_THAT(error, HasSubstr(inMissingFolder.string()));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

// A process killed during its save leaves its temporary file; the next save removes it, and
// leaves alone those of a live process and of other files.
TEST_F(IniFileOnDisk, SaveRemovesTemporaryFilesOfProcessesThatAreGone)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(::getppid());
    WriteFile(folder_ / (".Updater.ini." + dead + ".0.tmp"), "[Config]\nCOMPort=CO");
    WriteFile(folder_ / (".Updater.ini." + live + ".7.tmp"), "x");
    WriteFile(folder_ / (".Other.ini." + dead + ".0.tmp"), "x");

    std::string error;
    ASSERT_TRUE(SaveIniFileAtomically(folder_ / "Updater.ini", TIniDocument::FromText("[a]"), error)) << error;
    EXPECT_THAT(
        FolderEntries(),
        UnorderedElementsAre(".Other.ini." + dead + ".0.tmp", ".Updater.ini." + live + ".7.tmp", "Updater.ini"));
}

TEST_F(IniFileOnDisk, LoadingAMissingFileOrAFolderFails)
{
    TIniDocument document;
    std::string error;
    EXPECT_FALSE(LoadIniFile(folder_ / "Product.ini", document, error));
    EXPECT_THAT(error, HasSubstr((folder_ / "Product.ini").string()));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
    EXPECT_FALSE(LoadIniFile(folder_, document, error));
    EXPECT_THAT(error, HasSubstr("Is a directory"));
}

}  // namespace
