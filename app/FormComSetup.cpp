/*
 * Implements the communication setup dialog. SetConType shows the group box for the link type and
 * checks its radio button. The serial list is rebuilt from a port source that can be replaced.
 * Each setter keeps a member and its control in step. Clicks update the link type and serial port
 * members at once. The typed address and ports are read back only in done with Accepted after
 * FormCloseQuery passes. showEvent reapplies the stored type each time the dialog appears.
 */
#include "app/FormComSetup.h"

#include "app/DesignScale.h"
#include "sequencer/LinkSettings.h"

#include <QAbstractItemView>
#include <QMessageBox>
#include <QShowEvent>

#include <algorithm>

namespace {

constexpr int DesignFontPixels = 11;
constexpr std::array<const char*, 4> ConnectionTypeNames{"None", "RS232", "UDP", "TCP"};
constexpr int MaxIPPort = 65535;

// The longest entry decides how wide the open list is; the closed box keeps the dialog's width.
void WidenPopupToEntries(QComboBox& box)
{
    int widest = 0;
    for (int i = 0; i < box.count(); ++i) {
        widest = std::max(widest, box.fontMetrics().horizontalAdvance(box.itemText(i)));
    }
    // The width of the widest entry plus two average characters of padding; only the popup view is
    // widened.
    box.view()->setMinimumWidth(widest + 2 * box.fontMetrics().averageCharWidth());
}

}  // namespace

TComSetup::TComSetup(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle("Communication setup");
    OnError = [this](const std::string& text) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(text));
    };
    LayOutControls();
    ConnectControls();
    // The list is read once here through the default source; SetPortSource reads it again.
    BtnUpdateCOMListClick();
}

void TComSetup::LayOutControls()
{
    const double s = DesignScale(*this, DesignFontPixels);
    setFixedSize(Scaled(DesignClientWidth, s), Scaled(DesignClientHeight, s));

    RdoConnectionType.setGeometry(ScaledRect(8, 4, 247, 48, s));
    // Button ids 0..3 are the array indices, in the order of ConnectionTypeNames. The code casts
    // between these ids and TConnectionType, so the two orders must match.
    for (std::size_t i = 0; i < connectionItems_.size(); ++i) {
        QRadioButton& item = connectionItems_[i];
        item.setParent(&RdoConnectionType);
        item.setText(ConnectionTypeNames[i]);
        // Buttons are 56 design pixels wide and 59 apart, so they start at 10, 69, 128 and 187.
        item.setGeometry(ScaledRect(10 + 59 * static_cast<int>(i), 20, 56, 22, s));
        connectionGroup_.addButton(&item, static_cast<int>(i));
    }

    // Both groups share one rectangle and start hidden; SetConType shows at most one of them.
    for (QGroupBox* group : {&GrpCOM, &GrpLAN}) {
        group->setGeometry(ScaledRect(8, 58, 247, 122, s));
        group->hide();
    }
    LblComPortNumber.setGeometry(ScaledRect(12, 22, 223, 18, s));
    CboCOMPort.setGeometry(ScaledRect(12, 42, 223, 24, s));
    // This policy keeps long port descriptions from widening the closed box; WidenPopupToEntries
    // widens only the open list.
    CboCOMPort.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    BtnUpdateCOMList.setGeometry(ScaledRect(12, 78, 130, 28, s));

    LblRemoteAddress.setGeometry(ScaledRect(12, 24, 112, 18, s));
    EdtRemoteAddr.setGeometry(ScaledRect(128, 21, 107, 24, s));
    LblRemotePort.setGeometry(ScaledRect(12, 56, 112, 18, s));
    EdtRemotePort.setGeometry(ScaledRect(128, 53, 107, 24, s));
    LblLocalPort.setGeometry(ScaledRect(12, 88, 112, 18, s));
    EdtLocalPort.setGeometry(ScaledRect(128, 85, 107, 24, s));
    for (QSpinBox* edit : {&EdtRemotePort, &EdtLocalPort}) {
        // Both spin boxes take 0..65535. The setters clamp larger values for display, while the
        // member keeps the given value until done reads the edits back.
        edit->setRange(0, MaxIPPort);
    }
    // These start values are overwritten by the setters and by BtnDefaultsClick.
    EdtRemotePort.setValue(10500);
    EdtLocalPort.setValue(DefaultLocalPortEdit);

    BtnDefaults.setGeometry(ScaledRect(8, 188, 120, 28, s));
    BtnOK.setGeometry(ScaledRect(96, 224, 76, 28, s));
    BtnOK.setDefault(true);
    BtnCancel.setGeometry(ScaledRect(179, 224, 76, 28, s));

    NameControls({{&RdoConnectionType, "RdoConnectionType"},
                  {&GrpCOM, "GrpCOM"},
                  {&LblComPortNumber, "LblComPortNumber"},
                  {&CboCOMPort, "CboCOMPort"},
                  {&BtnUpdateCOMList, "BtnUpdateCOMList"},
                  {&GrpLAN, "GrpLAN"},
                  {&LblRemoteAddress, "LblRemoteAddress"},
                  {&EdtRemoteAddr, "EdtRemoteAddr"},
                  {&LblRemotePort, "LblRemotePort"},
                  {&EdtRemotePort, "EdtRemotePort"},
                  {&LblLocalPort, "LblLocalPort"},
                  {&EdtLocalPort, "EdtLocalPort"},
                  {&BtnDefaults, "BtnDefaults"},
                  {&BtnOK, "BtnOK"},
                  {&BtnCancel, "BtnCancel"}});
}

void TComSetup::ConnectControls()
{
    connect(&connectionGroup_, &QButtonGroup::idClicked, this, &TComSetup::RdoConnectionTypeClick);
    // activated fires only on a user choice, not on setCurrentIndex or rebuilding the list, so
    // comPort_ changes here only when the operator picks a port.
    connect(&CboCOMPort, &QComboBox::activated, this, &TComSetup::CboCOMPortChange);
    connect(&BtnUpdateCOMList, &QPushButton::clicked, this, &TComSetup::BtnUpdateCOMListClick);
    connect(&BtnDefaults, &QPushButton::clicked, this, &TComSetup::BtnDefaultsClick);
    connect(&BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(&BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TComSetup::SetPortSource(std::function<std::vector<TSerialPortEntry>()> source)
{
    portSource_ = std::move(source);
    BtnUpdateCOMListClick();
}

void TComSetup::SetConType(TConnectionType type)
{
    conType_ = type;
    switch (type) {
    case ctNONE:
        GrpCOM.hide();
        GrpLAN.hide();
        break;
    case ctRS232:
        GrpCOM.show();
        GrpLAN.hide();
        break;
    case ctUDP:
    case ctTCP:
        GrpCOM.hide();
        GrpLAN.show();
        break;
    }
    // button() returns null for an id that no button has, so then no radio button is checked.
    if (QAbstractButton* item = connectionGroup_.button(type)) {
        item->setChecked(true);
    }
    // The local port can be edited only for UDP; for TCP the value stays but the field is greyed.
    EdtLocalPort.setEnabled(type == ctUDP);
}

void TComSetup::SetComPort(const std::string& name)
{
    // The first search matches item data without regard to case (MatchFixedString), so "com1"
    // finds an entry stored as "COM1".
    int index = CboCOMPort.findData(QString::fromStdString(name), Qt::UserRole, Qt::MatchFixedString);
    // Settings written on Windows say "COM1" for the port this system calls /dev/ttyS0.
    if (index < 0) {
        // The second search uses the SerialDevicePath form of the name with the default exact,
        // case-sensitive match.
        index = CboCOMPort.findData(QString::fromStdString(SerialDevicePath(name)));
    }
    // With index -1 nothing is selected and comPort_ becomes empty; otherwise comPort_ takes the
    // list's own spelling of the name.
    CboCOMPort.setCurrentIndex(index);
    comPort_ = index >= 0 ? CboCOMPort.itemData(index).toString().toStdString() : std::string();
}

void TComSetup::SetRemoteIPAddress(const std::string& address)
{
    remoteIPAddress_ = address;
    EdtRemoteAddr.setText(QString::fromStdString(address));
}

void TComSetup::SetRemoteIPPort(std::uint32_t port)
{
    remoteIPPort_ = port;
    EdtRemotePort.setValue(static_cast<int>(std::min<std::uint32_t>(port, MaxIPPort)));
}

void TComSetup::SetLocalIPPort(std::uint32_t port)
{
    localIPPort_ = port;
    EdtLocalPort.setValue(static_cast<int>(std::min<std::uint32_t>(port, MaxIPPort)));
}

void TComSetup::RdoConnectionTypeClick()
{
    // By the time idClicked is sent the clicked button is checked, so checkedId is its id.
    SetConType(static_cast<TConnectionType>(connectionGroup_.checkedId()));
}

void TComSetup::CboCOMPortChange()
{
    if (CboCOMPort.currentIndex() >= 0) {
        comPort_ = CboCOMPort.currentData().toString().toStdString();
    }
}

// The index, not the name, is carried over: the chosen name stays in ComPort until the
// operator chooses again.
void TComSetup::BtnUpdateCOMListClick()
{
    const int remembered = CboCOMPort.currentIndex();
    std::vector<TSerialPortEntry> ports = portSource_();
    SortPorts(ports);
    // Clearing and adding items does not emit activated, so comPort_ keeps its value through the
    // rebuild.
    CboCOMPort.clear();
    for (const TSerialPortEntry& port : ports) {
        CboCOMPort.addItem(PortEntryText(port), QString::fromStdString(port.Port.Name));
        const QString hint = PortPermissionHint(port);
        // The tooltip shows the permission hint when PortPermissionHint gives one, and the entry
        // text otherwise.
        CboCOMPort.setItemData(CboCOMPort.count() - 1, hint.isEmpty() ? PortEntryText(port) : hint, Qt::ToolTipRole);
    }
    // An index past the new end selects nothing. With three ports, a remembered index 3 becomes
    // -1, and a remembered -1 stays -1.
    CboCOMPort.setCurrentIndex(remembered < CboCOMPort.count() ? remembered : -1);
    WidenPopupToEntries(CboCOMPort);
}

void TComSetup::BtnDefaultsClick()
{
    // A default-built TLinkSettings supplies the values, but the type set is always RS232.
    const TLinkSettings defaults;
    SetConType(ctRS232);
    // If the default port is not in the current list, the selection and comPort_ end up empty, and
    // OK is then refused.
    SetComPort(defaults.COMPort);
    SetRemoteIPAddress(defaults.RemoteIP);
    SetRemoteIPPort(static_cast<std::uint32_t>(defaults.RemotePort));
    SetLocalIPPort(static_cast<std::uint32_t>(defaults.LocalPort));
}

bool TComSetup::FormCloseQuery()
{
    // Only the fields of the chosen link type are checked: the address is not checked for RS232,
    // and nothing is checked for None.
    if (conType_ == ctRS232 && comPort_.empty()) {
        OnError("COM Port is invalid");
        return false;
    }
    // The text in the edit is checked, not remoteIPAddress_, since the edit is what done stores.
    if ((conType_ == ctUDP || conType_ == ctTCP) && !IsValidRemoteIP(EdtRemoteAddr.text().toStdString())) {
        OnError("Remote IP address is not valid");
        return false;
    }
    return true;
}

void TComSetup::done(int result)
{
    if (result == QDialog::Accepted) {
        if (!FormCloseQuery()) {
            // Returning without QDialog::done keeps the dialog open, so exec goes on running.
            return;
        }
        // The edits are read back only after validation has passed; Cancel and the close button
        // skip this and leave these members unchanged.
        localIPPort_ = static_cast<std::uint32_t>(EdtLocalPort.value());
        remoteIPPort_ = static_cast<std::uint32_t>(EdtRemotePort.value());
        remoteIPAddress_ = EdtRemoteAddr.text().toStdString();
    }
    QDialog::done(result);
}

void TComSetup::showEvent(QShowEvent* event)
{
    // The stored type is reapplied before the dialog appears, so the visible group and checked
    // button match conType_.
    SetConType(conType_);
    QDialog::showEvent(event);
}
