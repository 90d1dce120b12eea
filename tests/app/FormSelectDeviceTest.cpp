/*
 * Checks that the device type dialog makes one button per machine, stacked in rows of fixed size,
 * and that ChooseDeviceType returns the type of the pressed button or 0 when the dialog is closed
 * or rejected. Buttons() sorts the dialog's buttons by their top edge, so an index matches the
 * order on screen.
 */
#include "app/FormSelectDevice.h"
#include "instructions/MachineList.h"
#include "tests/app/TestApplication.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class SelectDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureTestApplication(); }

    std::vector<QPushButton*> Buttons()
    {
        auto buttons = dialog_.findChildren<QPushButton*>();
        // Sorted by top edge, so index 0 is the top button.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return {buttons.begin(), buttons.end()};
    }

    TSelectDevice dialog_;
};

TEST_F(SelectDeviceTest, OneButtonPerMachine)
{
    TMachineList list;
    list.Add(TMachine(7, "DEMO", "Demo board"));
    list.Add(TMachine(7, "SAME", "Same type"));
    list.Add(TMachine(9, "OTHER", "Other board"));
    dialog_.SetMachineList(list);
    EXPECT_EQ(dialog_.windowTitle(), "Select device type");
    // 366 wide: buttons 326 wide at 183 - 163 = 20; rows 60 apart from 50; 90 + 60 per row.
    EXPECT_EQ(dialog_.size(), QSize(366, 270));
    const auto buttons = Buttons();
    ASSERT_EQ(buttons.size(), 3U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->geometry(), QRect(20, 50 + 60 * i, 326, 50));
    }
    EXPECT_EQ(buttons[1]->text(), "Same type");

    // A new list replaces the buttons.
    TMachineList empty;
    dialog_.SetMachineList(empty);
    EXPECT_TRUE(Buttons().empty());
    // With no buttons, only the fixed 90 pixels of the height remain.
    EXPECT_EQ(dialog_.height(), 90);
}

TEST_F(SelectDeviceTest, ChoiceIsThePressedTypeOrZero)
{
    TMachineList list;
    list.Add(TMachine(7, "DEMO", "Demo board"));
    list.Add(TMachine(300, "OTHER", "Other board"));
    dialog_.SetMachineList(list);

    // A zero-delay timer fires inside the modal loop that ChooseDeviceType runs, so the click
    // answers the open dialog.
    QTimer::singleShot(0, [this] { Buttons()[1]->click(); });
    EXPECT_EQ(dialog_.ChooseDeviceType(), 300);
    EXPECT_EQ(dialog_.result(), QDialog::Accepted);

    QTimer::singleShot(0, [this] { dialog_.close(); });
    EXPECT_EQ(dialog_.ChooseDeviceType(), 0);

    // A stored choice does not survive a rejection: the result is still 0.
    dialog_.SetChoice(7);
    QTimer::singleShot(0, [this] { dialog_.reject(); });
    EXPECT_EQ(dialog_.ChooseDeviceType(), 0);
}

}  // namespace
