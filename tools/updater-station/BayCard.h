#pragma once

#include <QFrame>

#include <array>

class QLabel;
class QProgressBar;
class QPushButton;
struct TBayView;

// One bay on the station's window: what runs there, how far it is, how the last run ended,
// and its own Start and Stop.
class TBayCard : public QFrame {
    Q_OBJECT
public:
    explicit TBayCard(QWidget* parent = nullptr);

    void Show(const TBayView& view, double elapsedSeconds);

    [[nodiscard]] QPushButton* StartButton() const { return start_; }
    [[nodiscard]] QPushButton* StopButton() const { return stop_; }
    [[nodiscard]] QLabel* ResultLabel() const { return result_; }

private:
    QLabel* name_;
    QLabel* state_;
    QLabel* link_;
    QLabel* deviceId_;
    std::array<QProgressBar*, 2> bars_{};
    QLabel* status_;
    QLabel* elapsed_;
    QLabel* result_;
    QPushButton* start_;
    QPushButton* stop_;
};
