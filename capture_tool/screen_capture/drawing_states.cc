/*
 * Turns mouse drags into drawings on the working image. A move updates the gesture's geometry and
 * asks the surface for a repaint; the paint restores the image from the working pixmap and puts
 * the preview on top. The left release adds an action to ActionsModel, brings the working image up
 * to date and switches to EditModeState. That switch deletes the running state, so it comes last
 * in its path. Shapes and blur stay previews until release, while the free-hand stroke goes into
 * the working image at once and keeps a backup for taking it back.
 */
#include "capture_tool/screen_capture/drawing_states.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/capture_image.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/selection_states.h"
#include "capture_tool/screen_capture/y_actions.h"
#include "capture_tool/shapes/shapes.h"

// QRect's right and bottom are inclusive: bounds of 100 x 100 at the origin with margin 2 allow 2
// to 97. Each edge moves alone, so a rectangle wholly to the right, 120 to 150, gets right 97 but
// keeps left 120 and ends up with a negative width.
void clampRectInto(QRect& r, const QRect& bounds, int margin) {
  if (r.right() > bounds.right() - margin) r.setRight(bounds.right() - margin);
  if (r.left() < bounds.left() + margin) r.setLeft(bounds.left() + margin);
  if (r.bottom() > bounds.bottom() - margin) r.setBottom(bounds.bottom() - margin);
  if (r.top() < bounds.top() + margin) r.setTop(bounds.top() + margin);
}

// The result is one pixel narrower and lower than QRect::united: spans 0 to 9 and 5 to 14 give
// left 0 and width 14, which ends at 13. A caller that needs the last column and row has to widen
// it.
QRect unionRect(const QRect& a, const QRect& b) {
  const int left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
  return QRect(left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top);
}

// The start corner stays fixed and the square grows towards the pointer. With a 40 x 30 `r`, start
// (100,100) and pointer (60,130), the side is 30 and the top left (70,100). A drag to the lower
// right matches no branch and keeps `s` as top left.
QRect squareRect(const QRect& r, const QPoint& c, const QPoint& s) {
  const int side = std::min(r.width(), r.height());
  QPoint topLeft = s;
  if (c.x() <= s.x() && c.y() <= s.y())
    topLeft = QPoint(s.x() - side, s.y() - side);
  else if (c.x() < s.x() && c.y() > s.y())
    topLeft = QPoint(s.x() - side, s.y());
  else if (c.x() > s.x() && c.y() <= s.y())
    topLeft = QPoint(s.x(), s.y() - side);
  return QRect(topLeft, QSize(side, side));
}

namespace {

double pointDistanceD(const QPoint& a, const QPoint& b) { return std::hypot(double(a.x() - b.x()), double(a.y() - b.y())); }

// The dirty area of the working image at its place, on a new surface painter.
std::unique_ptr<QPainter> repaintDirty(ApplicationContext* context, QPaintEvent* event) {
  std::unique_ptr<QPainter> painter(context->newSurfacePainter());
  // Source and target are the same rectangle because image and surface share coordinates; this
  // also wipes the previous preview. The painter is null without a surface.
  if (painter) painter->drawPixmap(event->rect(), context->desktopPixmap(), event->rect());
  return painter;
}

// The first paint of a gesture shows the whole view; later ones start from the dirty area (null when painted).
std::unique_ptr<QPainter> gesturePaint(ApplicationContext* context, QPaintEvent* event, bool& firstPaint) {
  // Null tells the caller to draw nothing more: paintSelectionView has already painted, so the
  // preview appears from the second paint on.
  if (!firstPaint) return repaintDirty(context, event);
  context->paintSelectionView();
  firstPaint = false;
  return nullptr;
}

}  // namespace

// --- Shapes

ShapeSelectingState::ShapeSelectingState(const QPoint& start)
    : start_(start), current_(start), rect_(0, 0, 0, 0), color_(context_->color()), penWidth_(context_->penWidth()) {
  qDebug() << "ShapeSelectingState::ShapeSelectingState";
  context_->hideToolBars();
}

// Uses the colour and width stored at the start of the drag, so preview and committed shape match.
QPen ShapeSelectingState::shapePen() const {
  return QPen(QBrush(color_, Qt::SolidPattern), double(penWidth_), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QRect ShapeSelectingState::shapeRect() const {
  return context_->isShiftPressed() ? squareRect(rect_, current_, start_) : rect_;
}

// Repaints the selection's whole interior rather than the new rectangle, because the earlier
// preview has to be erased too.
void ShapeSelectingState::updateRect() {
  const QRect selection = context_->selection();
  rect_ = QRect(start_, current_).normalized();
  clampRectInto(rect_, selection, 2);
  context_->updateSurface(selection.adjusted(2, 2, -2, -2));
}

void ShapeSelectingState::onMouseMove(QMouseEvent* event) {
  current_ = event->pos();
  updateRect();
}

void ShapeSelectingState::onPaint(QPaintEvent* event) {
  std::unique_ptr<QPainter> painter = gesturePaint(context_, event, firstPaint_);
  if (!painter) return;
  painter->setPen(shapePen());
  painter->setRenderHint(QPainter::Antialiasing);
  drawShape(painter.get());
  drawSelectionFrame(painter.get(), context_->selection());
}

void ShapeSelectingState::onMouseRelease(QMouseEvent* event) {
  // Must be read before `current_` takes the release point, or a plain click could no longer be
  // told from a drag.
  const bool moved = current_ != start_;
  current_ = event->pos();
  if (event->button() != Qt::LeftButton) return;
  // A click without a move draws at the click, not at the origin.
  if (!moved) updateRect();
  std::unique_ptr<YAction> action(createAction(shapePen()));
  // Indexed by edit mode: arrow (2), ellipse (3), rectangle (4) and line (7) have an id, and a 0
  // logs nothing. Mode 4 logs 1090522.
  static const int kIds[8] = {0, 0, 1090521, 1090523, 1090522, 0, 0, 1090524};
  const int mode = context_->editMode();
  if (mode >= 0 && mode < 8 && kIds[mode]) ActionReporter::instance()->logActionById(kIds[mode]);
  YAction* committed = action.release();
  ActionsModel::instance().addAction(committed);
  // The new shape lies on top of everything drawn so far, so painting it alone is enough and no
  // rebuild is needed.
  if (QPixmap* image = context_->workingPixmap(); !image->isNull()) {
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    committed->draw(&painter);
  }
  context_->updateSurface();
  context_->setState(new EditModeState(), false);  // deletes this state
}

RectSelectingState::RectSelectingState(const QPoint& start) : ShapeSelectingState(start) { log("RectSelectingState", " "); }

void RectSelectingState::drawShape(QPainter* painter) { painter->drawRect(shapeRect()); }

YAction* RectSelectingState::createAction(const QPen& pen) { return new ActShape(new YRect(shapeRect()), pen); }

EllipseSelectingState::EllipseSelectingState(const QPoint& start) : ShapeSelectingState(start) {}

void EllipseSelectingState::drawShape(QPainter* painter) { YEllipse(shapeRect()).draw(painter, 1.0f); }

YAction* EllipseSelectingState::createAction(const QPen& pen) { return new ActShape(new YEllipse(shapeRect()), pen); }

ArrowSelectingState::ArrowSelectingState(const QPoint& start) : ShapeSelectingState(start) {}

// Built from the two end points, not from `rect_`, so neither the clamping nor a held Shift
// changes the arrow.
void ArrowSelectingState::drawShape(QPainter* painter) { YArrow(start_, current_).draw(painter, 1.0f); }

YAction* ArrowSelectingState::createAction(const QPen& pen) { return new ActShape(new YArrow(start_, current_), pen); }

LineSelectingState::LineSelectingState(const QPoint& start) : ShapeSelectingState(start) {}

void LineSelectingState::drawShape(QPainter* painter) { painter->drawLine(start_, current_); }

YAction* LineSelectingState::createAction(const QPen& pen) { return new ActShape(new YSegment(start_, current_), pen); }

// --- Free-hand stroke

HandDrawOnProgressState::HandDrawOnProgressState(const QPoint& start)
    : points_{start}, backup_(context_->desktopPixmap().copy()), lastSample_(now()), pathEnd_(start) {
  context_->hideToolBars();
  context_->setCursorById(8);
}

void HandDrawOnProgressState::onMouseMove(QMouseEvent* event) {
  const QPoint m = event->pos();
  // Tested before the time limit below, so a move too early to be sampled still counts. Once
  // cleared it stays cleared, even if the pointer returns to the start.
  if (pointDistanceD(m, points_.first()) > 8.0) click_ = false;
  const qint64 t = now();
  // Keeps samples at least 10 ms apart: of moves 6 and 12 ms after the start, the first is dropped
  // and the second kept.
  if (t - lastSample_ < 10) return;
  lastSample_ = t;
  const QPoint q = points_.last();
  points_.append(m);
  QPixmap* image = context_->workingPixmap();
  // The start is already in the list, so drawing begins with the second sampled move.
  if (points_.size() >= 3 && !image->isNull()) {
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(context_->pen());
    QPainterPath path(pathEnd_);
    strokeSegment(path, q, m, pathEnd_);
    painter.drawPath(path);
  }
  // Half the pen width, the stroke's reach on either side of its path: widths 2, 4 and 8 give 1, 2
  // and 4.
  const int hw = std::max(1, context_->penWidth() / 2);
  const QRect inner = context_->selection().adjusted(hw, hw, -hw, -hw);
  const int n = points_.size();
  const bool inside = n >= 3 && std::all_of(points_.end() - 3, points_.end(), [&](const QPoint& p) {
                        return rectContains(inner, p);
                      });
  if (inside) context_->updateSurface(QRect(points_[n - 3], points_[n - 1]).normalized().adjusted(-hw, -hw, hw, hw));
}

void HandDrawOnProgressState::onPaint(QPaintEvent* event) {
  if (points_.size() == 1) {
    context_->paintSelectionView();
    return;
  }
  if (std::unique_ptr<QPainter> painter = repaintDirty(context_, event))
    drawSelectionFrame(painter.get(), context_->selection());
}

void HandDrawOnProgressState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The pointer never went more than 8 pixels from the start: the backup removes whatever was
  // drawn meanwhile, and no action is recorded.
  if (click_) {
    context_->setDesktopPixmap(backup_);
    context_->setState(new EditModeState(), true);  // deletes this state
    return;
  }
  ActionsModel& model = ActionsModel::instance();
  const QPen pen = context_->pen();
  ActionReporter::instance()->logActionById(1090541);
  // Added before the Shift handling, since isArrowGesture gets no points and has to work from the
  // model.
  model.addAction(new ActHandDrawing(points_, pen));
  bool repaint = false;
  if (context_->isShiftPressed()) {
    std::unique_ptr<YShape> figure(recognizeShape(points_));
    if (figure) {
      // The backup predates the stroke, so drawing the figure on it and making it the working
      // image removes the free-hand line from view.
      if (!backup_.isNull()) {
        QPainter painter(&backup_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        figure->draw(&painter, 1.0f);
      }
      context_->setDesktopPixmap(backup_);
      model.addAction(new ActAutoShape(*figure, pen));
      repaint = true;
    } else {
      YAction* stroke = nullptr;
      YAction* segment = nullptr;
      if (model.isArrowGesture(stroke, segment)) {
        delete stroke;
        delete segment;
        model.convertToArrow();
        model.rebuildDesktopPixmap();
        repaint = true;
      }
    }
  }
  if (repaint) context_->updateSurface();
  context_->setState(new EditModeState(), false);  // deletes this state
}

// --- Blur

BlurAreaSelectingState::BlurAreaSelectingState(const QPoint& start) : start_(start), rect_(0, 0, 0, 0) {
  context_->hideToolBars();
}

void BlurAreaSelectingState::onMouseMove(QMouseEvent* event) {
  QRect r = QRect(start_, event->pos()).normalized();
  clampRectInto(r, context_->selection(), 2);
  // Covers the old rectangle as well, so that it gets erased. On the first move `rect_` is still 0
  // x 0 at the origin, and joining it would stretch the dirty area to the surface's top left
  // corner.
  const QRect dirty = rect_.width() != 0 || rect_.height() != 0 ? unionRect(r, rect_) : r;
  rect_ = r;
  context_->updateSurface(dirty.adjusted(-2, -2, 2, 2));
}

void BlurAreaSelectingState::onPaint(QPaintEvent* event) {
  std::unique_ptr<QPainter> painter = gesturePaint(context_, event, firstPaint_);
  if (!painter) return;
  QPen pen(QColor("#08175d"));
  pen.setStyle(Qt::DashLine);
  pen.setCosmetic(true);
  painter->setPen(pen);
  painter->setBrush(QColor(255, 255, 255, 170));
  painter->drawRect(rect_);
}

void BlurAreaSelectingState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  qDebug() << "BlurAreaSelectingState::onMouseRelease : at pos " << event->pos();
  // Measured from start to release: an offset of (5,6), about 7.8 pixels, adds no blur, while
  // (0,8) does.
  if (pointDistanceD(start_, event->pos()) >= 8.0) {
    ActionsModel::instance().addAction(new ActBlur(rect_));
    ActionsModel::instance().rebuildDesktopPixmap();
    ActionReporter::instance()->logActionById(1090543);
  }
  context_->setState(new EditModeState(), false);  // deletes this state
}
