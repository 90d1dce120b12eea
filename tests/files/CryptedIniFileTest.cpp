/*
 * Checks TCryptedIniFile over a Rev.lst that SetUp writes, before each test, as an enciphered
 * TCryptedStringList with ListFileKey. Load gives a document whose sections and keys can be read
 * and edited, and UpdateFile writes the whole document back as list lines. The second test damages
 * one stored byte after a good load and expects the next Load to throw, with the document from the
 * earlier load still readable.
 */
#include "files/CryptedIniFile.h"

#include "files/CryptedStringList.h"
#include "platform/Errors.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

class CryptedIniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TCryptedStringList list;
        list.Lines = {"[1.0]", "CPU=boot,app", "FPGA=top", "[1.1]", "CPU=app"};
        list.SaveToFile(file, ListFileKey);
    }
    TTempFolder temp_{"crypted-ini"};
    const fs::path dir = temp_.Path();
    const fs::path file = dir / "Rev.lst";
};

TEST_F(CryptedIniFile, LoadsSectionsAndWritesBackEveryLine)
{
    TCryptedIniFile rev(file, ListFileKey);
    rev.Load();
    EXPECT_EQ(rev.Document().SectionNames(), (std::vector<std::string>{"1.0", "1.1"}));
    // The lookup key "cpu" finds "CPU", so key lookup here ignores case.
    EXPECT_EQ(rev.Document().ReadString("1.0", "cpu", ""), "boot,app");

    rev.Document().WriteString("1.1", "FPGA", "top2");
    rev.UpdateFile();
    TCryptedStringList stored;
    stored.LoadFromFile(file, ListFileKey);
    // The new key FPGA goes to the end of its own section [1.1], and every other line comes back
    // unchanged and in order.
    EXPECT_EQ(stored.Lines,
              (std::vector<std::string>{"[1.0]", "CPU=boot,app", "FPGA=top", "[1.1]", "CPU=app", "FPGA=top2"}));
}

TEST_F(CryptedIniFile, DamagedFileIsAnErrorAndKeepsTheDocument)
{
    TCryptedIniFile rev(file, ListFileKey);
    rev.Load();
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(1);
    stream.put('\x00');  // '1' of "[1.0]" becomes another byte: the checksum no longer matches
    stream.close();

    try {
        rev.Load();
        FAIL() << "no error";
    } catch (const EUpdaterError& error) {
        EXPECT_EQ(error.what(), "File '" + file.string() + "' is corrupt");
    }
    // The failed Load left the document as the first Load built it, so the value from the good
    // file is still there.
    EXPECT_EQ(rev.Document().ReadString("1.0", "FPGA", ""), "top");
}

}  // namespace
