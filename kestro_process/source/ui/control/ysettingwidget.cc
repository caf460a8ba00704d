/*
 * The constructor turns off the native frame, shadow and background, so that paintEvent alone
 * decides what the popup looks like.
 */
#include "kestro_process/source/ui/control/ysettingwidget.h"

#include <QPainter>
#include <QPainterPath>

YSettingWidget::YSettingWidget(QWidget* parent) : QMenu(parent), parentWidget_(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_NoSystemBackground);
  // Without this the area outside the 6-pixel corners would show as opaque squares around the
  // frame.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_PaintOnScreen);
}

void YSettingWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, width(), height()), 6, 6);
  painter.setPen(QPen(QBrush(QColor("#e1e4ea")), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.fillPath(path, Qt::white);
  painter.drawPath(path);
}
