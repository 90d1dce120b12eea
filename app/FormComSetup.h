#pragma once

#include "app/SerialPortList.h"
#include "link/ComDriverTypes.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "Communication setup": the link type, and the serial port or the board's address and ports.
// The main window loads the five properties before showing it and takes them back after OK.
// OK is refused, with a message, while the chosen link lacks a port or a valid address.
class TComSetup : public QDialog {
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 263;
    static constexpr int DesignClientHeight = 257;
    static constexpr int DefaultLocalPortEdit = 10100;

    explicit TComSetup(QWidget* parent = nullptr);

    // Where the list of ports comes from (tests give their own); the list is read again now.
    void SetPortSource(std::function<std::vector<TSerialPortEntry>()> source);
    // Shows a validation message; by default in an error box.
    std::function<void(const std::string&)> OnError;

    [[nodiscard]] TConnectionType ConType() const { return conType_; }
    void SetConType(TConnectionType type);
    [[nodiscard]] const std::string& ComPort() const { return comPort_; }
    // Selects the entry of that name, compared without regard to case, and takes its name;
    // a port that is not in the list leaves no selection and an empty name.
    void SetComPort(const std::string& name);
    [[nodiscard]] const std::string& RemoteIPAddress() const { return remoteIPAddress_; }
    void SetRemoteIPAddress(const std::string& address);
    [[nodiscard]] std::uint32_t RemoteIPPort() const { return remoteIPPort_; }
    void SetRemoteIPPort(std::uint32_t port);
    [[nodiscard]] std::uint32_t LocalIPPort() const { return localIPPort_; }
    void SetLocalIPPort(std::uint32_t port);

    void RdoConnectionTypeClick();
    void CboCOMPortChange();
    void BtnUpdateCOMListClick();
    void BtnDefaultsClick();

    // Closing with OK is refused while the settings cannot be used.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LayOutControls();
    void ConnectControls();
    [[nodiscard]] bool FormCloseQuery();

    QGroupBox RdoConnectionType{"Connection type", this};
    std::array<QRadioButton, 4> connectionItems_;
    QButtonGroup connectionGroup_;
    QGroupBox GrpCOM{"COM Port settings", this};
    QLabel LblComPortNumber{"COM Port number :", &GrpCOM};
    QComboBox CboCOMPort{&GrpCOM};
    QPushButton BtnUpdateCOMList{"&Update COM list", &GrpCOM};
    QGroupBox GrpLAN{"LAN Setup", this};
    QLabel LblRemoteAddress{"Remote IP Address :", &GrpLAN};
    QLineEdit EdtRemoteAddr{"192.168.0.10", &GrpLAN};
    QLabel LblRemotePort{"Remote Port :", &GrpLAN};
    QSpinBox EdtRemotePort{&GrpLAN};
    QLabel LblLocalPort{"Local Port :", &GrpLAN};
    QSpinBox EdtLocalPort{&GrpLAN};
    QPushButton BtnDefaults{"Load defaults", this};
    QPushButton BtnOK{"&OK", this};
    QPushButton BtnCancel{"&Cancel", this};

    std::function<std::vector<TSerialPortEntry>()> portSource_ = InstalledSerialPorts;
    TConnectionType conType_ = ctNONE;
    std::string comPort_;
    std::string remoteIPAddress_;
    std::uint32_t remoteIPPort_ = 0;
    std::uint32_t localIPPort_ = 0;
};
