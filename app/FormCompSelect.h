#pragma once

#include "sequencer/ComponentSelection.h"

#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

class TIniDocument;

// "Component selection": the product's components under their group headings, for the operator
// to tick the ones a Manual run programs. The sequencer asks Selection() during the run.
class TCompSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 249;
    static constexpr int DesignClientHeight = 227;

    explicit TCompSelect(QWidget* parent = nullptr);

    // Once, at the main window's first show.
    void BuildComponentList(const TIniDocument& revisions);
    [[nodiscard]] TComponentSelection& Selection() { return selection_; }
    [[nodiscard]] const TComponentSelection& Selection() const { return selection_; }

    void BtnSelectAllClick();
    void BtnDeselectAllClick();
    // On the selected item: a heading ticks its whole group, or unticks it when all were ticked.
    void LstComponentsDblClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceControls();
    void ShowTicks();
    void LstComponentsItemChanged(QListWidgetItem* item);

    QGroupBox Grp{"Select components to program", this};
    QListWidget LstComponents{&Grp};
    QPushButton BtnSelectAll{"Select all", &Grp};
    QPushButton BtnDeselectAll{"&Deselect all", &Grp};
    QPushButton BtnClose{"&Close", this};
    TComponentSelection selection_;
    double scale_ = 1.0;
};
