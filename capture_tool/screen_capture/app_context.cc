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

void ApplicationContext::fillCursorTables() {
  cursorShapes_ = {{1, Qt::ArrowCursor},       {2, Qt::SizeAllCursor},      {3, Qt::SizeVerCursor},
                   {4, Qt::SizeHorCursor},     {5, Qt::SizeFDiagCursor},    {6, Qt::SizeBDiagCursor},
                   {7, Qt::IBeamCursor},       {8, Qt::CrossCursor},        {9, Qt::ClosedHandCursor},
                   {10, Qt::CrossCursor},      {11, Qt::PointingHandCursor}, {12, Qt::CrossCursor},
                   {13, Qt::CrossCursor},      {14, Qt::CrossCursor}};
  modeCursors_ = {{1, 10}, {2, 14}, {3, 12}, {4, 13}, {5, 7}, {6, 8}, {7, 1}, {8, 1}};
}

void ApplicationContext::clearCursorTables() {
  cursorShapes_.clear();
  modeCursors_.clear();
}

void ApplicationContext::setCursorById(int id) {
  auto it = cursorShapes_.find(id);
  if (it != cursorShapes_.end() && surface_) surface_->setCursor(*it);
}

void ApplicationContext::setCursorForEditMode() {
  auto it = modeCursors_.find(editMode_);
  if (it != modeCursors_.end()) setCursorById(*it);
}

void ApplicationContext::setCursorForHandle(int handle) {
  static const int kHandleCursors[8] = {5, 3, 6, 4, 5, 3, 6, 4};
  if (handle >= 0 && handle < 8) setCursorById(kHandleCursors[handle]);
}
