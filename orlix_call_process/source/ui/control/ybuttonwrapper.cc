#include "orlix_call_process/source/ui/control/ybuttonwrapper.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "orlix_call_process/source/ui/control/ybutton.h"

using rora_call::YButton;

YButtonWrapper::YButtonWrapper(QWidget* parent) : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
  setObjectName("item");
  setMinimumSize(80, 40);
  setMaximumSize(80, 40);
  _layout = new QHBoxLayout(this);
  _layout->setSpacing(0);
  _layout->setMargin(0);
  _layout->setContentsMargins(0, 0, 0, 0);
}

void YButtonWrapper::setButton(YButton* button) {
  if (_button || !button) return;
  _button = button;
  _layout->addWidget(button, 0);
  connect(button, &YButton::changeEnableState, this, [this](bool enabled) {
    setEnabled(enabled);
    if (_label) _label->setButtonEnabled(enabled);
  });
}

void YButtonWrapper::setLabel(YButton* label) {
  if (_label || !label) return;
  _label = label;
  _layout->addWidget(label, 1);
  connect(label, &YButton::hoverIn, this, [this] {
    if (!isEnabled()) return;
    _hovered = false;
    update();
  });
  connect(label, &YButton::hoverOut, this, [this] {
    if (!isEnabled()) return;
    _hovered = true;
    update();
  });
}

QColor YButtonWrapper::fillColor() const {
  return isEnabled() && _hovered ? QColor(100, 100, 100) : QColor(255, 255, 255, 20);
}

QColor YButtonWrapper::outlineColor() const {
  return isEnabled() ? QColor(255, 255, 255, 50) : QColor(255, 255, 255, 20);
}

void YButtonWrapper::mousePressEvent(QMouseEvent* event) {
  if (_button) {
    _button->click();
    event->ignore();
  }
}

void YButtonWrapper::enterEvent(QEvent* event) {
  if (isEnabled()) {
    _hovered = true;
    update();
  }
  QFrame::enterEvent(event);
}

void YButtonWrapper::leaveEvent(QEvent* event) {
  _hovered = false;
  update();
  QFrame::leaveEvent(event);
}

void YButtonWrapper::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 19, 19, Qt::AbsoluteSize);
    painter.fillPath(path, fillColor());
    painter.setPen(QPen(outlineColor(), 1.5));
    painter.drawPath(path);
  }
  QFrame::paintEvent(event);
}
