/*
 * Implements the editor's tools as state objects; the current one gets the mouse, key and paint
 * events. ChooseEditModeState is the idle state: a press there creates a gesture state, which
 * follows the mouse, on release passes an edit to the action log or a new centre to the context,
 * and then installs a fresh idle state. Crop and selection frames work in a similar way, but their
 * result goes to the context's selection rectangle. States keep the rectangle they painted in
 * view_, in zoomed pixels, and convert mouse positions with it, so it has to match what is on
 * screen.
 */
#include "capture_tool/image_editor/ie_states.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "capture_tool/common/logger.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_actions.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/image_editor/ie_windows.h"
#include "capture_tool/shapes/shapes.h"

namespace NS_ScrollCaptureApp {

namespace {
const QColor kFrameBlue(76, 154, 255);

QPen framePen(const QColor& color, int width, Qt::PenStyle style, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  return QPen(QBrush(color), width, style, cap, join);
}

QRect rectFromPoints(const QPoint& a, const QPoint& b) { return QRect(a, b).normalized(); }

// Moves the four edges independently. A rectangle wholly outside ends up with a negative size:
// with bounds from 0 to 99, one from 120 to 150 becomes 120 to 99, width -20. Callers that need a
// real area have to test for it.
QRect clipInto(QRect r, const QRect& bounds) {
  if (r.left() < bounds.left()) r.setLeft(bounds.left());
  if (r.top() < bounds.top()) r.setTop(bounds.top());
  if (r.right() > bounds.right()) r.setRight(bounds.right());
  if (r.bottom() > bounds.bottom()) r.setBottom(bounds.bottom());
  return r;
}

QPen drawingPen(const QColor& color, double width) {
  return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}
}  // namespace

// --- shared functions

QPoint rectCentre(const QRect& r) { return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2); }

// Finds the part of the zoomed picture that the canvas shows when the view centre is shifted by a
// drag of (dx, dy). The offset is subtracted, so a drag to the right reveals what lies on the
// left. The rectangle is cut at the picture's edges and then grown to fill the canvas again. outX
// and outY, both optional, receive the margins that centre a smaller picture.
QRect visibleRect(IEApplicationContext* context, int dx, int dy, int* outX, int* outY) {
  QPixmap* shown = context->displayedImage();
  const QSize D = shown ? shown->size() : QSize(0, 0);
  const QSize S = context->canvasSize().isValid() ? context->canvasSize() : QSize(0, 0);
  const QPoint c = context->viewCenter() - QPoint(dx, dy);
  int left = std::max(c.x() - S.width() / 2, 0);
  int top = std::max(c.y() - S.height() / 2, 0);
  int right = std::min(c.x() + S.width() / 2, D.width());
  int bottom = std::min(c.y() + S.height() / 2, D.height());
  int height = bottom - top + 1, width = right - left + 1;
  if (height < S.height()) {
    const int up = std::min(top, S.height() - height);
    if (up > 0) top -= up;
    height = bottom - top + 1;
    const int down = std::min(D.height() - height, S.height() - height);
    if (down > 0) bottom += down;
  }
  // Example: a 1000 pixel wide picture on an 800 pixel canvas with the centre at x 100 first gives
  // 0 to 500. The left edge has no room to move, so the right edge moves by 299 to 799.
  if (width < S.width()) {
    const int leftMove = std::min(left, S.width() - width);
    if (leftMove > 0) left -= leftMove;
    width = right - left + 1;
    const int rightMove = std::min(D.width() - width, S.width() - width);
    if (rightMove > 0) right += rightMove;
  }
  QRect r(QPoint(left, top), QPoint(right, bottom));
  // right and bottom can equal D.width() and D.height(), one past the last pixel. A 400 pixel wide
  // picture that fits whole measures 401 here and is cut to 400.
  if (r.height() > D.height()) r.setHeight(D.height());
  if (r.width() > D.width()) r.setWidth(D.width());
  if (outX) *outX = (S.width() - r.width()) / 2;
  if (outY) *outY = (S.height() - r.height()) / 2;
  return r;
}

// Returns the rectangle it painted, which callers store as view_ so that mouse positions map to
// what is on screen. Source and target have the same size, because the displayed copy is already
// zoomed.
QRect paintCanvas(QPainter& painter, IEApplicationContext* context, int dx, int dy) {
  const QSize S = context->canvasSize();
  painter.fillRect(QRect(QPoint(0, 0), S), QColor(51, 51, 51));
  int x = 0, y = 0;
  const QRect r = visibleRect(context, dx, dy, &x, &y);
  if (QPixmap* shown = context->displayedImage()) {
    painter.drawPixmap(QRect(x, y, r.width(), r.height()), *shown, r);
  }
  return r;
}

// Codes run clockwise from the top left corner, 0 to 7, and 8 means no handle within 8 pixels. The
// nearest handle wins. A tie between corner and edge goes to the corner, which is tested first: on
// a frame from (0, 0) to (20, 20), the point (5, 0) is 5 away from both the corner and the top
// middle and gives 0.
int handleAt(int x, int y, const QRect& f) {
  const QPoint candidates[8] = {f.topLeft(),
                                f.topRight(),
                                f.bottomRight(),
                                f.bottomLeft(),
                                QPoint((f.left() + f.right()) / 2, f.top()),
                                QPoint(f.right(), (f.top() + f.bottom()) / 2),
                                QPoint((f.left() + f.right()) / 2, f.bottom()),
                                QPoint(f.left(), (f.top() + f.bottom()) / 2)};
  const int codes[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  int best = 8;
  float bestDistance = 0;
  for (int i = 0; i < 8; ++i) {
    const float d = distance(QPoint(x, y), candidates[i]);
    if (d <= 8.0f && (best == 8 || d < bestDistance)) {
      best = codes[i];
      bestDistance = d;
    }
  }
  return best;
}

namespace {
void drawHandles(QPainter* painter, const QRect& r, int width) {
  const QPoint points[8] = {{r.left(), r.top() + r.height() / 2}, r.topLeft(), {r.left() + r.width() / 2, r.top()},
                            r.topRight(), {r.right(), r.top() + r.height() / 2}, r.bottomRight(),
                            {r.left() + r.width() / 2, r.bottom()}, r.bottomLeft()};
  painter->setPen(framePen(kFrameBlue, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPoint& p : points) painter->drawPoint(p);
}
}  // namespace

void drawEditorSelectionFrame(QPainter* painter, const QRect& r) {
  const QPen saved = painter->pen();
  painter->setPen(framePen(kFrameBlue, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
  painter->drawRect(r);
  drawHandles(painter, r, 8);
  painter->setPen(saved);
}

void drawCropFrame(QPainter* painter, const QRect& r) {
  const QPen saved = painter->pen();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(framePen(kFrameBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->drawRect(r);
  drawHandles(painter, r, 16);
  painter->setPen(saved);
}

float distance(const QPoint& a, const QPoint& b) {
  const double dx = a.x() - b.x(), dy = a.y() - b.y();
  return float(std::sqrt(dx * dx + dy * dy));
}

bool isCropAction(IEAction* action, IEActCrop** crop) {
  auto* found = dynamic_cast<IEActCrop*>(action);
  if (crop) *crop = found;
  return found != nullptr;
}

// One notch of a common wheel reports 120, which becomes 15 here and triggers a step. Finer wheels
// add up: three events of 40 count 5 each. The sum is reset after a step, so a single event of 240
// also gives one step. The event counts as handled even when no step follows.
bool WheelZoom::handle(QWheelEvent* e) {
  accumulator_ += int(std::floor(e->angleDelta().y() * 0.125 + 0.5));
  if (accumulator_ > -15 && accumulator_ < 15) return true;
  const bool in = accumulator_ >= 15;
  accumulator_ = 0;
  IEApplicationContext* context = IEApplicationContext::instance();
  context->stepZoom(in ? 1 : 0);
  context->updateView();
  return true;
}

// --- IEApplicationState

IEApplicationState::IEApplicationState() : context_(IEApplicationContext::instance()) {}

QString IEApplicationState::className() const { return runtimeClassName(typeid(*this)); }

void IEApplicationState::log(const char* method, const QString& message) const {
  Logger::instance()->debug(className() + "::" + method + " | " + message);
}

// The first paint draws the full canvas, records view and returns false, so the caller draws no
// preview yet. Later paints restore the dirty part from the displayed copy with that recorded
// view, which wipes the former preview before the caller draws the new one.
bool IEApplicationState::paintPreviewBackground(QPainter& painter, const QRect& dirty, QRect& view,
                                                bool& firstPaint) {
  if (firstPaint) {
    view = paintCanvas(painter, context_);
    firstPaint = false;
    log("onPaint", "Draw first time");
    return false;
  }
  if (QPixmap* shown = context_->displayedImage()) {
    painter.fillRect(dirty, QColor(51, 51, 51));
    painter.drawPixmap(dirty, *shown, context_->widgetRectToZoomed(dirty, view));
  }
  return true;
}

// The concrete state sees the key first, and a true result ends the handling. quitApp() releases
// the windows and images and schedules this state for deletion, so the Escape branch returns at
// once.
void IEApplicationState::onKeyPress(QKeyEvent* e) {
  if (handleKeyPress(e)) return;
  IEApplicationContext* context = context_;
  if (e->key() == Qt::Key_Escape) {
    log("onKeyPress", "Escape pressed");
    context->quitApp();
    return;
  }
  // Kept out of the chain below, because Shift can be part of a shortcut such as Ctrl+Shift+Z and
  // must not hide it.
  if (e->key() == Qt::Key_Shift || (e->modifiers() & Qt::ShiftModifier)) context->onShiftPressed();
  if (e->matches(QKeySequence::Save)) {
    context->commitTextEditing();
    context->executeSaveFunction();
  } else if (e->matches(QKeySequence::Copy)) {
    context->executeCopyFunction();
  } else if (e->matches(QKeySequence::Undo)) {
    IEActionsLog::instance()->undo();
  } else if (e->matches(QKeySequence::Redo)) {
    IEActionsLog::instance()->redo();
  }
}

void IEApplicationState::onKeyRelease(QKeyEvent* e) {
  log("onKeyRelease", "Key released");
  if (e->key() == Qt::Key_Shift || (e->modifiers() & Qt::ShiftModifier)) {
    log("onKeyRelease", "Shift key released");
    context_->onShiftReleased();
  }
}

void IEApplicationState::onBaseWidgetResize(QResizeEvent* e) {
  log("onBaseWidgetResize", " START");
  const int w = e->size().width(), h = e->size().height();
  // Keeps the 60 pixels that init() reserves for the bar; both places have to change together.
  context_->setCanvasSize(QSize(w, h - 60));
  if (QWidget* bar = static_cast<QWidget*>(context_->bottomBar())) {
    bar->resize(w, 60);
    bar->move(0, h - 60);
    bar->show();
  }
  context_->updateView();
}

// --- ChooseEditModeState

ChooseEditModeState::ChooseEditModeState() { context_->updateCursor(); }

void ChooseEditModeState::onPaint(QPaintEvent*) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_);
  // The painted rectangle is clamped to the picture, so its centre is written back. A centre
  // beyond the reachable range would otherwise remain, and the next drag would have to make up the
  // difference before the picture moved.
  context_->setViewCenter(rectCentre(view_));
}

void ChooseEditModeState::onMouseMove(QMouseEvent* e) {
  if (context_->editMode() == CmdMove &&
      IEActionsLog::instance()->indexAt(context_->widgetToImage(e->pos(), view_)) >= 0) {
    context_->setCursorShape(Qt::ClosedHandCursor);
    return;
  }
  context_->updateCursor();
}

// Starts the gesture for the current mode and hands it view_, so that the press is mapped with
// what is on screen. Crop and Select have no case because changeEditMode() installs their states.
// For a mode without a gesture next stays null and this state remains.
void ChooseEditModeState::onMousePress(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->pos();
  IEApplicationState* next = nullptr;
  switch (context_->editMode()) {
    case CmdText: next = new IETextEditingState(p, view_); break;
    case CmdDraw: next = new DrawingState(view_, p); break;
    case CmdShape:
      switch (context_->shapeType()) {
        case ShapeRect: next = new IERectSelectingState(p, view_); break;
        case ShapeArrow: next = new IEArrowSelectingState(p, view_); break;
        case ShapeEllipse: next = new IEEllipseSelectingState(p, view_); break;
        case ShapeLine: next = new SCLineSelectingState(p, view_); break;
        default: break;
      }
      break;
    case CmdBlur: next = new IESelectingBlurAreaState(view_, p.x(), p.y()); break;
    case CmdMove: {
      const int index = IEActionsLog::instance()->indexAt(context_->widgetToImage(p, view_));
      next = index >= 0 ? static_cast<IEApplicationState*>(new IEMovingActionState(view_, p, index))
                        : new DraggingImageState(view_, p);
      break;
    }
    default: break;
  }
  if (next) context_->setState(next, false);
}

bool ChooseEditModeState::handleKeyPress(QKeyEvent* e) {
  // The keypad flag is removed so that plus, minus and 0 on the number pad match too. The
  // comparisons below are exact, so Ctrl+Shift+0 does not enter the Ctrl block.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) && e->key() == Qt::Key_D) {
    debug_ = !debug_;
    log("handleKeyPress", "Switcch to debug mode: " + QString::number(debug_ ? 1 : 0));
  }
  if (mods == Qt::ControlModifier) {
    if (e->key() == Qt::Key_Plus) {
      context_->stepZoom(1);
      return true;
    }
    if (e->key() == Qt::Key_Minus) {
      context_->stepZoom(0);
      return true;
    }
    if (e->key() == Qt::Key_0) {
      context_->resetZoom();
      return true;
    }
  }
  if (mods == Qt::AltModifier) {
    switch (e->key()) {
      case Qt::Key_A: context_->setShapeMode(ShapeArrow); break;
      case Qt::Key_C: context_->setShapeMode(ShapeEllipse); break;
      case Qt::Key_L: context_->setShapeMode(ShapeLine); break;
      case Qt::Key_R: context_->setShapeMode(ShapeRect); break;
      case Qt::Key_B: context_->setEditMode(CmdBlur, true); break;
      case Qt::Key_D: context_->setEditMode(CmdDraw, true); break;
      case Qt::Key_M: context_->setEditMode(CmdMove, true); break;
      case Qt::Key_T: context_->setEditMode(CmdText, true); break;
      default: break;
    }
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // This quits the editor when there is a picture to export; the true result keeps onKeyPress()
    // from going on with a closed context.
    context_->executeDone();
    return true;
  }
  return handleZoomKey(e);
}

// --- DraggingImageState

DraggingImageState::DraggingImageState(const QRect& view, const QPoint& press)
    : press_(press), current_(press), view0_(view), view_(view) {
  log("DraggingImageState", QString());
}

// Tries the drag with visibleRect() and accepts it per axis. If the visible width would fall below
// that at the press, x keeps its last accepted value while y can still follow, and the other way
// round.
void DraggingImageState::onMouseMove(QMouseEvent* e) {
  const QPoint d = e->pos() - press_;
  const QRect r = visibleRect(context_, d.x(), d.y());
  const bool wide = r.width() >= view0_.width(), high = r.height() >= view0_.height();
  if (wide && high) {
    current_ = press_ + d;
  } else if (!wide && high) {
    current_.setY(press_.y() + d.y());
  } else if (wide && !high) {
    current_.setX(press_.x() + d.x());
  } else {
    return;
  }
  context_->updateView();
}

void DraggingImageState::onPaint(QPaintEvent*) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_, current_.x() - press_.x(), current_.y() - press_.y());
  if (QRect* frame = context_->selectionRect()) {
    drawEditorSelectionFrame(&painter, context_->imageRectToWidget(*frame, view_));
  }
}

void DraggingImageState::onMouseRelease(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The context's centre is untouched during the drag, so offsets refer to the press. Here the
  // centre of the painted view takes over: a drag of 50 to the right lowers x by 50 unless an edge
  // stops it.
  context_->setViewCenter(rectCentre(view_));
  context_->setState(new ChooseEditModeState(), true);
}

// --- IEMovingActionState

IEMovingActionState::IEMovingActionState(const QRect& view, const QPoint& press, int index)
    : index_(index), press_(press), current_(press), view_(view) {
  log("IEMovingActionState", QString());
  // Confirming comes before rendering, so that background_ reflects the confirmed log. It leaves
  // out the moved action and is rendered once; a paint then adds just that action to a copy.
  IEActionsLog::instance()->commitProvisionalShape(index_);
  background_.reset(IEActionsLog::instance()->renderWithout(index_));
}

// Turns widget pixels into image pixels: at zoom 0.5 a mouse move of 30 shifts the action by 60.
QPoint IEMovingActionState::imageOffset(const QPoint& at) const {
  const float zoom = context_->zoomFactor();
  return QPoint(int((at.x() - press_.x()) / zoom), int((at.y() - press_.y()) / zoom));
}

void IEMovingActionState::onMouseMove(QMouseEvent* e) {
  current_ = e->pos();
  context_->updateView();
}

void IEMovingActionState::onPaint(QPaintEvent*) {
  const QPoint d = imageOffset(current_);
  // A fresh copy for each paint, or the action would leave a trail. The painter on it lives in the
  // inner block, so it has ended before the copy goes to the context, which then owns it.
  auto* composed = new QPixmap(*background_);
  if (IEAction* action = IEActionsLog::instance()->actionAt(index_)) {
    QPainter p(composed);
    p.setRenderHint(QPainter::Antialiasing, true);
    action->paintAt(&p, d.x(), d.y(), context_->zoomFactor());
  }
  context_->setDisplayedImage(composed);
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_);
  context_->setViewCenter(rectCentre(view_));
}

void IEMovingActionState::onMouseRelease(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint d = imageOffset(e->pos());
  IEActionsLog::instance()->moveAction(index_, d.x(), d.y());
  IEActionsLog::instance()->refresh();
  context_->setState(new ChooseEditModeState(), false);
}

// --- DrawingState

int& DrawingState::minPointIntervalMs() {
  static int interval = 10;
  return interval;
}

// first_ and last_ are zoomed pixels for painting and the click test, while points_ holds image
// pixels for the log. backup_ is the picture before the stroke; the copy is cheap because QPixmap
// shares its data until the displayed copy is painted on.
DrawingState::DrawingState(const QRect& view, const QPoint& press) : color_(context_->color()), view_(view) {
  log("DrawingState", QString());
  const QPoint z = context_->widgetToZoomed(press, view_);
  first_ = last_ = z;
  points_ << context_->fromZoomed(z);
  if (QPixmap* shown = context_->displayedImage()) backup_ = *shown;
  lastTime_ = QDateTime::currentMSecsSinceEpoch();
}

void DrawingState::onMouseMove(QMouseEvent* e) {
  const QPoint z = context_->widgetToZoomed(e->pos(), view_);
  // Tested before the time filter, so a quick flick whose moves are dropped still counts as a
  // stroke. Once the mouse has been 4 zoomed pixels away, coming back does not make it a click
  // again.
  if (distance(z, first_) >= 4.0f) click_ = false;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - lastTime_ < minPointIntervalMs()) return;
  points_ << context_->fromZoomed(last_);
  lastTime_ = now;
  // Until three points exist nothing is drawn and last_ stays at the press. The first segment
  // therefore runs from the press to the position of the second accepted move, and later ones join
  // on at last_.
  if (points_.size() < 3) return;
  if (QPixmap* shown = context_->displayedImage()) {
    QPainter painter(shown);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen;
    // The line goes onto the zoomed copy, so its width is scaled too: pen 4 at zoom 0.5 draws 2
    // pixels.
    pen.setWidthF(context_->zoomFactor() * context_->penWidth());
    pen.setColor(color_);
    painter.setPen(pen);
    painter.drawLine(last_, z);
  }
  last_ = z;
  context_->updateView();
}

// A click adds no entry, and the backup replaces whatever was drawn. A stroke is logged in image
// pixels with the unscaled pen width. &backup_ points into this state, which is deleted after the
// switch below, so the pointer must not be used beyond that.
void DrawingState::onMouseRelease(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (click_) {
    context_->setDisplayedImage(new QPixmap(backup_));
  } else {
    IEActionsLog::instance()->addStroke(points_, drawingPen(color_, context_->penWidth()), &backup_);
  }
  context_->setState(new ChooseEditModeState(), true);
}

void DrawingState::onPaint(QPaintEvent*) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_);
}

// --- shape states

IEShapeSelectingState::IEShapeSelectingState(const QPoint& press, const QRect& view)
    : press_(press), current_(press), color_(context_->color()), penWidth_(float(context_->penWidth())),
      view_(view) {}

// The rectangle is cut to the visible picture in zoomed pixels and stored in widget pixels, ready
// for painting. current_ keeps the raw mouse position for arrows, lines and the distance test. The
// whole visible picture is repainted, so the old outline disappears.
void IEShapeSelectingState::onMouseMove(QMouseEvent* e) {
  current_ = e->pos();
  QRect r = context_->widgetRectToZoomed(rectFromPoints(press_, current_), view_);
  r = clipInto(r, view_);
  rect_ = context_->zoomedRectToWidget(r, view_);
  context_->updateViewRect(context_->zoomedRectToWidget(view_, view_));
}

void IEShapeSelectingState::resetRect() {
  rect_ = rectFromPoints(press_, current_);
  context_->updateViewRect(context_->zoomedRectToWidget(view_, view_));
}

// With Shift the rectangle becomes a square: its side is the shorter side of rect_, the press
// stays a corner and the mouse picks the quadrant. From a press at (100, 100), an 80 by 50
// rectangle drawn up and to the left gives a 50 by 50 square at (50, 50).
QRect IEShapeSelectingState::shapeRect() const {
  if (!context_->isAutoShapeOn()) return rect_;
  const int s = std::min(rect_.width(), rect_.height());
  const QPoint P = press_, C = current_;
  if (C.x() <= P.x() && C.y() <= P.y()) return QRect(P.x() - s, P.y() - s, s, s);
  if (C.x() < P.x()) return QRect(P.x() - s, P.y(), s, s);
  if (C.y() <= P.y()) return QRect(P.x(), P.y() - s, s, s);
  return QRect(P.x(), P.y(), s, s);
}

void IEShapeSelectingState::onPaint(QPaintEvent* e) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  if (!paintPreviewBackground(painter, e->rect(), view_, firstPaint_)) return;
  painter.setPen(drawingPen(color_, context_->zoomFactor() * penWidth_));
  painter.setRenderHint(QPainter::Antialiasing, true);
  drawShape(&painter);
}

void IEShapeSelectingState::onMouseRelease(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Less than 8 widget pixels between the press and the last mouse move counts as a click and adds
  // nothing.
  if (distance(press_, current_) >= 8.0f) {
    IEAction* action = createAction(drawingPen(color_, penWidth_));
    // The action is still used after this call, so the log has to keep it alive. Painting it
    // straight onto the displayed copy spares a new render; its coordinates are image pixels,
    // hence the zoom argument.
    IEActionsLog::instance()->addAction(action);
    if (QPixmap* shown = context_->displayedImage()) {
      QPainter painter(shown);
      painter.setRenderHint(QPainter::Antialiasing, true);
      action->paint(&painter, context_->zoomFactor());
    }
  }
  context_->setState(new ChooseEditModeState(), true);
}

void IERectSelectingState::drawShape(QPainter* painter) { painter->drawRect(shapeRect()); }
IEAction* IERectSelectingState::createAction(const QPen& pen) {
  // Uses the same shapeRect() as the preview, so a Shift square is kept. The coordinates are
  // relative to the current crop, and currentOrigin() tells where that crop starts in the
  // uncropped picture.
  return new IEActShape(new YRect(context_->widgetRectToImage(shapeRect(), view_)), pen, context_->currentOrigin());
}

void IEEllipseSelectingState::drawShape(QPainter* painter) { painter->drawEllipse(shapeRect()); }
IEAction* IEEllipseSelectingState::createAction(const QPen& pen) {
  return new IEActShape(new YEllipse(context_->widgetRectToImage(shapeRect(), view_)), pen,
                        context_->currentOrigin());
}

// The end points are the press and the raw mouse position, so clipping and the Shift square do not
// apply. They are widget pixels already, hence the scale of 1.0.
void IEArrowSelectingState::drawShape(QPainter* painter) { YArrow(press_, current_).draw(painter, 1.0f); }
IEAction* IEArrowSelectingState::createAction(const QPen& pen) {
  return new IEActShape(new YArrow(context_->widgetToImage(press_, view_), context_->widgetToImage(current_, view_)),
                        pen, context_->currentOrigin());
}

void SCLineSelectingState::drawShape(QPainter* painter) { YSegment(press_, current_).draw(painter, 1.0f); }
IEAction* SCLineSelectingState::createAction(const QPen& pen) {
  return new IEActShape(
      new YSegment(context_->widgetToImage(press_, view_), context_->widgetToImage(current_, view_)), pen,
      context_->currentOrigin());
}

// --- IESelectingBlurAreaState

IESelectingBlurAreaState::IESelectingBlurAreaState(const QRect& view, int x, int y) : view_(view) {
  const QRect wv = context_->zoomedRectToWidget(view_, view_);
  // A press beside the picture starts at its nearest edge. If the picture covers widget x 200 to
  // 599, a press at 50 starts at 200 and one at 700 starts at 600, as one pixel past the last
  // column is allowed.
  start_.setX(x < wv.left() ? wv.left() : x > wv.right() + 1 ? wv.right() + 1 : x);
  start_.setY(y < wv.top() ? wv.top() : y > wv.bottom() + 1 ? wv.bottom() + 1 : y);
  log("IESelectingBlurAreaState", "widStartPosP: " + pointText(x, y));
}

void IESelectingBlurAreaState::onMouseMove(QMouseEvent* e) {
  QRect r = context_->widgetRectToZoomed(rectFromPoints(start_, e->pos()), view_);
  r = clipInto(r, view_.adjusted(2, 2, -2, -2));
  QRect dirty = r;
  if (selection_.width() != 0 || selection_.height() != 0) {
    // Old and new selection are repainted together, or the part that the selection has left would
    // keep the previous frame. Before the first move there is no old one to include.
    dirty = boundingRect(r, context_->widgetRectToZoomed(selection_, view_));
  }
  selection_ = context_->zoomedRectToWidget(r, view_);
  log("onMouseMove", "widBoundingRect: " + rectText(selection_) + " |  widVisibleImageRect: " + rectText(view_));
  context_->updateViewRect(context_->zoomedRectToWidget(dirty, view_).adjusted(-2, -2, 2, 2));
}

void IESelectingBlurAreaState::onPaint(QPaintEvent* e) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  if (!paintPreviewBackground(painter, e->rect(), view_, firstPaint_)) return;
  log("onPaint", "widDirtyRect: " + rectText(e->rect()));
  painter.setPen(QPen(QColor("#08175D"), 1, Qt::DashLine));
  painter.drawRect(selection_);
  painter.fillRect(selection_, QColor(255, 255, 255, 170));
  log("onPaint", "widBlurSelectedArea: " + rectText(selection_) + " |  widVisibleImageRect: " + rectText(view_));
}

void IESelectingBlurAreaState::onMouseRelease(QMouseEvent* e) {
  // A short movement counts as a click. The isEmpty() test also drops a rectangle that clipInto()
  // has turned inside out because it lay beside the picture.
  if (distance(start_, e->pos()) >= 8.0f && !selection_.isEmpty()) {
    IEActionsLog::instance()->addAction(
        new IEActBlur(context_->widgetRectToImage(selection_, view_), context_->currentOrigin()));
    IEActionsLog::instance()->refresh();
  }
  context_->setState(new ChooseEditModeState(), false);
}

// --- IETextEditingState

IETextEditingState::IETextEditingState(const QPoint& press, const QRect& view) : view_(view), press_(press) {
  log("IETextEditingState", "Start editing text");
  editor_ = context_->createTextEdit();
  log("IETextEditingState", "Text box made");
  if (editor_) {
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->move(press);
    editor_->show();
  }
}

IETextEditingState::~IETextEditingState() {
  if (!committed_) leaveEditingMode();
  if (editor_) delete editor_.data();
}

// The commit comes first because it reads text, size, margins and font from the widget. Hiding
// removes the box at once, while deleteLater() waits for the event loop, in case an event handler
// of the widget is still running.
void IETextEditingState::leave() {
  if (!committed_) leaveEditingMode();
  committed_ = true;
  if (editor_) {
    editor_->hide();
    editor_->deleteLater();
  }
}

void IETextEditingState::onPaint(QPaintEvent*) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_);
}

void IETextEditingState::onMousePress(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) context_->setState(new ChooseEditModeState(), false);
}

bool IETextEditingState::handleKeyPress(QKeyEvent* e) {
  if (e->key() != Qt::Key_Escape) return false;
  // Escape ends editing but keeps the text, since setState() calls leave(), which commits it. The
  // true result matters: the base class would otherwise close the whole editor.
  context_->setState(new ChooseEditModeState(), true);
  return true;
}

void IETextEditingState::leaveEditingMode() {
  if (committed_ || !editor_) return;
  // Set before the text is read, so that it is added at most once although handleFunction(),
  // leave() and the destructor can all lead here. Blank text counts as done too.
  committed_ = true;
  const QMargins margins = editor_->contentsMargins();
  const QString text = editor_->toPlainText();
  if (text.trimmed().isEmpty()) return;
  const QSize extent = editor_->textSize();
  const QRect rect = context_->widgetRectToImage(QRect(press_, extent), view_);
  log("leaveEditingMode", "Text committed at " + rectText(rect));
  QFont font = editor_->font();
  // The box shows its font at widget scale, so the size is converted for the image: 24 points at
  // zoom 0.5 are stored as 48. The lower limit of 1 keeps the size positive, as Qt requires.
  font.setPointSizeF(std::max(1.0, font.pointSizeF() / context_->zoomFactor()));
  IEActionsLog::instance()->addAction(new IEActText(text, font, rect, context_->currentOrigin(), editor_->color(),
                                                    margins.left(), margins.top(), margins.right(),
                                                    margins.bottom()));
  IEActionsLog::instance()->refresh();
}

// --- crop and selection

namespace {
// region is a frameRegion() result. Opposite handles share a cursor: 0 and 4 lie on one diagonal,
// and the default case takes 2 and 6 on the other.
Qt::CursorShape cursorFor(int region, int handle, Qt::CursorShape elsewhere) {
  if (region == 1) return Qt::SizeAllCursor;
  if (region == 0) {
    switch (handle) {
      case 1:
      case 5: return Qt::SizeVerCursor;
      case 3:
      case 7: return Qt::SizeHorCursor;
      case 0:
      case 4: return Qt::SizeFDiagCursor;
      default: return Qt::SizeBDiagCursor;
    }
  }
  return elsewhere;
}

// Which edges (left, top, right, bottom) a handle moves.
void handleEdges(int handle, bool& l, bool& t, bool& r, bool& b) {
  l = handle == 0 || handle == 6 || handle == 7;
  t = handle == 0 || handle == 1 || handle == 2;
  r = handle == 2 || handle == 3 || handle == 4;
  b = handle == 4 || handle == 5 || handle == 6;
}

// Gives 1 inside the frame, 0 on a handle, 2 elsewhere on the visible picture and 3 outside it.
// The inside test comes first and is strict, so a handle is grabbed on the frame line or outside
// it, while a point just inside moves the frame. handle has a meaning for result 0; it is not
// written when the inside test succeeds.
int frameRegion(IEApplicationContext* context, const QRect* frame, const QRect& view, const QPoint& p,
                int& handle) {
  if (frame) {
    const QRect fw = context->imageRectToWidget(*frame, view);
    if (fw.left() < p.x() && p.x() < fw.right() && fw.top() < p.y() && p.y() < fw.bottom()) return 1;
    const QPoint z = context->widgetToZoomed(p, view);
    handle = handleAt(z.x(), z.y(), context->toZoomed(*frame));
    if (handle != 8) return 0;
  }
  return context->zoomedRectToWidget(view, view).contains(p) ? 2 : 3;
}

void paintDimmedFrame(QPainter& painter, IEApplicationContext* context, const QRect& view, const QRect& frameW,
                      bool active) {
  // Darkens the whole visible picture, then draws the frame's part again on top at full
  // brightness.
  painter.fillRect(context->zoomedRectToWidget(view, view), QColor(0, 0, 0, 170));
  if (QPixmap* shown = context->displayedImage()) {
    painter.drawPixmap(frameW, *shown, context->widgetRectToZoomed(frameW, view));
  }
  if (active) {
    drawCropFrame(&painter, frameW);
  } else {
    drawEditorSelectionFrame(&painter, frameW);
  }
}
// End of a frame gesture: the frame becomes the selection, and the crop or select tool goes on with it.
void finishFrameGesture(IEApplicationContext* context, const QRect& frame, bool selecting) {
  // Stored before the new state is created: the CropState constructor makes a default frame when
  // there is none, and IESelectState reads this rectangle in region().
  context->setSelectionRect(frame);
  if (selecting) {
    context->setState(new IESelectState(frame), true);
  } else {
    context->setState(new CropState(), true);
  }
}

// Paint of a frame gesture: the plain frame for a selection, the dimmed image with the active frame for a crop.
QRect paintFrameGesture(IEApplicationContext* context, const QRect& frame, bool selecting) {
  QPainter painter(static_cast<QWidget*>(context->baseWidget()));
  const QRect view = paintCanvas(painter, context);
  const QRect fw = context->imageRectToWidget(frame, view);
  if (selecting) {
    drawEditorSelectionFrame(&painter, fw);
  } else {
    paintDimmedFrame(painter, context, view, fw, true);
  }
  return view;
}
}  // namespace

// Without an earlier frame it starts with the visible picture, pulled in by 20 pixels on sides
// that reach the canvas edge. An 800 by 600 canvas in the middle of a 1000 by 800 zoomed picture
// shows x 100 to 900, and the frame runs from 120 to 880. It is stored in image pixels, so a zoom
// change does not invalidate it.
CropState::CropState() {
  log("CropState", QString());
  view_ = visibleRect(context_, 0, 0);
  if (!context_->selectionRect()) {
    QRect v = view_;
    const QRect r = context_->zoomedRectToWidget(v, v);
    QWidget* canvas = static_cast<QWidget*>(context_->baseWidget());
    const int cw = canvas ? canvas->width() : context_->canvasSize().width();
    // The window height includes the 60 pixel bar. The fallback adds it, so that ch - 60 is the
    // canvas height in both cases.
    const int ch = canvas ? canvas->height() : context_->canvasSize().height() + 60;
    if (r.x() < 1) v.setLeft(v.left() + 20);
    if (r.y() < 1) v.setTop(v.top() + 20);
    if (r.right() >= cw) v.setWidth(v.width() - 20);
    if (r.bottom() >= ch - 60) v.setHeight(v.height() - 20);
    context_->setSelectionRect(context_->fromZoomed(v));
  }
}

int CropState::region(const QPoint& p) { return frameRegion(context_, context_->selectionRect(), view_, p, handle_); }

void CropState::onMouseMove(QMouseEvent* e) {
  const int r = region(e->pos());
  context_->setCursorShape(cursorFor(r, handle_, Qt::ArrowCursor));
}

void CropState::onMousePress(QMouseEvent* e) {
  const int r = region(e->pos());
  if (r == 1) {
    // Region 1 is returned just for an existing frame, so the dereference is valid. Presses in
    // regions 2 and 3 do nothing.
    context_->setState(new DraggingCropRectState(*context_->selectionRect(), e->pos().x(), e->pos().y(), view_),
                       false);
  } else if (r == 0) {
    context_->setState(new ResizingCropFrameState(e->pos(), handle_), false);
  }
}

void CropState::onPaint(QPaintEvent*) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_);
  context_->setViewCenter(rectCentre(view_));
  if (QRect* frame = context_->selectionRect()) {
    paintDimmedFrame(painter, context_, view_, context_->imageRectToWidget(*frame, view_), false);
  }
}

bool CropState::handleKeyPress(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Gives up the crop and returns to drawing. The true result keeps the base class from closing
    // the editor on the same key.
    context_->handleDoneCropState(CropCancel);
    return true;
  }
  if (e->key() == Qt::Key_Return) {
    context_->handleDoneCropState(CropApply);
    return true;
  }
  return handleZoomKey(e);
}

DraggingCropRectState::DraggingCropRectState(const QRect& frame, int x, int y, const QRect& view, bool selecting)
    : view_(view), frame0_(frame), frame_(frame), press_(x, y), selecting_(selecting) {
  // The frame's place in widget pixels is fixed here and moves are measured from the press, so
  // rounding from the zoom does not add up over many moves.
  frameW0_ = context_->imageRectToWidget(frame0_, view_);
}

void DraggingCropRectState::onMouseMove(QMouseEvent* e) {
  const QPoint d = e->pos() - press_;
  const QRect B = context_->zoomedRectToWidget(view_, view_);
  // The frame slides along the edge of the visible picture and keeps its size. With the picture at
  // widget x 200 to 599 and a frame 100 wide, a wanted x of 560 would reach 660, so x becomes 599
  // - 100 = 499.
  int x = frameW0_.x() + d.x();
  if (x < B.x()) {
    x = B.x();
  } else if (x + frameW0_.width() > B.right()) {
    x = B.right() - frameW0_.width();
  }
  int y = frameW0_.y() + d.y();
  if (y < B.y()) {
    y = B.y();
  } else if (y + frameW0_.height() > B.bottom()) {
    y = B.bottom() - frameW0_.height();
  }
  frame_ = context_->widgetRectToImage(QRect(x, y, frameW0_.width(), frameW0_.height()), view_);
  context_->updateView();
}

void DraggingCropRectState::onMouseRelease(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) finishFrameGesture(context_, frame_, selecting_);
}

void DraggingCropRectState::onPaint(QPaintEvent*) { view_ = paintFrameGesture(context_, frame_, selecting_); }

ResizingCropFrameState::ResizingCropFrameState(const QPoint&, int handle, bool selecting)
    : handle_(handle), selecting_(selecting) {
  view_ = visibleRect(context_, 0, 0);
  // Starts from the stored frame, so a release without a move puts the same frame back.
  if (QRect* frame = context_->selectionRect()) frame_ = *frame;
}

// Builds the new frame from the stored one, which stays unchanged until the release, by moving the
// edges that belong to the handle. A rejected move returns early, and frame_ keeps the last
// accepted result.
void ResizingCropFrameState::onMouseMove(QMouseEvent* e) {
  QRect* frame = context_->selectionRect();
  if (!frame) return;
  const QPoint q = e->pos();
  const QPoint qI = context_->widgetToImage(q, view_);
  const QRect fc = context_->imageRectToWidget(*frame, view_);
  bool l, t, r, b;
  handleEdges(handle_, l, t, r, b);
  // A dragged edge has to stay more than 16 widget pixels from the opposite one, so the frame
  // cannot collapse or turn over. With the top at y 100, the bottom edge must be beyond 116.
  if ((b && q.y() <= fc.top() + 16) || (t && q.y() >= fc.bottom() - 16) || (l && q.x() >= fc.right() - 16) ||
      (r && q.x() <= fc.left() + 16)) {
    return;
  }
  const QSize source = context_->originalImage() ? context_->originalImage()->size() : QSize();
  if (qI.x() < 0 || qI.x() > source.width() + 1 || qI.y() < 0 || qI.y() > source.height()) return;
  QRect next = *frame;
  if (l) next.setLeft(qI.x());
  if (r) next.setRight(qI.x());
  if (t) next.setTop(qI.y());
  if (b) next.setBottom(qI.y());
  frame_ = next;
  context_->updateView();
}

void ResizingCropFrameState::onMouseRelease(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) finishFrameGesture(context_, frame_, selecting_);
}

void ResizingCropFrameState::onPaint(QPaintEvent*) { view_ = paintFrameGesture(context_, frame_, selecting_); }

IESelectState::IESelectState(const QRect& selection) : selection_(selection) {}

int IESelectState::region(const QPoint& p) {
  // selection_ decides whether a frame exists. A state made with QRect() ignores a rectangle still
  // stored in the context and treats the visible picture as free for a new selection.
  return frameRegion(context_, selection_.isNull() ? nullptr : context_->selectionRect(), view_, p, handle_);
}

void IESelectState::onMousePress(QMouseEvent* e) {
  const QPoint p = e->pos();
  // phase_ takes the region code: 1 and 0 hand over to the moving and resizing states, 2 starts a
  // new selection that onMouseMove() extends, and 3 does nothing.
  phase_ = region(p);
  if (phase_ == 1) {
    press_ = p;
    context_->setState(new IESelectMoving(selection_, p.x(), p.y(), view_), false);
  } else if (phase_ == 2) {
    // The other corner starts at the press too: a click without a move selects one pixel, not up to a corner
    // left from an earlier selection.
    press_ = p;
    current_ = p;
  } else if (phase_ == 0) {
    context_->setState(new IESelectResizeState(p, handle_), false);
  }
}

void IESelectState::onMouseMove(QMouseEvent* e) {
  if (phase_ == 2) {
    const QRect B = context_->zoomedRectToWidget(view_, view_);
    // The moving corner is held within the visible picture. selection_ follows for painting, while
    // the context's rectangle is written on release.
    current_ = QPoint(std::max(B.x(), std::min(B.right(), e->pos().x())),
                      std::max(B.y(), std::min(B.bottom(), e->pos().y())));
    selection_ = context_->widgetRectToImage(QRect(press_, current_).normalized(), view_);
    context_->updateView();
  } else if (phase_ == 3) {
    context_->setCursorShape(cursorFor(region(e->pos()), handle_, Qt::CrossCursor));
  }
}

void IESelectState::onMouseRelease(QMouseEvent*) {
  // Stored normalised, so that a selection drawn up or to the left can be moved and resized like any other.
  if (phase_ == 2) {
    context_->setSelectionRect(context_->widgetRectToImage(QRect(press_, current_).normalized(), view_));
  }
  phase_ = 3;
}

void IESelectState::onPaint(QPaintEvent*) {
  QPainter painter(static_cast<QWidget*>(context_->baseWidget()));
  view_ = paintCanvas(painter, context_);
  if (!selection_.isNull()) {
    context_->setViewCenter(rectCentre(view_));
    drawEditorSelectionFrame(&painter, context_->imageRectToWidget(selection_, view_));
  }
}

void IESelectState::copySelection() {
  if (selection_.isNull()) return;
  // A recognised shape is confirmed first: the copy holds what the editor shows, not the stroke beneath.
  IEActionsLog::instance()->commitProvisionalShape();
  std::unique_ptr<QPixmap> picture(IEActionsLog::instance()->render(1.0));
  if (!picture || picture->isNull()) return;
  // The rendered picture is already cropped: the selection's current coordinates address it directly.
  copyImageToClipboard(picture->copy(selection_.normalized()).toImage());
}

bool IESelectState::handleKeyPress(QKeyEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    switch (e->key()) {
      // Handled here because the base class takes Ctrl+C as copy and finish, which closes the
      // editor. Ctrl keys without a case return false, so save, undo and redo still reach the base
      // class.
      case Qt::Key_C: copySelection(); return true;
      case Qt::Key_V: return true;
      case Qt::Key_X: {
        // Without a selection there is nothing to cut: no entry, so the redo history stays.
        if (selection_.isNull()) return true;
        // The copy is made before the cut is logged, or the clipboard would get the picture with
        // the cut already applied.
        copySelection();
        IEActionsLog::instance()->addAction(new IEActCut(selection_, context_->currentOrigin()));
        IEActionsLog::instance()->refresh();
        context_->clearSelectionRect();
        context_->setState(new IESelectState(QRect()), false);
        return true;
      }
      default: return false;
    }
  }
  if (e->key() == Qt::Key_Escape) {
    press_ = current_ = QPoint(0, 0);
    context_->updateView();
    // Reported as handled, so Escape in this tool does not close the editor.
    return true;
  }
  return false;
}

}  // namespace NS_ScrollCaptureApp
