/*
 * Animates a label from a timer in one of two modes, chosen by whether a picture is set.
 * setRunning() picks the step and starts the timer, animate() advances _angle, and paintEvent()
 * reads it as degrees for a picture or as the filled fraction for the ring.
 */
#include "orlix_call_process/source/ui/control/yrotatelabel.h"

#include <QPainter>
#include <QTimer>

YRotateLabel::YRotateLabel(QWidget* parent) : QLabel(parent) {
  _timer = new QTimer(this);
  connect(_timer, &QTimer::timeout, this, &YRotateLabel::animate);
}

bool YRotateLabel::running() const { return _timer && _timer->isActive(); }

// Set the picture before calling this, since it decides the step. For a ring lasting 2000 ms, the
// 40 ms tick gives a step of 0.02, so it is full after 50 ticks.
void YRotateLabel::setRunning(bool run, int durationMs) {
  _step = 15;
  if (_timer) {
    const bool hasPicture = !pixmap(Qt::ReturnByValue).isNull();
    if (run && hasPicture) {
      _timer->setTimerType(Qt::CoarseTimer);
      _timer->start(static_cast<int>(_tickInterval));
    } else if (run) {
      // A non-positive duration fills the ring at once instead of dividing by zero.
      _step = durationMs > 0 ? _tickInterval / static_cast<float>(durationMs) : 1.0f;
      _timer->setTimerType(Qt::PreciseTimer);
      _timer->start(static_cast<int>(_tickInterval));
    } else {
      _timer->stop();
    }
  }
  _angle = 0;
}

void YRotateLabel::animate() {
  _angle = (_angle > 360 ? 0 : _angle) + _step;
  repaint();
}

void YRotateLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap picture = pixmap(Qt::ReturnByValue);
  if (!picture.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre makes the picture turn about its middle.
    painter.translate(width() * 0.5, height() * 0.5);
    painter.rotate(_angle);
    painter.drawPixmap(static_cast<int>(-width() * 0.5), static_cast<int>(-height() * 0.5), picture);
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect ring = rect().adjusted(5, 5, -5, -5);
  QPen pen(QColor(255, 255, 255, 50), 3.0);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.drawEllipse(ring);
  pen.setColor(Qt::white);
  painter.setPen(pen);
  // The fraction goes on growing past 1 while the timer runs, so it is capped to keep the ring
  // full.
  const float filled = std::min(_angle, 1.0f);
  // Qt counts arc angles in sixteenths of a degree. The arc starts at twelve o'clock and the
  // negative span runs clockwise; half full is -2880.
  painter.drawArc(ring, 90 * 16, static_cast<int>(-filled * 360 * 16));
}
