#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
const char kHandleStyle[] = "background: rgba(0,0,0,20%); border-radius: 4; border: 0px;";
const char kHandlePressedStyle[] = "background: rgba(0,0,0,30%); border-radius: 4";
const char kHandleReleasedStyle[] = "background: rgba(0,0,0,20%); border-radius: 4";
const char kBarHoverStyle[] = "background: rgba(0,0,0,10%); border-radius: 4; border: 0px;";
const char kBarStyle[] = "background-color: transparent;";
}  // namespace

VerticalScrollbar::VerticalScrollbar(QWidget* parent, QScrollBar* source) : QFrame(parent) {
  _handle = new QFrame(this);
  _handle->setStyleSheet(kHandleStyle);
  _handle->resize(_barWidth, _handleHeight);
  _handle->installEventFilter(this);
  if (source) {
    connect(source, &QScrollBar::valueChanged, this, &VerticalScrollbar::setValue);
    connect(source, &QScrollBar::rangeChanged, this, &VerticalScrollbar::setRange);
    connect(this, &VerticalScrollbar::valueChanged, source, &QScrollBar::setValue);
  }
  hide();
}

void VerticalScrollbar::setBarWidth(int width) {
  _barWidth = width;
  resize(width, _trackHeight);
  _handle->resize(width, _handleHeight);
  updateGeometry();
}

void VerticalScrollbar::setMinimumHandle(int height) {
  _minHandleHeight = height;
  if (_handleHeight < height) {
    _handleHeight = height;
    _handle->resize(_barWidth, _handleHeight);
    updateGeometry();
  }
}

void VerticalScrollbar::setRightMargin(int margin) {
  _rightMargin = margin;
  updateGeometry();
}

void VerticalScrollbar::setBarEnabled(bool enabled) {
  if (enabled) {
    _disabled = false;
    setStyleSheet(kBarStyle);
  } else {
    _disabled = true;
    hide();
  }
  updateGeometry();
}

void VerticalScrollbar::setContentRange(int top, int bottom) {
  _contentTop = std::max(0, top);
  _contentBottom = bottom;
  updateGeometry();
}

void VerticalScrollbar::updateGeometry() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const int bottom = _contentBottom < 0 ? parent->height() : std::min(_contentBottom, parent->height());
  _trackHeight = std::max(0, bottom - _contentTop);
  setGeometry(parent->width() - _rightMargin - _barWidth, _contentTop, _barWidth, _trackHeight);
  setValue(_value);
}

void VerticalScrollbar::setRange(int min, int max) {
  _min = min;
  _max = max;
  int height = _handleHeight;
  if (min != max) height = _trackHeight - (max - min);
  if (height != _handleHeight) {
    _handleHeight = std::max(height, _minHandleHeight);
    resize(_barWidth, _trackHeight);
    _handle->resize(_barWidth, _handleHeight);
  }
  updateGeometry();
}

void VerticalScrollbar::setValue(int value) {
  _value = std::clamp(value, _min, std::max(_min, _max));
  if (_min == _max) {
    hide();
    return;
  }
  _handle->move(0, _value * (_trackHeight - _handleHeight) / (_max - _min));
  if (!_disabled) {
    show();
    raise();
    update();
    if (parentWidget()) parentWidget()->update();
  }
}

bool VerticalScrollbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _handle) return QFrame::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        _handle->setStyleSheet(kHandlePressedStyle);
        _pressY = mouse->y();
        emit onMousePress();
      }
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->buttons() & Qt::LeftButton) {
        const int room = _trackHeight - _handleHeight;
        const int y = std::clamp(_handle->y() + (mouse->y() - _pressY), 0, std::max(0, room));
        emit valueChanged(room > 0 ? y * (_max - _min) / room : 0);
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        _handle->setStyleSheet(kHandleReleasedStyle);
        emit onMouseRelease();
      }
      return true;
    }
    default:
      return false;
  }
}

void VerticalScrollbar::mousePressEvent(QMouseEvent* event) {
  const int step = _trackHeight;
  const int wanted = event->y() > _handle->y() ? _value + step : _value - step;
  emit valueChanged(std::clamp(wanted, _min, std::max(_min, _max)));
  QFrame::mousePressEvent(event);
}

void VerticalScrollbar::enterEvent(QEvent* event) {
  setStyleSheet(kBarHoverStyle);
  QFrame::enterEvent(event);
}

void VerticalScrollbar::leaveEvent(QEvent* event) {
  setStyleSheet(kBarStyle);
  QFrame::leaveEvent(event);
}
