// The communication setup dialog on its own, with a port list the test gives it, and through
// the main window's Port menu.

#include "app/FormComSetup.h"
#include "tests/app/TestApplication.h"
#include "tests/support/TempFolder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

// A port entry with only its name set; every other field keeps its default, which is why such an
// entry shows as its bare name with no permission hint.
TSerialPortEntry Port(const std::string& name)
{
    TSerialPortEntry entry;
    entry.Port.Name = name;
    return entry;
}

class ComSetupTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any dialog is built, because Qt widgets need an application
    // object.
    static void SetUpTestSuite() { EnsureTestApplication(); }

    ComSetupTest()
    {
        // The lambda returns ports_ at each call, so a test that reassigns ports_ and then calls
        // BtnUpdateCOMListClick gets the new list. ports_ is declared before dialog_, so it is
        // already built when the dialog is.
        dialog_.SetPortSource([this] { return ports_; });
        // Errors are collected instead of shown, so a test compares the texts. errors_ is built
        // after dialog_, but the lambda only touches it when an error is raised later.
        dialog_.OnError = [this](const std::string& text) { errors_.push_back(text); };
    }

    // Finds a control by its object name; the name goes with the failure message, so a missing
    // control is named.
    template <typename T>
    T& Control(const char* name)
    {
        T* control = dialog_.findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return *control;
    }

    // OK as the button gives it; true when the dialog closed.
    bool PressOK()
    {
        // The dialog is shown first, because "closed" is read from its visibility after the click.
        // The click goes through the button's signal, as an operator's would.
        dialog_.show();
        Control<QPushButton>("BtnOK").click();
        // A refused OK leaves the dialog visible, so this returns false.
        return !dialog_.isVisible();
    }

    // Given out of order on purpose; the dialog's list sorts them to /dev/ttyS0, /dev/ttyUSB1.
    std::vector<TSerialPortEntry> ports_{Port("/dev/ttyUSB1"), Port("/dev/ttyS0")};
    TComSetup dialog_;
    std::vector<std::string> errors_;
};

// OK checks only the fields the chosen link uses. With no link, neither port nor address is
// checked; RS232 ignores the address; TCP and UDP ignore the port. An address passes only with
// four dot-separated decimal parts, each 0 to 255.
TEST_F(ComSetupTest, OKChecksOnlyWhatTheChosenLinkNeeds)
{
    struct TCase {
        TConnectionType type;
        const char* port;
        const char* address;
        const char* error;  // nullptr: OK closes the dialog
    };
    const std::vector<TCase> cases{
        {ctNONE, "", "nonsense", nullptr},
        {ctRS232, "", "192.168.0.10", "COM Port is invalid"},
        {ctRS232, "/dev/ttyS0", "nonsense", nullptr},
        {ctTCP, "", "192.168.1", "Remote IP address is not valid"},
        {ctTCP, "", "192.168.1.256", "Remote IP address is not valid"},
        {ctTCP, "", "192.168.1.x", "Remote IP address is not valid"},
        {ctTCP, "", "192.168.1.", "Remote IP address is not valid"},
        {ctTCP, "", "192.168..1", "Remote IP address is not valid"},
        {ctTCP, "", "10.0.0.-1", "Remote IP address is not valid"},
        {ctUDP, "", "1.2.3.4.5", "Remote IP address is not valid"},
        {ctTCP, "", "10.0.0.1", nullptr},
        {ctUDP, "", "10.0.0.1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " type " + std::to_string(c.type));
        // Cleared so that each case sees only its own error.
        errors_.clear();
        dialog_.SetConType(c.type);
        dialog_.SetComPort(c.port);
        Control<QLineEdit>("EdtRemoteAddr").setText(c.address);
        const bool closed = PressOK();
        EXPECT_EQ(closed, c.error == nullptr);
        // A refused OK raises exactly one error text, and an accepted one raises none.
        EXPECT_EQ(errors_, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        if (closed) {
            // On OK the dialog takes the typed address as its setting.
            EXPECT_EQ(dialog_.RemoteIPAddress(), c.address);
        }
        // Returns the dialog to hidden, so every case starts from the same state.
        dialog_.hide();
    }
}

// Values given through the setters are the dialog's settings. Values typed into the controls
// replace them only on OK. Cancel keeps the old settings but leaves the typed values in the
// controls, so the OK that follows still takes 3000 and 10.0.0.2.
TEST_F(ComSetupTest, OKTakesThePortsAndCancelTakesNothing)
{
    dialog_.SetConType(ctUDP);
    dialog_.SetRemoteIPAddress("10.0.0.1");
    dialog_.SetRemoteIPPort(1000);
    dialog_.SetLocalIPPort(2000);
    Control<QSpinBox>("EdtRemotePort").setValue(3000);
    Control<QLineEdit>("EdtRemoteAddr").setText("10.0.0.2");
    dialog_.show();
    Control<QPushButton>("BtnCancel").click();
    EXPECT_EQ(dialog_.RemoteIPPort(), 1000U);
    EXPECT_EQ(dialog_.RemoteIPAddress(), "10.0.0.1");

    ASSERT_TRUE(PressOK());
    EXPECT_EQ(dialog_.RemoteIPPort(), 3000U);
    // The local port was not edited, so OK keeps 2000.
    EXPECT_EQ(dialog_.LocalIPPort(), 2000U);
    EXPECT_EQ(dialog_.RemoteIPAddress(), "10.0.0.2");
}

// RS232 shows only the COM group, and TCP and UDP show only the LAN group. The local port can be
// edited only for UDP.
TEST_F(ComSetupTest, LinkTypeShowsItsGroup)
{
    struct TCase {
        TConnectionType type;
        bool com;
        bool lan;
        bool localPort;
    };
    for (const auto& c : std::vector<TCase>{{ctNONE, false, false, false},
                                            {ctRS232, true, false, false},
                                            {ctUDP, false, true, true},
                                            {ctTCP, false, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        dialog_.SetConType(c.type);
        // isHidden is used because the dialog is never shown, and isVisible would be false for
        // every group.
        EXPECT_EQ(!Control<QGroupBox>("GrpCOM").isHidden(), c.com);
        EXPECT_EQ(!Control<QGroupBox>("GrpLAN").isHidden(), c.lan);
        EXPECT_EQ(Control<QSpinBox>("EdtLocalPort").isEnabled(), c.localPort);
    }
}

TEST_F(ComSetupTest, LoadDefaultsChoosesRS232AndBothPorts10500)
{
    // The new list is loaded through the refresh button's handler before the defaults are taken,
    // so the default port is chosen from this list.
    ports_ = {Port("/dev/ttyS0"), Port("COM1")};
    dialog_.BtnUpdateCOMListClick();
    dialog_.SetConType(ctTCP);
    // Before the defaults are loaded, the local port control holds the DefaultLocalPortEdit
    // constant. Loading the defaults replaces it with 10500.
    EXPECT_EQ(Control<QSpinBox>("EdtLocalPort").value(), TComSetup::DefaultLocalPortEdit);
    Control<QPushButton>("BtnDefaults").click();
    EXPECT_EQ(dialog_.ConType(), ctRS232);
    EXPECT_EQ(dialog_.ComPort(), "COM1");
    EXPECT_EQ(dialog_.RemoteIPAddress(), "192.168.0.10");
    EXPECT_EQ(dialog_.RemoteIPPort(), 10500U);
    EXPECT_EQ(dialog_.LocalIPPort(), 10500U);
    EXPECT_EQ(Control<QSpinBox>("EdtLocalPort").value(), 10500);
}

// A name is looked up in the list without regard to letter case, and COM1 maps to /dev/ttyS0. A
// name that is not listed, or an empty one, leaves ComPort empty and no row chosen (index -1).
TEST_F(ComSetupTest, PortNamesAreTakenFromTheList)
{
    struct TCase {
        const char* name;
        const char* comPort;
        int index;
    };
    // The list is sorted: /dev/ttyS0, /dev/ttyUSB1.
    for (const auto& c : std::vector<TCase>{{"/dev/ttyUSB1", "/dev/ttyUSB1", 1},
                                            {"/DEV/TTYusb1", "/dev/ttyUSB1", 1},
                                            {"COM1", "/dev/ttyS0", 0},
                                            {"/dev/ttyACM0", "", -1},
                                            {"", "", -1}}) {
        SCOPED_TRACE(c.name);
        dialog_.SetComPort(c.name);
        EXPECT_EQ(dialog_.ComPort(), c.comPort);
        EXPECT_EQ(Control<QComboBox>("CboCOMPort").currentIndex(), c.index);
    }
    // A port that is not installed: RS232 cannot be confirmed until one is chosen.
    dialog_.SetConType(ctRS232);
    // /dev/ttyACM0 is not listed, so ComPort stays empty and OK raises the same error as for an
    // empty port.
    dialog_.SetComPort("/dev/ttyACM0");
    EXPECT_FALSE(PressOK());
    EXPECT_EQ(errors_, std::vector<std::string>{"COM Port is invalid"});
}

// A refresh keeps the chosen row number but not the chosen name. /dev/ttyS2 is at row 1. After
// /dev/ttyS1 is added, the sorted list is S0, S1, S2, so row 1 shows S1 while ComPort still
// reports S2. When the list shrinks to one entry, row 1 no longer exists, so the index becomes -1
// and ComPort keeps S2.
TEST_F(ComSetupTest, RefreshKeepsTheIndexNotTheName)
{
    ports_ = {Port("/dev/ttyS0"), Port("/dev/ttyS2")};
    dialog_.BtnUpdateCOMListClick();
    dialog_.SetComPort("/dev/ttyS2");
    ports_.push_back(Port("/dev/ttyS1"));
    dialog_.BtnUpdateCOMListClick();
    auto& list = Control<QComboBox>("CboCOMPort");
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_EQ(list.currentData().toString(), "/dev/ttyS1");
    EXPECT_EQ(dialog_.ComPort(), "/dev/ttyS2");

    ports_ = {Port("/dev/ttyS0")};
    dialog_.BtnUpdateCOMListClick();
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(dialog_.ComPort(), "/dev/ttyS2");
}

// The entry text is the name, then " - " and the known details joined by commas: description,
// manufacturer, "USB " and the id, "S/N " and the serial number, then the stable name. " (no
// permission)" ends it when access is denied. The permission hint quotes the owner group. An entry
// with only a name yields the bare name and an empty hint.
TEST(SerialPortListTest, EntryTextSaysWhatTheSystemKnows)
{
    TSerialPortEntry usb = Port("/dev/ttyUSB0");
    usb.Port.Description = "FT232R USB UART";
    usb.Port.Manufacturer = "FTDI";
    usb.Port.UsbId = "0403:6001";
    usb.Port.SerialNumber = "A50285BI";
    usb.StableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    usb.PermissionDenied = true;
    usb.OwnerGroup = "dialout";
    EXPECT_EQ(PortEntryText(usb).toStdString(),
              "/dev/ttyUSB0 - FT232R USB UART, FTDI, USB 0403:6001, S/N A50285BI, "
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (no permission)");
    EXPECT_TRUE(PortPermissionHint(usb).contains("\"dialout\""));
    EXPECT_EQ(PortEntryText(Port("/dev/ttyS0")), "/dev/ttyS0");
    EXPECT_TRUE(PortPermissionHint(Port("/dev/ttyS0")).isEmpty());

    std::vector<TSerialPortEntry> ports{Port("/dev/ttyS10"), Port("/dev/ttyACM0"), Port("/dev/ttyS2")};
    // /dev/ttyS2 comes before /dev/ttyS10, which a plain text comparison would reverse.
    SortPorts(ports);
    EXPECT_EQ(ports[0].Port.Name, "/dev/ttyACM0");
    EXPECT_EQ(ports[1].Port.Name, "/dev/ttyS2");
    EXPECT_EQ(ports[2].Port.Name, "/dev/ttyS10");
}

// The temporary folder plays the part of the device folder, with a by-id folder of links. The
// link's target is relative to by-id, so it must be resolved from there to match /ttyUSB0. ttyUSB1
// has every permission removed.
TEST(SerialPortListTest, StableNameAndPermissionComeFromTheDeviceFiles)
{
    namespace fs = std::filesystem;
    TTempFolder folder("port-list");
    folder.Write("ttyUSB0", "");
    folder.Write("ttyUSB1", "");
    fs::create_directory(folder.Path() / "by-id");
    fs::create_symlink("../ttyUSB0", folder.Path() / "by-id" / "usb-Maker_Adapter_1234-port0");
    fs::permissions(folder.Path() / "ttyUSB1", fs::perms::none);

    TSerialPortEntry linked = Port((folder.Path() / "ttyUSB0").string());
    ExamineDevice(linked, folder.Path() / "by-id");
    EXPECT_EQ(linked.StableName, (folder.Path() / "by-id" / "usb-Maker_Adapter_1234-port0").string());
    EXPECT_FALSE(linked.PermissionDenied);
    // The file can be read, so its group is still reported, and no permission problem is flagged.
    EXPECT_FALSE(linked.OwnerGroup.empty());

    TSerialPortEntry locked = Port((folder.Path() / "ttyUSB1").string());
    ExamineDevice(locked, folder.Path() / "by-id");
    // No link points at ttyUSB1, so it has no stable name.
    EXPECT_EQ(locked.StableName, "");
    // The superuser opens anything.
    EXPECT_EQ(locked.PermissionDenied, ::geteuid() != 0);
}

}  // namespace
