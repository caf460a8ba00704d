#include "kestro_process/source/ui/control/menu/ysettingwidget.h"

#include <QPainter>
#include <QPainterPath>

YSettingWidget::YSettingWidget(QWidget* parent) : QMenu(parent), parent_(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  // No WA_PaintOnScreen: on X11 it leaves the menu without a paint engine (a black window).
}

void YSettingWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath path;
  // Half a pixel in, so the 1 px outline lies fully inside the widget.
  path.addRoundedRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), kRadius, kRadius);
  painter.fillPath(path, Qt::white);
  painter.setPen(QPen(QBrush(QColor(kOutlineColor)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.drawPath(path);
}
