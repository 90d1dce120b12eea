#include "platform/IniFile.h"
#include "sequencer/LinkSettings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// One read case: the text placed after "[Config]", the settings expected, and whether any
// correction is expected.
struct TReadCase {
    const char* name;
    const char* config;  // lines of [Config]
    TLinkSettings expected;
    bool corrected;
};

// Builds settings in member order: port, link type, address, remote port, local port.
TLinkSettings Settings(std::string port, TConnectionType type, std::string ip, int remote, int local)
{
    return {std::move(port), type, std::move(ip), remote, local};
}

TEST(LinkSettingsTest, ReadReplacesEachInvalidValue)
{
    const TLinkSettings defaults;
    // Each invalid value is replaced on its own: with LocalPort=65536 and RemotePort=7, only the
    // local port becomes 10500 and the 7 stays. ConType=257 is not reduced to 1, and port texts
    // that are not numbers fall back silently with no correction.
    const TReadCase cases[] = {
        {"empty section", "", defaults, false},
        {"valid UDP", "COMPort=COM7\nConType=2\nRemoteIP=10.0.0.255\nRemotePort=1\nLocalPort=65535",
         Settings("COM7", ctUDP, "10.0.0.255", 1, 65535), false},
        {"serial device path", "COMPort=/dev/ttyUSB0\nConType=0",
         Settings("/dev/ttyUSB0", ctNONE, "192.168.0.10", 10500, 10500), false},
        {"ports that are not numbers read as defaults", "RemotePort=abc\nLocalPort=", defaults, false},
        {"lower-case port name", "COMPort=com3\nConType=3", Settings("COM1", ctTCP, "192.168.0.10", 10500, 10500),
         true},
        {"three parts", "RemoteIP=10.0.0", defaults, true},
        {"trailing dot", "RemoteIP=10.0.0.1.", defaults, true},
        {"part 256", "RemoteIP=10.0.256.1", defaults, true},
        {"empty part", "RemoteIP=10..0.1", defaults, true},
        {"local port above 65535", "LocalPort=65536\nRemotePort=7", Settings("COM1", ctRS232, "192.168.0.10", 7, 10500),
         true},
        {"negative remote port", "RemotePort=-1", defaults, true},
        {"link type above 3", "ConType=4\nRemotePort=7", Settings("COM1", ctRS232, "192.168.0.10", 7, 10500), true},
        {"link type 257 is not 1", "ConType=257", defaults, true},
        {"negative link type", "ConType=-1", defaults, true},
    };
    for (const auto& c : cases) {
        const auto document = TIniDocument::FromText(std::string("[Config]\n") + c.config);
        // Every field starts off its default, so an empty section proves each default is written,
        // not just left in place.
        TLinkSettings settings = Settings("x", ctNONE, "x", 0, 0);
        EXPECT_EQ(!ReadLinkSettings(document, settings).empty(), c.corrected) << c.name;
        EXPECT_EQ(settings, c.expected) << c.name;
    }
}

// A port named as Linux names it is the device under /dev/; a value that cannot be used is
// named with the one used in its place.
TEST(LinkSettingsTest, PortNamesAndTheirCorrectionLines)
{
    // A name written in the file, the port loaded from it, and the expected correction line.
    const struct {
        const char* written;
        const char* loaded;
        const char* line;  // nullptr: no correction
    } cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0", nullptr},
        {"ttyACM1", "/dev/ttyACM1", nullptr},
        {"rfcomm0", "/dev/rfcomm0", nullptr},
        {"/dev/ttyS3", "/dev/ttyS3", nullptr},
        {"COM4", "COM4", nullptr},
        {"com3", "COM1", "COMPort: found \"com3\", using \"COM1\""},
        {"", "COM1", "COMPort: found \"\", using \"COM1\""},
        {"dev/ttyUSB0", "COM1", "COMPort: found \"dev/ttyUSB0\", using \"COM1\""},
        {"tty USB0", "COM1", "COMPort: found \"tty USB0\", using \"COM1\""},
        {"../ttyS0", "COM1", "COMPort: found \"../ttyS0\", using \"COM1\""},
    };
    for (const auto& c : cases) {
        const auto document = TIniDocument::FromText(std::string("[Config]\nCOMPort=") + c.written);
        TLinkSettings settings;
        const auto corrections = ReadLinkSettings(document, settings);
        EXPECT_EQ(settings.COMPort, c.loaded) << c.written;
        if (c.line == nullptr) {
            EXPECT_TRUE(corrections.empty()) << c.written;
        } else {
            // One port value gives at most one correction.
            ASSERT_EQ(corrections.size(), 1u) << c.written;
            EXPECT_EQ(CorrectionLine(corrections[0]), c.line);
        }
    }
}

TEST(LinkSettingsTest, EveryCorrectionIsNamedWithTheTextFound)
{
    const auto document = TIniDocument::FromText(
        "[Config]\nCOMPort=COM2\nConType=9\nRemoteIP=10.0.0\nRemotePort=70000\nLocalPort=-5\n");
    TLinkSettings settings;
    // The vector comparison also fixes the order of corrections: link type, address, remote port,
    // local port; the valid COM2 gives none.
    const std::vector<TLinkSettingCorrection> expected{{"ConType", "9", "1"},
                                                       {"RemoteIP", "10.0.0", "192.168.0.10"},
                                                       {"RemotePort", "70000", "10500"},
                                                       {"LocalPort", "-5", "10500"}};
    EXPECT_EQ(ReadLinkSettings(document, settings), expected);
    EXPECT_EQ(settings.COMPort, "COM2");
}

TEST(LinkSettingsTest, CheckBeforeARun)
{
    // RS232 needs only a port; UDP needs a four-part address and both ports non-zero; TCP may have
    // local port 0 but not remote port 0; ctNONE fails; an unlisted type such as 9 passes.
    const struct {
        TLinkSettings settings;
        bool valid;
    } cases[] = {
        {Settings("COM1", ctNONE, "1.2.3.4", 1, 1), false},
        {Settings("COM1", ctRS232, "", 0, 0), true},
        {Settings("", ctRS232, "1.2.3.4", 1, 1), false},
        {Settings("", ctUDP, "1.2.3.4", 1, 1), true},
        {Settings("", ctUDP, "1.2.3", 1, 1), false},
        {Settings("", ctUDP, "1.2.3.4", 1, 0), false},
        {Settings("", ctUDP, "1.2.3.4", 0, 1), false},
        {Settings("", ctTCP, "1.2.3.4", 1, 0), true},
        {Settings("", ctTCP, "1.2.3.4", 0, 1), false},
        {Settings("", ctTCP, "1.2.3.x", 1, 1), false},
        {Settings("", static_cast<TConnectionType>(9), "", 0, 0), true},
    };
    for (const auto& c : cases) {
        // Adding 0 prints the link type as a number.
        EXPECT_EQ(CheckLinkSettings(c.settings), c.valid)
            << c.settings.ConType + 0 << " " << c.settings.COMPort << " " << c.settings.RemoteIP << " "
            << c.settings.RemotePort << " " << c.settings.LocalPort;
    }
}

TEST(LinkSettingsTest, SaveKeepsTheRestOfTheFile)
{
    TTempFolder folder("linksave");
    // CRLF lines, a comment, another section and a key spelled ComPort, all of which must survive
    // the save.
    folder.Write("Updater.ini",
                 "; operator's note\r\n[Window]\r\nLeft=10\r\n[Config]\r\nComPort=COM4\r\nExtra=keep\r\n");
    const auto file = folder.Path() / "Updater.ini";
    std::string error;
    ASSERT_TRUE(SaveLinkSettings(file, Settings("COM2", ctTCP, "10.1.2.3", 4000, 5000), error)) << error;
    // ComPort is replaced where it stands, keeping its spelling and the Extra key; the missing
    // keys are added at the end of [Config] in order, with CRLF endings.
    EXPECT_EQ(folder.Read("Updater.ini"),
              "; operator's note\r\n[Window]\r\nLeft=10\r\n[Config]\r\nComPort=COM2\r\nExtra=keep\r\n"
              "ConType=3\r\nRemoteIP=10.1.2.3\r\nRemotePort=4000\r\nLocalPort=5000\r\n");
}

TEST(LinkSettingsTest, SaveFailsWithoutReplacingWhatItCannotRead)
{
    TTempFolder folder("linksave");
    // A folder in place of the file: saving fails, the error names it, and the folder is left in
    // place.
    std::filesystem::create_directory(folder.Path() / "Updater.ini");
    std::string error;
    EXPECT_FALSE(SaveLinkSettings(folder.Path() / "Updater.ini", TLinkSettings(), error));
    EXPECT_NE(error.find("Updater.ini"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "Updater.ini"));

    // A missing parent folder also fails, with an error text.
    EXPECT_FALSE(SaveLinkSettings(folder.Path() / "no-folder" / "Updater.ini", TLinkSettings(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
