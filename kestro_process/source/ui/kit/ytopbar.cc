/*
 * Builds the bar's widgets, connects them to the window and runs the meeting clock. A click on the
 * view button just emits a signal; setGridView() has to be called afterwards to change the button
 * and the state that decides the next click's signal. The clock is a chain of one-shot callbacks
 * tied to the generation set by startTimer(), so a restart, a stop or the destructor ends the
 * older chain.
 */
#include "kestro_process/source/ui/kit/ytopbar.h"

#include <algorithm>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace kestro_native {

namespace {
constexpr int kInfoTipId = 94;
constexpr int kToGridTipId = 30;
constexpr int kToSpeakerTipId = 31;

// Lets the bar work under a window that lacks some of the slots, where a string-based connect
// would fail with a run-time warning. Inherited slots are found too; a null object has none. The
// signature must be in Qt's normalized form, without extra spaces.
bool hasSlot(QObject* o, const char* signature) {
  return o && o->metaObject()->indexOfSlot(signature) >= 0;
}
}  // namespace

YTopbar::YTopbar(QWidget* window_, KitTimer* timer)
    : QWidget(window_), window(window_), timer_(timer ? timer : KitTimer::system()) {
  mainLayout = new QHBoxLayout(this);
  mainLayout->setContentsMargins(5, 5, 5, 5);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);
  mainLayout->addLayout(grid, 0);

  infoButton = new YSvgButton(this);
  infoButton->setButtonSize(24, 24);
  infoButton->setIconSize(16, 16);
  infoButton->setIcon(":/icon/resources/svg/info.svg");
  infoButton->setHoverBackgroundColor(QColor("#474747"));
  infoButton->setBackgroundColor(Qt::transparent);
  infoButton->setToolTipId(kInfoTipId);

  roomLabel = new YTextLabel(this);
  roomLabel->setElideEnabled(true);
  roomLabel->setStyleSheet(
      QStringLiteral("QLabel {color: #7f8c99; font-size: 14px; font-weight:600; font-family: %1;}").arg(kUiFontFamily));
  roomLabel->setMinimumHeight(25);

  lockIcon = new YSvgButton(this);
  lockIcon->setButtonSize(14, 24);
  lockIcon->setIconSize(14, 14);
  lockIcon->setIcon(":/icon/resources/svg/lock.svg");
  lockIcon->setBackgroundColor(Qt::transparent);
  lockIcon->setCursor(Qt::ArrowCursor);
  lockIcon->hide();

  auto* title = new QHBoxLayout();
  title->setContentsMargins(0, 0, 0, 0);
  title->setAlignment(Qt::AlignLeft);
  title->addWidget(roomLabel, 0, Qt::AlignTop);
  title->addWidget(lockIcon);

  timerLabel = new QLabel(this);
  timerLabel->setStyleSheet(
      QStringLiteral("QLabel {color: #15a85f; font-size: 14px; font-weight:600; font-family: %1;}").arg(kUiFontFamily));
  timerLabel->setText("00:00:00");
  timerLabel->setMinimumHeight(25);

  grid->addWidget(infoButton, 0, 0);
  grid->addLayout(title, 0, 1, Qt::AlignLeft);
  grid->addWidget(timerLabel, 1, 1, Qt::AlignBottom);

  viewButton = new YSvgButton(this);
  viewButton->setButtonSize(36, 36);
  viewButton->setIconSize(30, 30);
  viewButton->setIcon(":/icon/resources/svg/conference.svg");
  viewButton->setActiveIcon(":/icon/resources/svg/grid.svg");
  viewButton->setHoverBackgroundColor(QColor("#474747"));
  viewButton->setBackgroundColor(Qt::transparent);
  mainLayout->addWidget(viewButton, 0, Qt::AlignRight | Qt::AlignTop);

  // The window's slots, when it has them.
  if (hasSlot(window, "showInfoMeeting()"))
    connect(infoButton, SIGNAL(mouseClicked()), window, SLOT(showInfoMeeting()));
  if (hasSlot(window, "changeToGridView()")) connect(this, SIGNAL(changeToGridView()), window, SLOT(changeToGridView()));
  if (hasSlot(window, "changeToSpeakerView()"))
    connect(this, SIGNAL(changeToSpeakerView()), window, SLOT(changeToSpeakerView()));
  connect(viewButton, &ClickableWidget::mouseClicked, this, [this] {
    if (gridView) {
      emit changeToSpeakerView();
    } else {
      emit changeToGridView();
    }
  });
  // Gives the button the icon state and tooltip that match the initial gridView value.
  setGridView(false);
}

YTopbar::~YTopbar() { ++timerGeneration; }

void YTopbar::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.fillRect(e->rect(), QColor(34, 34, 34));
}

void YTopbar::applyRoomWidth() {
  // Keeps 100 px of the bar for the other parts. In a 600 px bar a name needing 705 px gets 500
  // px, one needing 125 px keeps 125 px. A bar under 100 px gives 0, since a widget cannot have a
  // negative width.
  roomLabel->setFixedWidth(qMax(0, qMin(width() - 100, roomTextWidth)));
  roomLabel->refresh();
}

void YTopbar::setRoomName(const QString& name) {
  roomLabel->setText(name);
  // Kept in a member so that resizeEvent() can fit the label again without measuring the name.
  roomTextWidth = roomLabel->fontMetrics().horizontalAdvance(name) + 5;
  applyRoomWidth();
}

void YTopbar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  applyRoomWidth();
}

void YTopbar::setLocked(bool locked) { lockIcon->setVisible(locked); }

void YTopbar::setGridView(bool grid) {
  // The tooltip names the view a click leads to, not the one on screen.
  if (grid) {
    viewButton->setInactive();
    viewButton->setToolTipId(kToSpeakerTipId);
  } else {
    viewButton->setActive();
    viewButton->setToolTipId(kToGridTipId);
  }
  gridView = grid;
}

void YTopbar::setViewSwitchVisible(bool visible) { viewButton->setVisible(visible); }

QString YTopbar::clockText(int seconds) {
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again. -1 becomes 86399, shown as 23:59:59, and 90061 becomes 3661, shown as 01:01:01.
  const int s = ((seconds % 86400) + 86400) % 86400;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void YTopbar::startTimer(int seconds) {
  // Connects once per bar: a second connection would run stopTimer() twice for one signal.
  if (!timerCreated) {
    timerCreated = true;
    SignalSender* hub = SignalSender::instance();
    if (hub->metaObject()->indexOfSignal("actionEndMeeting()") >= 0)
      connect(hub, SIGNAL(actionEndMeeting()), this, SLOT(stopTimer()));
  }
  // The given seconds are an offset for a meeting already running: after startTimer(65) the first
  // tick, one second later, shows 00:01:06. Until that tick the label keeps its earlier text.
  startSeconds = seconds;
  const unsigned g = ++timerGeneration;
  startMs = timer_->nowMs();
  timer_->callAfter(1000, this, [this, g] { tick(g); });
}

void YTopbar::tick(unsigned generation) {
  if (generation != timerGeneration) return;
  // The clock counts from the start time, so a late or skipped tick (a blocked GUI thread) does not
  // hold it back; the next tick is due at the next whole second from the start.
  const int64_t now = timer_->nowMs();
  const int64_t passed = std::max<int64_t>(0, now - startMs) / 1000;
  // The sum is 64 bits wide, and taking the remainder before the cast keeps it within int.
  timerLabel->setText(clockText(static_cast<int>((startSeconds + passed) % 86400)));
  // With a start at 10000 and a tick running at 13400, 3 seconds have passed and the next tick is
  // due at 14000, so the delay is 600 ms.
  const int64_t nextTickMs = startMs + (passed + 1) * 1000;
  timer_->callAfter(static_cast<int>(nextTickMs - now), this, [this, generation] { tick(generation); });
}

void YTopbar::stopTimer() {
  // The pending tick now finds another generation and returns without scheduling a new one, so it
  // cannot overwrite the zeros below.
  ++timerGeneration;
  timerLabel->setText("00:00:00");
}

}  // namespace kestro_native
