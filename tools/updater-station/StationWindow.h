#pragma once

#include "tools/updater-station/IndexPool.h"
#include "tools/updater-station/StationFile.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class TBay;
class TBayCard;

// The station: one card per bay in a grid whose columns follow the window's width, Start all,
// Stop all, and the runs completed and failed since the station started. One timer steps
// every running bay and refreshes the cards.
class TStationWindow : public QMainWindow {
    Q_OBJECT
public:
    // `rounds` > 0: every bay runs that many times, then the station ends (see Ended).
    TStationWindow(TStationSettings settings, int rounds, QWidget* parent = nullptr);
    ~TStationWindow() override;

    void StartAll();
    void StopAll();

    [[nodiscard]] const std::vector<TBay*>& Bays() const { return bays_; }
    [[nodiscard]] const std::vector<TBayCard*>& Cards() const { return cards_; }
    [[nodiscard]] int CompletedRuns() const { return completed_; }
    [[nodiscard]] int FailedRuns() const { return failed_; }
    [[nodiscard]] QPushButton* StartAllButton() const { return startAll_; }
    [[nodiscard]] QPushButton* StopAllButton() const { return stopAll_; }

signals:
    // Every bay ran its rounds: 0 when every run completed, 1 otherwise.
    void Ended(int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Tick();
    void Refresh(bool all);
    void OnRunFinished(std::size_t bay, int code);
    void ArrangeCards();
    [[nodiscard]] QSize InitialSize() const;
    [[nodiscard]] bool AnyRunning() const;
    void IgnoreEnter(QPushButton* button);

    TStationSettings settings_;
    int rounds_;
    QTemporaryDir privateFolder_;
    TIndexPool indexes_;
    std::vector<TBay*> bays_;
    std::vector<TBayCard*> cards_;
    std::vector<int> runs_;  // per bay, in the rounds
    int completed_ = 0;
    int failed_ = 0;
    bool allCompleted_ = true;
    bool closing_ = false;
    int columns_ = 0;
    QTimer tick_;
    QPushButton* startAll_;
    QPushButton* stopAll_;
    QLabel* counters_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
};
