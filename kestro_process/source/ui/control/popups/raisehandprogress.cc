/*
 * Counts a set duration down in timer ticks and paints what is left as an arc around a disc. A
 * start shows the full ring and arms one tick; each tick takes its share off the remaining time,
 * then either redraws and arms the next or hides the widget. A generation number ties the chain
 * together, so a tick armed before a stop or a restart finds a newer number and does nothing.
 */
#include "kestro_process/source/ui/control/popups/raisehandprogress.h"

#include <QPainter>
#include <QPaintEvent>

#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"

namespace kestro_native {

RaiseHandProgress::RaiseHandProgress(QWidget* parent, KitTimer* timer)
    : QWidget(parent), timer_(timer ? timer : KitTimer::system()) {
  hide();
}

void RaiseHandProgress::start() {
  stop();
  remaining_ = duration_;
  if (!icon_) {
    icon_ = new YSvgButton(this);
    icon_->setCursor(Qt::ArrowCursor);
    icon_->setButtonSize(size());
    icon_->setIconSize(8, 12);
    icon_->setIcon(":/icon/resources/svg/raisehand-no-padding.svg");  // the glyph fills its 8 x 12 box
    icon_->setBackgroundColor(Qt::transparent);
    icon_->move(0, 0);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Nothing to count down: stay hidden rather than divide by zero.
  if (duration_ <= 0) return;
  showStep();
}

void RaiseHandProgress::stop() {
  remaining_ = 0;
  hide();
  ++generation_;  // a pending tick does nothing
}

void RaiseHandProgress::setProgress(int value) {
  progress_ = duration_ > 0 ? float(value) / float(duration_) : 0.f;
  update();
}

void RaiseHandProgress::showStep() {
  setProgress(remaining_);
  show();
  armTick();
}

void RaiseHandProgress::armTick() {
  // Taking a new number also cancels a tick still pending, so calling onUpdateTime directly does
  // not leave two chains running.
  const unsigned generation = ++generation_;
  timer_->callAfter(tickMs_, this, [this, generation] {
    if (generation == generation_) onUpdateTime();
  });
}

void RaiseHandProgress::onUpdateTime() {
  ++ticks_;
  // A duration of 3 seconds starts at 3000 and reaches 0 on the twelfth tick, which hides the
  // widget.
  remaining_ = qMax(0, remaining_ - tickMs_);
  if (remaining_ != 0 && duration_ > 0) {
    showStep();
  } else {
    hide();
    ++generation_;
  }
}

void RaiseHandProgress::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 2));
  const QRect area = event->rect();
  const QRect r(1, 1, area.width() - 2, area.height() - 2);
  painter.setBrush(QColor(kAccentColor));
  {
    QPainter::RenderHints hints = painter.renderHints();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2));
    painter.restore();
    painter.setRenderHints(hints);
  }
  painter.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree: 1440 is twelve o'clock, and a progress of 0.5 spans
  // 2880, half the ring, counterclockwise.
  painter.drawArc(r, 1440, static_cast<int>(progress_ * 360 * 16));
}

}  // namespace kestro_native
