/*
 * Builds one bay's card as a grid of fixed-height labels, two progress bars and Start/Stop
 * buttons. Each Show call repaints all of it from a TBayView. Show keeps no state of its own: the
 * state text, the result colours and the button enabling all come from the view passed in.
 */
#include "tools/updater-station/BayCard.h"

#include "tools/updater-station/Bay.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

QLabel* Label(QWidget* parent, int lines = 1)
{
    auto* label = new QLabel(parent);
    // Long texts (a by-id device name, a status line) are cut, never widen the card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setWordWrap(lines > 1);
    // Example: with a line spacing of 16, no margin and two lines, the label is 16*2+0+4 = 36
    // pixels high.
    label->setFixedHeight(label->fontMetrics().lineSpacing() * lines + 2 * label->margin() + 4);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QString Text(const std::string& utf8)
{
    // The size is passed explicitly, so the whole string is converted, including any embedded zero
    // bytes.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The result's colours: green completed, red failed, grey stopped; nothing before a run.
QString ResultStyle(TBayState state)
{
    const char* background = state == TBayState::bsCompleted ? "#2e7d32"
        : state == TBayState::bsFailed                       ? "#c62828"
        : state == TBayState::bsStopped                      ? "#757575"
                                                             : nullptr;
    // An empty style sheet removes any colour that a previous result set.
    return background ? QString("QLabel { background: %1; color: white; padding: 2px; }").arg(background) : QString();
}

}  // namespace

TBayCard::TBayCard(QWidget* parent)
    : QFrame(parent), name_(Label(this)), state_(Label(this)), link_(Label(this)), deviceId_(Label(this)),
      status_(Label(this, 2)), elapsed_(Label(this)), result_(Label(this, 4)),
      start_(new QPushButton(tr("Start"), this)), stop_(new QPushButton(tr("Stop"), this))
{
    setFrameShape(QFrame::StyledPanel);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    state_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    result_->setMargin(2);
    // Four lines inside the margin and the coloured padding: the result and a cause with its path.
    result_->setFixedHeight(result_->fontMetrics().lineSpacing() * 4 + 12);
    auto* layout = new QGridLayout(this);
    layout->addWidget(name_, 0, 0);
    layout->addWidget(state_, 0, 1);
    layout->addWidget(link_, 1, 0, 1, 2);
    layout->addWidget(deviceId_, 2, 0);
    layout->addWidget(elapsed_, 2, 1);
    // Bar 0 is the transfer bar in row 3 and bar 1 the components bar in row 4, matching Bars in
    // the view.
    for (std::size_t bar = 0; bar < bars_.size(); ++bar) {
        bars_[bar] = new QProgressBar(this);
        bars_[bar]->setRange(0, 100);
        bars_[bar]->setFormat(bar == 0 ? tr("Transfer %p%") : tr("Components %p%"));
        layout->addWidget(bars_[bar], 3 + static_cast<int>(bar), 0, 1, 2);
    }
    layout->addWidget(status_, 5, 0, 1, 2);
    layout->addWidget(result_, 6, 0, 1, 2);
    layout->addWidget(start_, 7, 0);
    layout->addWidget(stop_, 7, 1);
    // The left column gets three parts of the spare width for every two of the right.
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
}

void TBayCard::Show(const TBayView& view, double elapsedSeconds)
{
    const bool running = view.State == TBayState::bsRunning;
    name_->setText(Text(view.Name));
    QString state = tr(BayStateText(view.State));
    if (running && view.Index >= 0) {
        // While running, the remote index is shown in the form of the updater's -r option.
        // Otherwise waiting replaces the plain state text.
        state = tr("Running (-r=%1)").arg(view.Index);
    } else if (view.Waiting) {
        state = tr("Waiting for a device");
    }
    state_->setText(state);
    link_->setText(Text(view.Link));
    link_->setToolTip(Text(view.Link));
    deviceId_->setText(view.DeviceId.empty() ? QString() : tr("ID %1").arg(Text(view.DeviceId)));
    // An idle bay has had no run, so no time is shown.
    elapsed_->setText(view.State == TBayState::bsIdle ? QString() : QString::number(elapsedSeconds, 'f', 1) + " s");
    bars_[0]->setValue(view.Bars[0]);
    bars_[1]->setValue(view.Bars[1]);
    status_->setText(Text(view.Status));
    status_->setToolTip(Text(view.Status));
    QString result = Text(view.ResultText);
    if (!view.Cause.empty()) {
        result += "\n" + Text(view.Cause);
    }
    result_->setText(result);
    result_->setToolTip(result);
    // There is no colour while running, so the last run's colour does not linger.
    result_->setStyleSheet(running ? QString() : ResultStyle(view.State));
    start_->setEnabled(!running);
    // Stop stays usable while waiting, so a program-on-connect bay can be disarmed.
    stop_->setEnabled(running || view.Waiting);
}
