#include "capture_tool/screen_capture/app_context.h"

#include <QPainter>

#include <cstdlib>

ApplicationContext* ApplicationContext::instance() {
  static ApplicationContext* context = new ApplicationContext();
  return context;
}

int ApplicationContext::sizeLevelForTextSize(int pointSize) {
  int best = 0;
  for (int level = 1; level < 3; ++level)
    if (std::abs(kTextSizes[level] - pointSize) < std::abs(kTextSizes[best] - pointSize)) best = level;
  return best;
}

void ApplicationContext::setFunctionButtonEnabled(int index, bool enabled) {
  if (index >= 0 && index < 6) functionButtonEnabled_[index] = enabled;
}

QList<int> ApplicationContext::enabledFunctionButtons() const {
  QList<int> out;
  for (int i = 0; i < 6; ++i)
    if (functionButtonEnabled_[i]) out << i;
  return out;
}

void ApplicationContext::setSizeLevel(int level) {
  if (level >= 0 && level < 3) sizeLevel_ = level;
}

QPen ApplicationContext::pen() const {
  return QPen(QBrush(color_, Qt::SolidPattern), penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
}

QPixmap ApplicationContext::resultPixmap() const {
  const QRect area = selection_.normalized();
  QPixmap result(area.size());
  if (result.isNull()) return result;
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawPixmap(result.rect(), desktopPixmap_, area);
  return result;
}
