#include "app/FormSelectDevice.h"

#include "app/AnsiText.h"
#include "instructions/MachineList.h"

#include <QFont>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int ButtonHeight = 50;
constexpr int ButtonPitch = ButtonHeight + 10;
constexpr int FirstButtonTop = 50;
constexpr int HeightWithoutButtons = 90;

}  // namespace

TSelectDevice::TSelectDevice(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      LblChooseDev("Please choose device type", this)
{
    setWindowTitle("Select device type");
    setFixedSize(DesignWidth, DesignHeight);
    QFont font = LblChooseDev.font();
    font.setBold(true);
    font.setPixelSize(16);
    LblChooseDev.setFont(font);
    LblChooseDev.move(64, 8);
    LblChooseDev.adjustSize();
}

TSelectDevice::~TSelectDevice() = default;

void TSelectDevice::SetMachineList(const TMachineList& list)
{
    buttons_.clear();
    list_ = &list;
    const int buttonWidth = width() - 40;
    const int left = width() / 2 - buttonWidth / 2;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TMachine& machine = list.Items(i);
        auto button = std::make_unique<QPushButton>(FromAnsi(machine.Name), this);
        button->setGeometry(left, FirstButtonTop + i * ButtonPitch, buttonWidth, ButtonHeight);
        const std::uint16_t type = machine.Type;
        connect(button.get(), &QPushButton::clicked, this, [this, type] { MachineButtonClick(type); });
        button->show();
        buttons_.push_back(std::move(button));
    }
    setFixedSize(width(), HeightWithoutButtons + ButtonPitch * list.Count());
}

std::uint16_t TSelectDevice::ChooseDeviceType()
{
    choice_ = 0;
    exec();
    return choice_;
}

void TSelectDevice::MachineButtonClick(std::uint16_t type)
{
    choice_ = type;
    accept();
}

void TSelectDevice::reject()
{
    choice_ = 0;
    QDialog::reject();
}

void TSelectDevice::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
