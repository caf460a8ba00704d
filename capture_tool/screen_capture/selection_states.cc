#include "capture_tool/screen_capture/selection_states.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <memory>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_context.h"

int hitFrameHandle(const QPoint& p, const QRect& r) {
  const int midX = (r.left() + r.right()) / 2, midY = (r.top() + r.bottom()) / 2;
  const QPoint points[8] = {{r.left(), r.top()},     {midX, r.top()},        {r.right(), r.top()},
                            {r.right(), midY},        {r.right(), r.bottom()}, {midX, r.bottom()},
                            {r.left(), r.bottom()},   {r.left(), midY}};
  int best = 8;
  double bestDistance = 8.0;
  for (int h = 0; h < 8; ++h) {
    const double d = std::hypot(double(p.x() - points[h].x()), double(p.y() - points[h].y()));
    if (d <= bestDistance && (best == 8 || d < bestDistance)) {
      best = h;
      bestDistance = d;
    }
  }
  return best;
}

ApplicationState* stateForMode(int mode) { return mode >= 1 && mode <= 7 ? new EditModeState() : nullptr; }

namespace {

void toIdle(ApplicationContext* context, bool repaint) {
  if (ApplicationState* next = stateForMode(context->editMode())) context->setState(next, repaint);
}

void paintBand(ApplicationContext* context, const QRect& rect, Magnifier& magnifier) {
  std::unique_ptr<QPainter> painter(context->newSurfacePainter());
  if (!painter) return;
  paintSelectionView(painter.get(), &context->desktopPixmap(), &context->dimmedDesktopPixmap(), &rect);
  magnifier.draw(painter.get(), &context->desktopPixmap(), rect);
}

}  // namespace

SelectAreaModeState::SelectAreaModeState() { log("SelectAreaModeState", "Constructor"); }

void SelectAreaModeState::onPaint(QPaintEvent*) {
  std::unique_ptr<QPainter> painter(context_->newSurfacePainter());
  if (painter) painter->drawPixmap(0, 0, context_->dimmedDesktopPixmap());
}

void SelectAreaModeState::onMousePress(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) context_->setState(new SelectingAreaState(event->pos()), false);
}

void SelectAreaModeState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return;
  log("onMouseRelease", "Quit app using right-click", true);
  context_->quitApp();
}

void SelectAreaModeState::onDoubleClick(QMouseEvent*) {
  log("onDoubleClick", "Quit app using double-click", true);
  context_->quitApp();
}

SelectingAreaState::SelectingAreaState(const QPoint& start) : start_(start) { context_->hideToolBars(); }

void SelectingAreaState::onPaint(QPaintEvent*) { paintBand(context_, rect_, magnifier_); }

void SelectingAreaState::onMouseMove(QMouseEvent* event) {
  rect_ = QRect(start_, event->pos()).normalized();
  magnifier_.setPosition(event->pos().x(), event->pos().y());
  context_->updateSurface();
}

void SelectingAreaState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QRect r = QRect(start_, event->pos()).normalized();
  if (r.width() > 4 && r.height() > 4) context_->setSelection(r);
  if (context_->hasSelection())
    toIdle(context_, true);
  else
    context_->setState(new SelectAreaModeState(), false);
}

AreaResizingState::AreaResizingState(const QPoint& press, int handle)
    : press_(press), rect_(context_->selection()), handle_(handle) {
  qDebug() << "AreaResizingState::AreaResizingState";
  context_->hideToolBars();
}

void AreaResizingState::onPaint(QPaintEvent*) { paintBand(context_, rect_, magnifier_); }

void AreaResizingState::onMouseMove(QMouseEvent* event) {
  // Edges per handle: left, top, right, bottom.
  static const bool kEdges[8][4] = {{true, true, false, false}, {false, true, false, false},
                                    {false, true, true, false}, {false, false, true, false},
                                    {false, false, true, true}, {false, false, false, true},
                                    {true, false, false, true}, {true, false, false, false}};
  if (handle_ < 0 || handle_ > 7) return;
  const bool* e = kEdges[handle_];
  const QRect s = context_->selection();
  const int x = event->pos().x(), y = event->pos().y();
  if ((e[1] && y >= s.bottom() - 6) || (e[3] && y <= s.top() + 6) || (e[0] && x >= s.right() - 6) ||
      (e[2] && x <= s.left() + 6))
    return;
  QRect r = s;
  if (e[0]) r.setLeft(x);
  if (e[1]) r.setTop(y);
  if (e[2]) r.setRight(x);
  if (e[3]) r.setBottom(y);
  rect_ = r;
  magnifier_.setPosition(x, y);
  context_->updateSurface();
}

void AreaResizingState::onMousePress(QMouseEvent*) {
  qDebug() << "AreaResizingState::onMousePress - SHOULD NOT HAPPENS !!!!!";
}

void AreaResizingState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  context_->setSelection(rect_);
  context_->updateSurface();
  toIdle(context_, false);
}

EditModeState::EditModeState() : model_(&ActionsModel::instance()) {
  log("EditModeState", "");
  context_->showToolBars();
  selection_ = context_->selection();
}

QString EditModeState::stateName() const { return "EditModeState - " + editModeName(context_->editMode()); }

void EditModeState::onPaint(QPaintEvent*) { context_->paintSelectionView(); }

void EditModeState::onMouseMove(QMouseEvent* event) {
  lastPos_ = event->pos();
  const int handle = hitFrameHandle(lastPos_, selection_);
  if (handle != 8) {
    context_->setCursorForHandle(handle);
    return;
  }
  if (!selection_.contains(lastPos_)) {
    context_->setCursorById(1);
    return;
  }
  const int index = model_->indexAt(lastPos_);
  if (index >= 0 && model_->isTextAt(index)) {
    context_->setCursorById(11);
  } else if (index >= 0 && context_->isShiftPressed()) {
    context_->setCursorById(9);
  } else {
    context_->setCursorForEditMode();
  }
}

void EditModeState::onMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->pos();
  const int handle = hitFrameHandle(p, selection_);
  if (handle != 8) {
    context_->setState(new AreaResizingState(p, handle), false);
  } else if (context_->selection().contains(p)) {
    context_->beginDrawing(p);
  } else {
    context_->setState(new SelectingAreaState(p), false);
  }
}

void EditModeState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::RightButton || context_->selection().contains(event->pos())) return;
  log("onMouseRelease", "Quit app using right-click", true);
  context_->quitApp();
}

void EditModeState::onDoubleClick(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || context_->selection().contains(event->pos())) return;
  log("onDoubleClick", "Quit using double click", true);
  context_->quitApp();
}

void EditModeState::onKeyPress(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  if (mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
    static const struct {
      int key, level;
    } kLevels[] = {{Qt::Key_A, 1}, {Qt::Key_D, 2}, {Qt::Key_R, 6}};
    for (const auto& l : kLevels) {
      if (event->key() != l.key) continue;
      setPermanentLogLevel(l.level);
      return;
    }
  }
  if (mods == Qt::AltModifier) {
    static const struct {
      int key, mode;
    } kModes[] = {{Qt::Key_B, 1}, {Qt::Key_A, 2}, {Qt::Key_C, 3}, {Qt::Key_R, 4},
                  {Qt::Key_T, 5}, {Qt::Key_D, 6}, {Qt::Key_L, 7}};
    for (const auto& m : kModes) {
      if (event->key() != m.key) continue;
      context_->setEditMode(m.mode);
      context_->setState(new EditModeState(), false);  // deletes this state
      return;
    }
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    context_->doneCapture();
    return;
  }
  ApplicationState::onKeyPress(event);
}
