// The component selection dialog built from a revision file, and the about box.

#include "app/FormAbout.h"
#include "app/FormCompSelect.h"
#include "platform/IniFile.h"
#include "tests/app/TestApplication.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TItem = TComponentSelection::TItem;

// Group G is listed by two revisions that share B; a third writes it in other letter cases.
constexpr const char* Revisions = "[1]\r\nG=A,B\r\nLoaders=Boot loader of the board,Boot\r\n"
                                  "[2]\r\nG=B,C\r\nExtra=X\r\nEmpty=\r\n"
                                  "[3]\r\ng=c, D\r\n";

class CompSelectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureTestApplication(); }

    // Every test starts from the list built from the three revisions above, parsed from text.
    CompSelectTest() { dialog_.BuildComponentList(TIniDocument::FromText(Revisions)); }

    QListWidget& List() { return *dialog_.findChild<QListWidget*>("LstComponents"); }

    // One value per row. Headings have no check state, so they always count as unticked.
    std::vector<bool> Ticks()
    {
        std::vector<bool> ticks;
        for (int row = 0; row < List().count(); ++row) {
            ticks.push_back(List().item(row)->checkState() == Qt::Checked);
        }
        return ticks;
    }

    // Makes the row current, then calls the handler a double click would call. Row -1 leaves no
    // current row.
    void DoubleClick(int row)
    {
        List().setCurrentRow(row);
        dialog_.LstComponentsDblClick();
    }

    TCompSelect dialog_;
};

// Groups are sorted by name, and group g of revision 3 merges into G. Each component appears once,
// in the order it was first met: B is shared, c matches C, and " D" is trimmed. That is why "Boot
// loader of the board" stays before "Boot". Empty is still listed as a heading with no components.
// Each item reads as name, heading flag, ticked flag.
TEST_F(CompSelectTest, GroupsAreSortedAndEachComponentListedOnce)
{
    const std::vector<TItem> expected{{"Empty", true, false},   {"Extra", true, false},
                                      {"X", false, false},      {"G", true, false},
                                      {"A", false, false},      {"B", false, false},
                                      {"C", false, false},      {"D", false, false},
                                      {"Loaders", true, false}, {"Boot loader of the board", false, false},
                                      {"Boot", false, false}};
    EXPECT_EQ(dialog_.Selection().Items(), expected);
    ASSERT_EQ(List().count(), static_cast<int>(expected.size()));
    for (int row = 0; row < List().count(); ++row) {
        const QListWidgetItem& item = *List().item(row);
        SCOPED_TRACE(item.text().toStdString());
        const bool heading = expected[static_cast<std::size_t>(row)].Heading;
        EXPECT_EQ(item.text().toStdString(), expected[static_cast<std::size_t>(row)].Name);
        // A heading is white on black and has no check box.
        EXPECT_EQ(!item.data(Qt::CheckStateRole).isValid(), heading);
        EXPECT_EQ(item.background() == QBrush(Qt::black), heading);
    }
    // Seven components: X, A, B, C, D and the two loaders. Headings are not counted.
    EXPECT_EQ(dialog_.Selection().ComponentCount(), 7U);
}

// Row 5 is B. A listed, unticked component counts as deselected, and an unlisted name is neither
// selected nor deselected. IsComponentListed also finds a heading. GetComponentIndex returns a
// component's row, 10 for Boot, and -1 for a heading.
TEST_F(CompSelectTest, QueriesIgnoreLetterCaseAndHeadingsHaveNoIndex)
{
    List().item(5)->setCheckState(Qt::Checked);  // B, as the operator ticks it
    const TComponentSelection& selection = dialog_.Selection();
    EXPECT_TRUE(selection.IsComponentSelected("b"));
    EXPECT_TRUE(selection.IsComponentDeselected("a"));
    EXPECT_FALSE(selection.IsComponentSelected("nothing"));
    EXPECT_FALSE(selection.IsComponentDeselected("nothing"));
    EXPECT_TRUE(selection.IsComponentListed("loaders"));
    EXPECT_EQ(selection.GetComponentIndex("boot"), 10);
    EXPECT_EQ(selection.GetComponentIndex("G"), -1);
}

// The steps run in order, each starting from the ticks the previous one left. A heading whose
// group is partly ticked ticks the whole group, and one whose group is all ticked unticks it.
// Double-clicking a component row, an empty group or no row changes nothing. Row 8 ticks rows 9
// and 10. After every step the model's Ticked flags match the list.
TEST_F(CompSelectTest, DoubleClickOnAHeadingTicksOrUnticksItsGroup)
{
    List().item(4)->setCheckState(Qt::Checked);  // A
    List().item(6)->setCheckState(Qt::Checked);  // C
    struct TStep {
        const char* what;
        int row;
        std::vector<bool> ticks;
    };
    const std::vector<TStep> steps{
        {"G partly ticked: all ticked", 3, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
        {"a component: nothing", 5, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
        {"a heading with no components: nothing", 0, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
        {"no selection: nothing", -1, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
        {"the last group", 8, {0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1}},
        {"G all ticked: all unticked", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        DoubleClick(step.row);
        EXPECT_EQ(Ticks(), step.ticks);
        std::vector<bool> model;
        for (const TItem& item : dialog_.Selection().Items()) {
            model.push_back(item.Ticked);
        }
        EXPECT_EQ(model, step.ticks);
    }
}

TEST_F(CompSelectTest, SelectAllAndDeselectAllLeaveHeadingsAlone)
{
    dialog_.findChild<QPushButton*>("BtnSelectAll")->click();
    // Component rows 2, 4 to 7, 9 and 10 become ticked, and heading rows 0, 1, 3 and 8 stay
    // unticked.
    EXPECT_EQ(Ticks(), (std::vector<bool>{0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1}));
    EXPECT_TRUE(dialog_.Selection().IsComponentSelected("X"));
    EXPECT_FALSE(dialog_.Selection().IsComponentSelected("G"));
    dialog_.findChild<QPushButton*>("BtnDeselectAll")->click();
    EXPECT_EQ(Ticks(), std::vector<bool>(11, false));
    EXPECT_TRUE(dialog_.Selection().IsComponentDeselected("X"));
}

TEST_F(CompSelectTest, CloseStaysCentredAndTheDialogNoSmallerThanDrawn)
{
    // The minimum size is the size the dialog was drawn at.
    const QSize design = dialog_.minimumSize();
    dialog_.show();
    // An odd extra width of 101 checks that the close button's centre still matches half the
    // width.
    dialog_.resize(design.width() + 101, design.height() + 40);
    QApplication::processEvents();
    const auto* close = dialog_.findChild<QPushButton*>("BtnClose");
    EXPECT_EQ(close->geometry().center().x(), dialog_.width() / 2);
    EXPECT_EQ(close->geometry().bottom() < dialog_.height(), true);
    dialog_.resize(10, 10);
    QApplication::processEvents();
    // A resize below the minimum is clamped back to the drawn size.
    EXPECT_EQ(dialog_.size(), design);
}

TEST(AboutBoxTest, VersionIsComposedAndAnEmptyCompanyHidesTheCopyright)
{
    EnsureTestApplication();
    // The high and low bytes of the first argument become "major.minor", with the minor part
    // padded to two digits: 0x0C22 gives 12.34. The other two numbers follow, padded to at least
    // two digits: 7 becomes 07, and 300 stays 300.
    EXPECT_EQ(ComposeVersion(0x0105, 19, 7), "1.05.19.07");
    EXPECT_EQ(ComposeVersion(0x0C22, 100, 300), "12.34.100.300");

    // The 19 given here becomes the third part of the version shown, and the ID version 7 the
    // fourth.
    TAboutBox box(nullptr, 19);
    box.SetCompanyName("");
    box.SetProductName("Demo Board Updater");
    box.SetVersion(0x0105);
    box.SetIDVersion(7);
    EXPECT_EQ(box.findChild<QLabel*>("LblVersionValue")->text(), "1.05.19.07");
    EXPECT_EQ(box.findChild<QLabel*>("LblTitle")->text(), "Demo Board Updater");
    EXPECT_EQ(box.windowTitle(), "About Demo Board Updater");
    const char* copyright[] = {"LblCopyright", "Lbl2PointsCopyright", "LblCopyrightValue"};
    for (const char* name : copyright) {
        EXPECT_TRUE(box.findChild<QLabel*>(name)->isHidden()) << name;
    }
    box.SetCompanyName("Demo Electronics");
    for (const char* name : copyright) {
        EXPECT_FALSE(box.findChild<QLabel*>(name)->isHidden()) << name;
    }
    EXPECT_EQ(box.findChild<QLabel*>("LblCopyrightValue")->text(), "Demo Electronics");
    EXPECT_EQ(TAboutBox::ProgramMajorVersion(), UPDATER_PROGRAM_MAJOR_VERSION);
}

}  // namespace
