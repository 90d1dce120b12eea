/*
 * Shows a TComponentSelection as a list of heading rows and tickable component rows laid out to
 * follow the dialog's size. BuildComponentList adds one row per selection item, so row numbers and
 * item indices match. A user's tick reaches the selection through itemChanged. Select all,
 * deselect all and double-click change the selection first. ShowTicks then copies its state into
 * the list with signals blocked, so the copy is not fed back as user changes.
 */
#include "app/FormCompSelect.h"

#include "app/AnsiText.h"
#include "app/DesignScale.h"

#include <QSignalBlocker>

namespace {

constexpr int DesignFontPixels = 11;
constexpr int Margin = 8;
constexpr int ButtonHeight = 28;
constexpr int ButtonWidth = 96;

}  // namespace

TCompSelect::TCompSelect(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Component selection");
    // The scale is kept because PlaceControls uses it again on every resize.
    scale_ = DesignScale(*this, DesignFontPixels);
    const QSize design(Scaled(DesignClientWidth, scale_), Scaled(DesignClientHeight, scale_));
    setMinimumSize(design);
    resize(design);
    BtnClose.setDefault(true);
    NameControls({{&Grp, "Grp"},
                  {&LstComponents, "LstComponents"},
                  {&BtnSelectAll, "BtnSelectAll"},
                  {&BtnDeselectAll, "BtnDeselectAll"},
                  {&BtnClose, "BtnClose"}});
    connect(&BtnSelectAll, &QPushButton::clicked, this, &TCompSelect::BtnSelectAllClick);
    connect(&BtnDeselectAll, &QPushButton::clicked, this, &TCompSelect::BtnDeselectAllClick);
    connect(&BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(&LstComponents, &QListWidget::itemDoubleClicked, this, &TCompSelect::LstComponentsDblClick);
    connect(&LstComponents, &QListWidget::itemChanged, this, &TCompSelect::LstComponentsItemChanged);
    PlaceControls();
}

// The group box follows every side of the dialog, its buttons its bottom left corner; Close
// stays centred under it.
void TCompSelect::PlaceControls()
{
    const int margin = Scaled(Margin, scale_);
    const int buttonHeight = Scaled(ButtonHeight, scale_);
    const int buttonWidth = Scaled(ButtonWidth, scale_);
    const int top = Scaled(20, scale_);
    // With margin 8, buttons 28 high and a 400 by 300 dialog, the group is 384 by 252 at (8, 4)
    // and ends at 256; Close sits at top 264.
    Grp.setGeometry(margin, margin / 2, width() - 2 * margin, height() - buttonHeight - 2 * margin - margin / 2);
    // Button tops are relative to the group, one margin above its bottom: 252 - 28 - 8 = 216,
    // which leaves the list 216 - 20 - 8 = 188 high.
    const int buttonsTop = Grp.height() - buttonHeight - margin;
    LstComponents.setGeometry(margin, top, Grp.width() - 2 * margin, buttonsTop - top - margin);
    BtnSelectAll.setGeometry(margin, buttonsTop, buttonWidth, buttonHeight);
    BtnDeselectAll.setGeometry(2 * margin + buttonWidth, buttonsTop, buttonWidth, buttonHeight);
    BtnClose.setGeometry(width() / 2 - buttonWidth / 2, height() - buttonHeight - margin, buttonWidth, buttonHeight);
}

void TCompSelect::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    PlaceControls();
}

void TCompSelect::BuildComponentList(const TIniDocument& revisions)
{
    selection_.Build(revisions);
    // While the rows are rebuilt, no itemChanged reaches the selection.
    const QSignalBlocker blocker(LstComponents);
    LstComponents.clear();
    for (const TComponentSelection::TItem& entry : selection_.Items()) {
        auto item = std::make_unique<QListWidgetItem>(FromAnsi(entry.Name));
        if (entry.Heading) {
            // Headings carry no user-checkable flag, so they never show a tick box and are never
            // ticked by a click.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setBackground(Qt::black);
            item->setForeground(Qt::white);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // Every component row starts unticked whatever the selection holds.
            item->setCheckState(Qt::Unchecked);
        }
        LstComponents.addItem(item.release());  // the list owns its items
    }
}

void TCompSelect::ShowTicks()
{
    const QSignalBlocker blocker(LstComponents);
    const auto items = selection_.Items();
    // Both bounds are checked, so only the rows common to the list and the selection are updated.
    for (int row = 0; row < LstComponents.count() && row < static_cast<int>(items.size()); ++row) {
        const auto& entry = items[static_cast<std::size_t>(row)];
        if (!entry.Heading) {
            LstComponents.item(row)->setCheckState(entry.Ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void TCompSelect::BtnSelectAllClick()
{
    selection_.TickAll(true);
    ShowTicks();
}

void TCompSelect::BtnDeselectAllClick()
{
    selection_.TickAll(false);
    ShowTicks();
}

void TCompSelect::LstComponentsDblClick()
{
    const int row = LstComponents.currentRow();
    if (row < 0) {
        return;
    }
    // The row index is passed as the item index, since rows were built one per item.
    selection_.ToggleGroup(static_cast<std::size_t>(row));
    ShowTicks();
}

void TCompSelect::LstComponentsItemChanged(QListWidgetItem* item)
{
    const int row = LstComponents.row(item);
    if (row >= 0) {
        // Only the row and its new state are passed; heading rows cannot get here from a click
        // because they have no tick box.
        selection_.SetTicked(static_cast<std::size_t>(row), item->checkState() == Qt::Checked);
    }
}
