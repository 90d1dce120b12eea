#include "tools/updater-station/StationWindow.h"

#include "tools/updater-station/Bay.h"
#include "tools/updater-station/BayCard.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <iostream>

namespace {

using namespace std::chrono_literals;

// Often enough that a bar moves smoothly and the updater never waits long for START or Quit.
constexpr auto TickInterval = 25ms;
constexpr int CardWidthInCharacters = 46;

// What a finished run of --rounds leaves on standard output for the script that drives the
// station: the bay, the run, the result and the device, then the cause on a line of its own.
std::string RunLine(const TBayView& view, int run)
{
    std::string line = view.Name + " run " + std::to_string(run) + ": " + view.ResultText;
    if (!view.DeviceId.empty()) {
        line += " (device " + view.DeviceId + ")";
    }
    if (!view.Cause.empty()) {
        line += "\n  " + view.Cause;
    }
    return line;
}

}  // namespace

TStationWindow::TStationWindow(TStationSettings settings, int rounds, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)), rounds_(rounds), runs_(settings_.Bays.size(), 0),
      startAll_(new QPushButton(tr("Start all"))), stopAll_(new QPushButton(tr("Stop all"))), counters_(new QLabel),
      scroll_(new QScrollArea), grid_(new QWidget), gridLayout_(new QGridLayout)
{
    auto* gridColumn = new QVBoxLayout(grid_);
    gridColumn->addLayout(gridLayout_);
    gridColumn->addStretch();
    setWindowTitle(tr("Updater station"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* bar = new QHBoxLayout;
    bar->addWidget(startAll_);
    bar->addWidget(stopAll_);
    bar->addStretch();
    bar->addWidget(counters_);
    layout->addLayout(bar);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(grid_);
    scroll_->viewport()->installEventFilter(this);
    layout->addWidget(scroll_);
    setCentralWidget(central);
    IgnoreEnter(startAll_);
    IgnoreEnter(stopAll_);
    connect(startAll_, &QPushButton::clicked, this, &TStationWindow::StartAll);
    connect(stopAll_, &QPushButton::clicked, this, &TStationWindow::StopAll);

    const TBay::TShared shared{settings_, indexes_, privateFolder_.path().toStdString()};
    for (std::size_t i = 0; i < settings_.Bays.size(); ++i) {
        auto* bay = new TBay(settings_.Bays[i], static_cast<int>(i) + 1, shared, this);
        auto* card = new TBayCard(grid_);
        card->setMinimumWidth(card->fontMetrics().averageCharWidth() * CardWidthInCharacters);
        IgnoreEnter(card->StartButton());
        IgnoreEnter(card->StopButton());
        connect(card->StartButton(), &QPushButton::clicked, bay, &TBay::Start);
        connect(card->StopButton(), &QPushButton::clicked, bay, &TBay::Stop);
        connect(bay, &TBay::RunFinished, this, [this, i](int code) { OnRunFinished(i, code); });
        bays_.push_back(bay);
        cards_.push_back(card);
    }
    ArrangeCards();
    Refresh(true);
    connect(&tick_, &QTimer::timeout, this, &TStationWindow::Tick);
    tick_.start(TickInterval);
    resize(InitialSize());
}

// Up to four columns and two rows of cards, within the screen.
QSize TStationWindow::InitialSize() const
{
    const int count = static_cast<int>(cards_.size());
    const int columns = std::min(count, 4);
    const int rows = std::min((count + columns - 1) / columns, 2);
    const QSize card = cards_.front()->sizeHint().expandedTo(cards_.front()->minimumSize());
    const int spacing = gridLayout_->spacing();
    QSize size(columns * (card.width() + spacing) + scroll_->verticalScrollBar()->sizeHint().width(),
               rows * (card.height() + spacing) + startAll_->sizeHint().height());
    size += QSize(80, 80);  // the window's, the scroll area's and the grid's margins
    if (const QScreen* screen = this->screen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    return size;
}

TStationWindow::~TStationWindow() = default;

void TStationWindow::StartAll()
{
    for (TBay* bay : bays_) {
        bay->Start();
    }
    Refresh(true);
}

void TStationWindow::StopAll()
{
    for (TBay* bay : bays_) {
        bay->Stop();
    }
    Refresh(true);
}

void TStationWindow::Tick()
{
    for (TBay* bay : bays_) {
        bay->Step();
    }
    Refresh(false);
    if (closing_ && !AnyRunning()) {
        closing_ = false;
        close();
    }
}

// The counters and the buttons of every card follow their bays' views; the elapsed time of a
// running bay changes on every tick.
void TStationWindow::Refresh(bool all)
{
    for (std::size_t i = 0; i < bays_.size(); ++i) {
        TBay& bay = *bays_[i];
        if (bay.TakeChanged() || bay.Running() || all) {
            cards_[i]->Show(bay.View(), bay.ElapsedSeconds());
        }
    }
    counters_->setText(tr("Completed: %1    Failed: %2").arg(completed_).arg(failed_));
    const bool anyWaiting = std::any_of(bays_.begin(), bays_.end(),
                                        [](const TBay* bay) { return bay->View().Waiting; });
    stopAll_->setEnabled(AnyRunning() || anyWaiting);
    startAll_->setEnabled(!closing_);
}

void TStationWindow::OnRunFinished(std::size_t bay, int code)
{
    completed_ += code == ccCompleted ? 1 : 0;
    failed_ += code != ccCompleted && code != ccStopped ? 1 : 0;
    allCompleted_ = allCompleted_ && code == ccCompleted;
    if (rounds_ <= 0) {
        return;
    }
    std::cout << RunLine(bays_[bay]->View(), runs_[bay] + 1) << std::endl;
    // A bay stopped by hand has ended its rounds.
    runs_[bay] = code == ccStopped ? rounds_ : runs_[bay] + 1;
    if (runs_[bay] < rounds_) {
        QTimer::singleShot(0, bays_[bay], &TBay::Start);
    } else if (std::all_of(runs_.begin(), runs_.end(), [this](int runs) { return runs >= rounds_; })) {
        emit Ended(allCompleted_ ? 0 : 1);
    }
}

bool TStationWindow::AnyRunning() const
{
    return std::any_of(bays_.begin(), bays_.end(), [](const TBay* bay) { return bay->Running(); });
}

void TStationWindow::IgnoreEnter(QPushButton* button)
{
    button->setAutoDefault(false);
    button->installEventFilter(this);
}

// Enter and Return start or stop nothing: a bar-code scanner ends its text with one.
bool TStationWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The columns follow the room the scroll area really has, known once it was laid out.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        ArrangeCards();
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TStationWindow::ArrangeCards()
{
    const int cardWidth = cards_.front()->minimumWidth() + gridLayout_->horizontalSpacing();
    const int available = scroll_->viewport()->width() - gridLayout_->contentsMargins().left()
        - gridLayout_->contentsMargins().right() - grid_->layout()->contentsMargins().left()
        - grid_->layout()->contentsMargins().right();
    const int columns = std::max(1, std::min(static_cast<int>(cards_.size()), available / std::max(cardWidth, 1)));
    if (columns == columns_) {
        return;
    }
    columns_ = columns;
    for (TBayCard* card : cards_) {
        gridLayout_->removeWidget(card);
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        gridLayout_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
}

// A close during runs stops them first: the updaters end their runs and quit, and the window
// closes on the tick after the last one ended (the sessions' own time limits bound the wait).
void TStationWindow::closeEvent(QCloseEvent* event)
{
    if (AnyRunning()) {
        StopAll();
        closing_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
