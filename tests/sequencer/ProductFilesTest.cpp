/*
 * Tests TProductFiles, which loads a product folder: Product.ini with names, version and file
 * keys, the enciphered device, revision and ID lists, the link settings from Updater.ini or a
 * given config file, and the memory map. The fixture writes a complete valid folder, then each
 * test damages or changes one part and checks either the message LoadProduct returns or the status
 * lines sent through OnStatusLine. The device type chooser receives the machine list while the
 * product loads. Settings are written back only if a load succeeded.
 */
#include "platform/Errors.h"
#include "sequencer/DeviceTypeChooser.h"
#include "sequencer/ProductFiles.h"
#include "tests/instructions/ListFileBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// First status line whenever the settings file cannot be used as written; the details follow it.
constexpr const char* CorruptLine = "Corrupt configuration detected. Using default settings.";

// Records how many machines the load passed it; -1 means it was never called.
class TRecordingChooser : public TDeviceTypeChooser {
public:
    void SetMachineList(const TMachineList& list) override { machines = list.Count(); }
    std::uint16_t ChooseDeviceType() override { return 0; }
    int machines = -1;
};

class ProductFilesTest : public ::testing::Test {
protected:
    // folder_ is declared before files_, so the temporary folder exists when files_ is constructed
    // from its path.
    ProductFilesTest() : files_(folder_.Path())
    {
        // Version 2.10, read as 2 * 256 + 10.
        folder_.Write("Product.ini", "[INFO]\r\nCompanyName=Maker\r\nProductName=Board\r\nVersion=2.10\r\n");
        // Two machines, which the chooser must later report.
        WriteList("Dev.lst", {"7,DEMO,Demo board", "8,DEMO2,Other board"});
        WriteList("Rev.lst", {"[1]", "Loaders=RozuReve,BootExt"});
        // The last line, 3, is read back as the ID list's version.
        WriteList("ID.lst", {"021CB801000000A2,1,1", "3"});
        files_.OnStatusLine = [this](const std::string& line) { lines_.push_back(line); };
        files_.SetDeviceTypeChooser(&chooser_);
    }

    void WriteList(const fs::path& name, const std::vector<std::string>& lines)
    {
        folder_.Write(name, listfile::Bytes(lines));
    }

    // Expects the load to fail and returns its message for the caller to check.
    std::string LoadFailure()
    {
        std::string message;
        EXPECT_FALSE(files_.LoadProduct(message));
        return message;
    }

    TTempFolder folder_{"product"};
    TProductFiles files_;
    TRecordingChooser chooser_;
    std::vector<std::string> lines_;
};

TEST_F(ProductFilesTest, LoadsTheWholeProduct)
{
    std::string message;
    ASSERT_TRUE(files_.LoadProduct(message)) << message;
    const auto& product = files_.Product();
    EXPECT_EQ(product.CompanyName, "Maker");
    EXPECT_EQ(product.ProductName, "Board");
    EXPECT_EQ(product.Version, 2 * 256 + 10);
    // Without a MainScript key, script.ini in the product folder is used.
    EXPECT_EQ(product.MainScript, folder_.Path() / "script.ini");
    EXPECT_EQ(product.ReadIDScript, folder_.Path() / "ReadID.ini");
    EXPECT_EQ(files_.MachineList().Count(), 2);
    EXPECT_EQ(files_.IDList().IDVersion(), 3);
    ASSERT_NE(files_.RevisionFile(), nullptr);
    EXPECT_EQ(files_.RevisionFile()->Document().ReadString("1", "Loaders", ""), "RozuReve,BootExt");
    EXPECT_EQ(chooser_.machines, 2);
    // No "Updater.ini" yet: the defaults, without a word.
    EXPECT_EQ(files_.LinkSettings(), TLinkSettings());
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(files_.MemoryMap(), DefaultMemoryMap());
}

TEST_F(ProductFilesTest, FileKeysAreTakenFromTheProductFolder)
{
    fs::create_directory(folder_.Path() / "lists");
    // Keys with both separators; the file written as lists\dev.lst is loaded as lists/Dev.lst, the
    // name on disk.
    folder_.Write("Product.ini",
                  "[INFO]\r\nMainScript=scripts\\main.ini\r\nDevFile=lists\\dev.lst\r\n"
                  "RevFile=lists/Rev.lst\r\nIDFile=lists\\ID.lst\r\n");
    fs::rename(folder_.Path() / "Dev.lst", folder_.Path() / "lists" / "Dev.lst");
    fs::rename(folder_.Path() / "Rev.lst", folder_.Path() / "lists" / "Rev.lst");
    fs::rename(folder_.Path() / "ID.lst", folder_.Path() / "lists" / "ID.lst");
    std::string message;
    ASSERT_TRUE(files_.LoadProduct(message)) << message;
    // No Version key gives 0 rather than a failure.
    EXPECT_EQ(files_.Product().Version, 0);
    EXPECT_EQ(files_.Product().DevFile, folder_.Path() / "lists" / "Dev.lst");
    EXPECT_EQ(files_.Product().MainScript, folder_.Path() / "scripts" / "main.ini");
    // START takes only the file name of MainScript, in the program folder...
    EXPECT_EQ(files_.StartScript(), folder_.Path() / "main.ini");
    // ...unless the command line named a script.
    files_.CommandLineScript = "/elsewhere/run.ini";
    EXPECT_EQ(files_.StartScript(), fs::path("/elsewhere/run.ini"));
}

TEST_F(ProductFilesTest, VersionNumbers)
{
    // The minor part is read as a number, so 1.5 and 1.05 both give 1 * 256 + 5 = 261; a leading
    // space is accepted, and 255.255 is the largest value at 65535.
    const std::pair<const char*, int> good[] = {{"0.00", 0},   {"2.10", 522},      {"1.5", 261},
                                                {"1.05", 261}, {"255.255", 65535}, {" 3.4", 772}};
    for (const auto& [text, value] : good) {
        EXPECT_EQ(ParseProductVersion(text), value) << text;
    }
    // Rejected: a missing part, a part of 256, letters, a third part and a sign.
    for (const char* text : {"1", "", "1.", ".1", "1.256", "256.0", "a.1", "1.x", "1.5.3", "-1.2"}) {
        EXPECT_THROW((void)ParseProductVersion(text), EConvertError) << text;
    }
}

TEST_F(ProductFilesTest, FirstFailureGivesItsMessage)
{
    const std::string invalid = "Invalid installation.\r\nPlease reinstall the software and try again.";
    const std::string badDevices = "Incorrect device list file.";
    const std::string badIDs = "Incorrect device ID file.";
    // Each message keeps its text and names the file or folder on a line of its own.
    const auto failsWith = [&](const std::string& text, const fs::path& named) {
        const std::string message = LoadFailure();
        return message.starts_with(text + "\r\n") && message.find(named.string()) != std::string::npos
            ? testing::AssertionSuccess()
            : testing::AssertionFailure() << message;
    };

    // Deciphered, these bytes end in a line "junk" where the checksum should be.
    const std::string damaged = listfile::Encipher("7,DEMO,Demo board\r\njunk\r\n");
    // With only the ID list damaged, its own error comes back.
    folder_.Write("ID.lst", damaged);
    EXPECT_TRUE(failsWith(badIDs, folder_.Path() / "ID.lst"));
    folder_.Write("Dev.lst", damaged);
    EXPECT_TRUE(failsWith(badDevices, folder_.Path() / "Dev.lst"));  // the device list comes first
    // A missing device list gives the same message as a damaged one.
    fs::remove(folder_.Path() / "Dev.lst");
    EXPECT_TRUE(failsWith(badDevices, folder_.Path() / "Dev.lst"));
    folder_.Write("Product.ini", "[INFO]\r\nVersion=1\r\n");
    // The version errors come back alone, with no file name added.
    EXPECT_EQ(LoadFailure(), "'1' is not a valid version: major.minor expected");
    folder_.Write("Product.ini", "[INFO]\r\nVersion=1.x\r\n");
    EXPECT_EQ(LoadFailure(), "'x' is not a valid integer value");
    fs::remove(folder_.Path() / "Product.ini");
    // Without Product.ini, the message names the folder.
    EXPECT_TRUE(failsWith(invalid, folder_.Path()));
    fs::create_directory(folder_.Path() / "Product.ini");
    EXPECT_NE(LoadFailure().find("Product.ini"), std::string::npos);
    // Nothing was loaded, so nothing is written back.
    std::string error;
    // Succeeds while writing nothing, since no settings were loaded.
    EXPECT_TRUE(files_.SaveLinkSettings(error));
    EXPECT_FALSE(fs::exists(folder_.Path() / "Updater.ini"));
}

// Lists written in plain text were never enciphered: they read as empty, which loads but
// would refuse every board later.
TEST_F(ProductFilesTest, EmptyListsAreWarnedOfAtStart)
{
    // The device list in plain text, and an ID list holding only a version line and no
    // identifiers.
    folder_.Write("Dev.lst", "7,DEMO,Demo board");
    folder_.Write("ID.lst", listfile::Bytes({"1"}));
    std::string message;
    ASSERT_TRUE(files_.LoadProduct(message)) << message;
    // The load succeeds with one warning per list, each naming its file.
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_TRUE(lines_[0].starts_with("Warning: the device list " + (folder_.Path() / "Dev.lst").string()))
        << lines_[0];
    EXPECT_TRUE(lines_[1].starts_with("Warning: the device ID list " + (folder_.Path() / "ID.lst").string()))
        << lines_[1];
}

TEST_F(ProductFilesTest, DamagedRevisionFileFailsWithItsError)
{
    std::string plain = listfile::PlainWithChecksum({"[1]", "Loaders=RozuReve"});
    // Changes the "1" of "[1]" after the checksum was computed, so the file deciphers but fails
    // its check.
    plain[1] = '2';
    folder_.Write("Rev.lst", listfile::Encipher(plain));
    EXPECT_NE(LoadFailure().find("is corrupt"), std::string::npos);
    fs::remove(folder_.Path() / "Rev.lst");
    EXPECT_NE(LoadFailure().find("Rev.lst"), std::string::npos);
}

TEST_F(ProductFilesTest, CorrectedSettingsAreReportedOnceWithEachValue)
{
    // Two values are corrected while ConType=2 stays valid as UDP.
    folder_.Write("Updater.ini", "[Config]\r\nCOMPort=com3\r\nRemoteIP=1.2.3\r\nConType=2\r\n");
    std::string message;
    ASSERT_TRUE(files_.LoadProduct(message)) << message;
    // The corrupt line appears once, followed by one line per correction, in key order.
    EXPECT_EQ(lines_,
              (std::vector<std::string>{CorruptLine, "COMPort: found \"com3\", using \"COM1\"",
                                        "RemoteIP: found \"1.2.3\", using \"192.168.0.10\""}));
    EXPECT_EQ(files_.LinkSettings().COMPort, "COM1");
    EXPECT_EQ(files_.LinkSettings().ConType, ctUDP);
}

TEST_F(ProductFilesTest, UnreadableSettingsGiveDefaults)
{
    // A settings file that is a folder and a -c= file that does not exist; both loads still
    // succeed, with default settings.
    const std::vector<std::pair<const char*, fs::path>> cases{
        {"settings file is a folder", ""},
        {"-c= file gone", folder_.Path() / "gone.ini"},
    };
    fs::create_directory(folder_.Path() / "Updater.ini");
    for (const auto& [name, config] : cases) {
        lines_.clear();
        // An empty path means Updater.ini in the product folder, which is a folder here.
        files_.ConfigFile = config;
        std::string message;
        ASSERT_TRUE(files_.LoadProduct(message)) << name;
        EXPECT_EQ(files_.LinkSettings(), TLinkSettings()) << name;
        // The cause follows the system's line.
        ASSERT_EQ(lines_.size(), 2u) << name;
        EXPECT_EQ(lines_[0], CorruptLine) << name;
        // The second line names the file that was tried.
        EXPECT_NE(lines_[1].find((config.empty() ? folder_.Path() / "Updater.ini" : config).string()),
                  std::string::npos)
            << lines_[1];
    }
}

TEST_F(ProductFilesTest, SettingsFromAConfigFileAreSavedToUpdaterIni)
{
    const std::string other = "[Config]\r\nCOMPort=COM9\r\nConType=3\r\nRemoteIP=10.0.0.1\r\n";
    folder_.Write("other.ini", other);
    // The settings are read from other.ini, but the save goes to Updater.ini.
    files_.ConfigFile = folder_.Path() / "other.ini";
    std::string message;
    ASSERT_TRUE(files_.LoadProduct(message)) << message;
    EXPECT_TRUE(lines_.empty());
    files_.SetRemotePort(7);
    std::string error;
    ASSERT_TRUE(files_.SaveLinkSettings(error)) << error;
    EXPECT_EQ(folder_.Read("other.ini"), other);
    // other.ini is untouched; Updater.ini gets the loaded values, the changed remote port and the
    // default local port.
    EXPECT_EQ(folder_.Read("Updater.ini"),
              "[Config]\r\nCOMPort=COM9\r\nConType=3\r\n"
              "RemoteIP=10.0.0.1\r\nRemotePort=7\r\nLocalPort=10500\r\n");
}

TEST_F(ProductFilesTest, SetupDialogValuesAndCheck)
{
    std::string message;
    ASSERT_TRUE(files_.LoadProduct(message));
    files_.SetConType(ctUDP);
    // Setting a port name switches the link type to RS232.
    files_.SetCOMPort("COM2");  // a port name selects RS232...
    EXPECT_EQ(files_.LinkSettings().ConType, ctRS232);
    files_.SetConType(ctNONE);  // ...until the type set next
    // Type ctNONE fails the check with this message; TCP with the default address and ports
    // passes.
    EXPECT_FALSE(files_.CheckLinkSettings(message));
    EXPECT_EQ(message, "Bad communication settings.\r\nPlease check settings in the Port/Setup menu.");
    files_.SetConType(ctTCP);
    EXPECT_TRUE(files_.CheckLinkSettings(message));
}

}  // namespace
