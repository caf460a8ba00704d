#include "orlix_call_process/source/ui/control/yeffect.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

YEffect::YEffect(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _tickTimer = new QTimer(this);
  _tickTimer->setTimerType(Qt::PreciseTimer);
  connect(_tickTimer, &QTimer::timeout, this, [this] { animate(); });
  _tickTimer->start(static_cast<int>(_tickInterval));
  _restartTimer = new QTimer(this);
  connect(_restartTimer, &QTimer::timeout, this, [this] { restartAnimation(); });
  _restartTimer->start(4000);
}

bool YEffect::restartPending() const { return _restartTimer && _restartTimer->isActive(); }

void YEffect::setRadius(int radius) {
  setFixedSize(2 * radius, 2 * radius);
  _radius = radius;
}

void YEffect::attachTo(QWidget* target) {
  _target = target;
  if (parentWidget()) parentWidget()->installEventFilter(this);
  if (!target) return;
  target->installEventFilter(this);
  if (target->isVisible()) {
    show();
    _shown = true;
    place();
  }
}

void YEffect::detach() {
  if (_target) _target->removeEventFilter(this);
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  close();
}

void YEffect::place() {
  if (!_target) return;
  const QPoint topLeft = _target->mapTo(_target->window(), QPoint(0, 0));
  move(topLeft.x() + _target->width() / 2 - _radius, topLeft.y() + _target->height() / 2 - _radius);
}

bool YEffect::eventFilter(QObject* watched, QEvent* event) {
  if (_target && watched == _target) {
    if (event->type() == QEvent::Move) place();
    if (event->type() == QEvent::Show && !_shown) {
      show();
      _shown = true;
      place();
    }
  } else if (watched == parentWidget()) {
    const auto type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) place();
  }
  return false;
}

void YEffect::animate() {
  _progress += _step;
  repaint();
}

void YEffect::restartAnimation() { _progress = 0; }

YEffectExpandRing::YEffectExpandRing(QWidget* parent) : YEffect(parent) { _color = QColor(0, 0, 0, 80); }

bool YEffectExpandRing::disc(int i, double* radius, int* alpha) const {
  const float p = _progress - i / 3.0f;
  if (p < 0 || p > 1) return false;
  *radius = 0.6 * _radius * p + 0.4 * _radius;
  *alpha = static_cast<int>(100 - 100 * p);
  return true;
}

void YEffectExpandRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(_pen);
  for (int i = 0; i < 3; ++i) {
    double r;
    int alpha;
    if (!disc(i, &r, &alpha)) continue;
    QColor fill = _color;
    fill.setAlpha(alpha);
    QBrush brush = _brush;
    brush.setColor(fill);
    painter.setBrush(brush);
    painter.drawEllipse(QPointF(_radius, _radius), r, r);
  }
}

YEffectRunRing::YEffectRunRing(QWidget* parent) : YEffect(parent) { _color = QColor(0, 0, 0, 80); }

void YEffectRunRing::start(int durationMs) {
  _progress = 0;
  // A non-positive duration shows the full ring at once.
  _step = durationMs > 0 ? _tickInterval / static_cast<float>(durationMs) : 1.0f;
  if (_restartTimer) _restartTimer->start(std::max(durationMs, 0));
}

void YEffectRunRing::restartAnimation() {
  if (_restartTimer) _restartTimer->stop();
}

void YEffectRunRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = _ringWidth;
  const QRectF ring(w / 2, w / 2, width() - w, height() - w);
  QPen pen(_color, w);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.drawArc(ring, 90 * 16, static_cast<int>(-std::min(_progress, 1.0f) * 360 * 16));
}
