/*
 * Draws a button with a shrinking countdown ring and a menu row that holds either a caption or a
 * checkbox. Raising the hand fills the ring and starts a chain of single timer calls, each step
 * lowering the time left and booking the next. A shared generation number makes calls from an
 * earlier chain do nothing.
 */
#include "kestro_process/source/ui/kit/yraisehand.h"

#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/yconfirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace kestro_native {

namespace {

QString labelStyle(const char* colour) {
  return QStringLiteral("QLabel {color: %1; font-size: 14px; font-family: %2;}").arg(colour, kUiFontFamily);
}

// The checkbox draws its box with icons; only its caption takes the row's colour.
QString checkboxCaptionStyle(const char* colour) {
  return QStringLiteral("QLabel {font-size: 14px; color: %1; font-family: %2}").arg(colour, kUiFontFamily);
}

}  // namespace

// Without a timer of its own the button uses the system one; a given timer is not owned and must
// outlive the button's use of it.
YRaiseHandButton::YRaiseHandButton(QWidget* parent, KitTimer* timer)
    : YSvgButton(parent), timer_(timer ? timer : KitTimer::system()) {}

YRaiseHandButton::~YRaiseHandButton() { ++generation; }

void YRaiseHandButton::startRaised() {
  raised = true;
  // Starting again while raised goes back to the full time; the pending call is outdated by the
  // new generation.
  remainingMs = totalMs;
  setActive();
  startCountdown();
}

void YRaiseHandButton::stopRaised() {
  raised = false;
  setInactive();
  ++generation;
}

void YRaiseHandButton::startCountdown() {
  // The cast avoids integer division, which would give 0 right after the first tick: 19750 / 20000
  // has to be 0.9875.
  progress = static_cast<float>(remainingMs) / totalMs;
  update();
  const unsigned g = ++generation;
  timer_->callAfter(tickMs, this, [this, g] {
    // Stopping or restarting changes the number, so a call already booked cannot shorten the new
    // countdown.
    if (g == generation) onUpdateTime();
  });
}

void YRaiseHandButton::onUpdateTime() {
  // Steps of 250 ms from 20000 ms take 80 ticks, and the last one reaches 0 and ends the raised
  // state.
  remainingMs = qMax(0, remainingMs - tickMs);
  if (remainingMs > 0) {
    startCountdown();
    return;
  }
  raised = false;
  setInactive();
  ++generation;
}

void YRaiseHandButton::paintEvent(QPaintEvent* e) {
  if (!raised) {
    YSvgButton::paintEvent(e);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 2));
  const int w = width() - 20;
  const int h = height() - 20;
  // Angles are in sixteenths of a degree: 1440 is 90 degrees, the top of the circle. Positive
  // spans run counter-clockwise, so a progress of 0.5 draws 2880, the left half.
  painter.drawArc(QRect((width() - w - 1) / 2, (height() - h - 1) / 2, w, h), 1440,
                  static_cast<int>(progress * 360 * 16));
}

YItemContextMenu::YItemContextMenu(bool hasCheckbox_, int kind, QWidget* parent)
    : ClickableWidget(parent), checkboxKind(kind), hasCheckbox(hasCheckbox_) {
  setFixedHeight(30);
  rowLayout = new QHBoxLayout(this);
  rowLayout->setContentsMargins(24, 0, 24, 0);
  rowLayout->setSpacing(0);
  rowLayout->setAlignment(Qt::AlignLeft);
  if (hasCheckbox) {
    checkbox = new YCheckbox(checkboxKind, this);
    connect(checkbox, &YCheckbox::changeValue, this, &YItemContextMenu::checkBoxStateChange);
    rowLayout->addWidget(checkbox);
  } else {
    label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(labelStyle(kTextColor));
    rowLayout->addWidget(label);
  }
}

void YItemContextMenu::setText(const QString& t) {
  text = t;
  // Just one of the two widgets exists, depending on the constructor flag, hence the null checks
  // here and below.
  if (label) label->setText(t);
  if (checkbox) checkbox->setText(t);
}

void YItemContextMenu::setDisabledLook() {
  disabledLook = true;
  if (label) label->setStyleSheet(labelStyle("#c3c3c3"));
  if (checkbox) {
    checkbox->setEnabled(false);
    checkbox->caption()->setStyleSheet(checkboxCaptionStyle("#c3c3c3"));
  }
  update();
}

void YItemContextMenu::setEnabledLook() {
  disabledLook = false;
  if (label) label->setStyleSheet(labelStyle(kTextColor));
  if (checkbox) {
    checkbox->setEnabled(true);
    checkbox->caption()->setStyleSheet(checkboxCaptionStyle(kTextColor));
  }
  update();
}

void YItemContextMenu::clearHover() {
  hoverState = 1;
  repaint();
}

void YItemContextMenu::setChecked(bool checked) {
  if (!checkbox) return;
  if (checked) {
    checkbox->check();
  } else {
    checkbox->uncheck();
  }
}

void YItemContextMenu::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  // The condition groups as (disabledLook || hoverState != 0), so only an enabled row in state 0
  // is highlighted; clearHover sets 1 to remove it.
  painter.fillRect(e->rect(), disabledLook || hoverState != 0 ? QColor(Qt::transparent) : QColor("#f0f1f4"));
}

}  // namespace kestro_native
