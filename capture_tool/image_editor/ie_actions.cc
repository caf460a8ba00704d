/*
 * Builds the edited picture by replaying a list of actions, up to current_, over a scaled copy of
 * the original. New edits enter through addAction, which drops the undone tail; a stroke may also
 * gain a recognised shape or merge with the line before it into an arrow. Undo and redo move
 * current_ and update the picture through the context that log and actions share. Replay paints
 * stored coordinates as they are, while a hit test first converts its point to them. reset() must
 * run before the log first draws, since it fetches that context.
 */
#include "capture_tool/image_editor/ie_actions.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/shapes/shapes.h"

namespace NS_ScrollCaptureApp {
namespace {

// Nearest integer, halves upward.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

// Halves go upward for negative values too: (5, -5) at 0.5 becomes (3, -2).
QPoint zoomRound(const QPoint& p, float zoom) {
  return QPoint(roundHalfUp(p.x() * double(zoom)), roundHalfUp(p.y() * double(zoom)));
}

QPen zoomedPen(const QPen& pen, float zoom) { return scaledPen(pen, zoom); }

// Each of the four values is cut toward zero by itself: (3, 3) sized 5x5 at 0.5 becomes (1, 1)
// sized 2x2.
QRect zoomRect(const QRect& r, float z) {
  return QRect(int(float(r.left()) * z), int(float(r.top()) * z), int(float(r.width()) * z),
               int(float(r.height()) * z));
}

}  // namespace

// --- IEAction

IEAction::IEAction() : context_(IEApplicationContext::instance()) {}

QPoint IEAction::originShift() const { return context_->currentOrigin() - origin_; }

// Adding the shift turns a current point into the action's own coordinates: for an action made at
// origin (0, 0), with the current origin at (30, 20), a click on (5, 5) tests (35, 25).
bool IEAction::hitTest(const QPoint& p) const { return contains(p + originShift()); }

// paintAt subtracts the origin shift from the offset it is given, so passing that same shift
// leaves zero and the action lands on its stored coordinates.
void IEActDrawingTool::paint(QPainter* painter, float zoom) {
  const QPoint shift = originShift();
  paintAt(painter, shift.x(), shift.y(), zoom);
}

// --- ActHandDraw

ActHandDraw::ActHandDraw(QList<QPoint> points, const QPen& pen, const QPoint& origin)
    : points_(std::move(points)), pen_(pen) {
  origin_ = origin;
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::ActHandDraw", "ActHandDraw", QString()));
}

void ActHandDraw::paintAt(QPainter* painter, int dx, int dy, float zoom) {
  const QPoint shift = QPoint(dx, dy) - originShift();
  const QPen saved = painter->pen();
  painter->setPen(zoomedPen(pen_, zoom));
  // Joins neighbouring points, so a stroke of one point draws nothing.
  for (int i = 0; i + 1 < points_.size(); ++i) {
    painter->drawLine(zoomRound(points_[i] + shift, zoom), zoomRound(points_[i + 1] + shift, zoom));
  }
  painter->setPen(saved);
}

void ActHandDraw::moveBy(int dx, int dy) {
  for (QPoint& p : points_) p += QPoint(dx, dy);
}

// Both points are zoomed before measuring, so the reach stays 8 pixels as displayed: at zoom 2
// that is 4 image pixels. Only the recorded points count, not the lines between them.
bool ActHandDraw::contains(const QPoint& p) const {
  const float zoom = context_->zoomFactor();
  const QPoint target = zoomRound(p, zoom);
  for (const QPoint& point : points_) {
    if (pointDistance(zoomRound(point, zoom), target) <= 8.0f) return true;
  }
  return false;
}

// --- IEActShape / ActAutoShape

IEActShape::IEActShape(YShape* shape, const QPen& pen, const QPoint& origin) : shape_(shape), pen_(pen) {
  // The action owns the shape from here on; callers pass a new one or a clone.
  origin_ = origin;
}

// Defined here because unique_ptr needs the complete YShape to delete it, and the header only
// declares that class.
IEActShape::~IEActShape() = default;

void IEActShape::paintAt(QPainter* painter, int dx, int dy, float zoom) {
  const QPoint shift = QPoint(dx, dy) - originShift();
  const QPen saved = painter->pen();
  painter->setPen(zoomedPen(pen_, zoom));
  shape_->drawAt(painter, shift.x(), shift.y(), zoom);
  painter->setPen(saved);
}

void IEActShape::moveBy(int dx, int dy) { shape_->moveBy(dx, dy); }
bool IEActShape::contains(const QPoint& p) const { return shape_->contains(p); }

// Cloned because addStroke deletes its own recognised shape when it returns.
ActAutoShape::ActAutoShape(const YShape* shape, const QPen& pen, const QPoint& origin)
    : IEActShape(shape->clone(), pen, origin) {}

// --- IEActText

IEActText::IEActText(const QString& text, const QFont& font, const QRect& rect, const QPoint& origin,
                     const QColor& color, int left, int top, int right, int bottom)
    : text_(text), font_(font), rect_(rect), color_(color), left_(left), right_(right), top_(top),
      bottom_(bottom) {
  origin_ = origin;
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::IEActText", "IEActText",
                                    "Margins should be converted ?| lp " + QString::number(left_) + "| tp " +
                                        QString::number(top_) + "| rp " + QString::number(right_) + "| bp " +
                                        QString::number(bottom_)));
}

// Only opaque pure green gets the grey box; other colours get pale yellow. Alpha 160 lets the
// picture show through.
QColor textBoxColor(const QColor& textColor) {
  if (textColor == QColor(0x00, 0xff, 0x00)) return QColor(0xbb, 0xbb, 0xbb, 160);
  return QColor(0xff, 0xff, 0xcc, 160);
}

void IEActText::paint(QPainter* painter, float zoom) {
  const QPoint shift = originShift();
  paintAt(painter, shift.x(), shift.y(), zoom);
}

void IEActText::paintAt(QPainter* painter, int dx, int dy, float zoom) {
  const QPoint shift = QPoint(dx, dy) - originShift();
  const QStringList lines = splitLines(text_);
  QFont lineFont(font_);
  // Qt rejects a point size of 0, which the cut to whole points could produce: 10 points at 0.05
  // would give 0.
  lineFont.setPointSize(std::max(1, int(font_.pointSizeF() * zoom)));
  const int h = QFontMetrics(lineFont).height();
  const QPoint anchor(int(rect_.left() * zoom), int(rect_.top() * zoom));
  const int x = int(anchor.x() + shift.x() * zoom);
  // drawText takes the baseline, so the first line sits one line height below the top: top 10 and
  // height 16 give 26, then 42.
  int y = int(anchor.y() + h + shift.y() * zoom);
  const QPen saved = painter->pen();
  painter->setPen(color_);
  QFont paintFont = painter->font();
  paintFont.setPointSizeF(std::max(0.5, font_.pointSizeF() * zoom));
  painter->setFont(paintFont);
  const int m = int(12.0 * zoom);
  // The margin of 12 unzoomed pixels goes left, right and below but not above; at zoom 1.5 it is
  // 18.
  QRect box = zoomRect(rect_, zoom).adjusted(-m, 0, m, m);
  box.translate(int(shift.x() * zoom), int(shift.y() * zoom));
  painter->fillRect(box, textBoxColor(color_));
  for (const QString& line : lines) {
    painter->drawText(QPoint(x, y), line);
    y += h;
  }
  painter->setPen(saved);
}

// Tests the stored rectangle without the margin painted around it.
bool IEActText::contains(const QPoint& p) const { return rectContains(rect_, p); }

// --- IEActBlur / IEActCrop / IEActCut

IEActBlur::IEActBlur(const QRect& rect, const QPoint& origin) : rect_(rect) { origin_ = origin; }

// Adding the origin gives a position in the uncropped picture: corner (10, 10) made at origin
// (100, 50) lands on (220, 120) at zoom 2. This holds only while the image is still uncropped, so
// renderAt runs it before any crop.
void IEActBlur::applyTo(QPixmap* image, QPainter* painter, float zoom) const {
  const QPoint a = zoomRound(rect_.topLeft() + origin_, zoom);
  const QPoint b = zoomRound(rect_.bottomRight() + origin_, zoom);
  // Normalising accepts corners in either order, and clipping keeps the region within the image.
  const QRect r = QRect(a, b).normalized().intersected(image->rect());
  if (r.isEmpty()) return;
  std::unique_ptr<QPixmap> cells(pixelate(*image, r, 8));
  painter->drawPixmap(r.topLeft(), *cells);
}

IEActCut::IEActCut(const QRect& rect, const QPoint& origin) : rect_(rect) { origin_ = origin; }

void IEActCut::paint(QPainter* painter, float zoom) {
  const QPoint a = zoomRound(rect_.topLeft(), zoom), b = zoomRound(rect_.bottomRight(), zoom);
  painter->fillRect(QRect(a, b), QBrush(Qt::white, Qt::SolidPattern));
}

void IEActCrop::paint(QPainter*, float) {
  if (context_) context_->applyCrop(rect_);
}

// --- IEActionsLog

IEActionsLog* IEActionsLog::instance() {
  static IEActionsLog* log = new IEActionsLog();
  return log;
}

IEActionsLog::~IEActionsLog() { qDeleteAll(actions_); }

// Must precede calls that draw or read the origin, because context_ is null until then. Deletes
// the actions, so pointers from actionAt become invalid.
void IEActionsLog::reset() {
  qDeleteAll(actions_);
  actions_.clear();
  context_ = IEApplicationContext::instance();
  current_ = -1;
}

// Takes ownership of the action. Once something new is added, undone actions can no longer be
// redone.
void IEActionsLog::addAction(IEAction* action) {
  while (current_ < actions_.size() - 1) delete actions_.takeLast();
  // Must come before the append, as it looks at the last action, and before the increment, as it
  // may lower current_. With a stroke at 0 and its unconfirmed shape at 1, the confirmed shape
  // moves to 0 and the new action gets 1.
  commitProvisionalShape();
  ++current_;
  actions_.append(action);
  if (auto* crop = dynamic_cast<IEActCrop*>(action)) emit cropActAdded(crop->rect().left(), crop->rect().top());
}

// Merges the stroke and the unconfirmed shape above it into one plain shape, so a later undo
// removes both together. Relies on the unconfirmed shape being last and directly above its stroke.
bool IEActionsLog::commitProvisionalShape() {
  if (actions_.isEmpty() || !actions_.last()->isProvisional()) return false;
  if (actions_.size() >= 2) {
    delete actions_.takeAt(actions_.size() - 2);
    --current_;
  }
  // The cast holds because ActAutoShape is the only provisional action. Its shape is cloned since
  // the delete below destroys it.
  auto* provisional = static_cast<ActAutoShape*>(actions_.takeLast());
  actions_.append(new IEActShape(provisional->shape()->clone(), provisional->pen(), provisional->origin()));
  delete provisional;
  return true;
}

// Keeps the caller's index on the same shape: index 1 on an unconfirmed shape becomes 0 once the
// stroke below is gone. The stroke's own index needs no change, as the shape takes its place.
bool IEActionsLog::commitProvisionalShape(int& index) {
  if (index == current_) {
    const bool committed = commitProvisionalShape();
    if (committed) --index;
    return committed;
  }
  return commitProvisionalShape();
}

// Logs the raw stroke first, so undoing a recognised shape brings the stroke back. An arrow is
// tried only when the stroke itself was not recognised.
void IEActionsLog::addStroke(QList<QPoint> points, const QPen& pen, QPixmap* target) {
  addAction(new ActHandDraw(points, pen, context_->currentOrigin()));
  if (!context_->isAutoShapeOn()) return;
  std::unique_ptr<YShape> shape(recognizeShape(points));
  if (shape) {
    if (target) {
      QPainter painter(target);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(scaledPen(pen, context_->zoomFactor()));
      shape->draw(&painter, context_->zoomFactor());
      // Painting has to end before the pixmap is copied.
      painter.end();
      context_->setDisplayedImage(new QPixmap(*target));
    }
    addAction(new ActAutoShape(shape.get(), pen, context_->currentOrigin()));
    return;
  }
  if (canMakeArrow()) {
    makeArrow(pen);
    context_->setDisplayedImage(render(context_->zoomFactor()));
    context_->updateView();
  }
}

// Needs a raw stroke on top of a confirmed line segment, and exactly one tip in the stroke. On
// false the output points may be partly filled.
bool IEActionsLog::arrowParts(QPoint& p1, QPoint& p2, QPoint& corner) const {
  if (actions_.size() < 2) return false;
  auto* stroke = dynamic_cast<ActHandDraw*>(actions_.last());
  auto* line = dynamic_cast<IEActShape*>(actions_[actions_.size() - 2]);
  if (!stroke || !line || line->isProvisional()) return false;
  auto* segment = dynamic_cast<YSegment*>(line->shape());
  if (!segment) return false;
  p1 = segment->p1();
  p2 = segment->p2();
  return findStrokeTip(stroke->points(), corner) == 1;
}

// The tip must lie within 64 pixels and 30 percent of the line's length from one end, and the
// stroke's ends within 128 pixels and 66 percent of each other. For a line of 100, a tip 25 away
// passes and one 40 away fails; for a line of 300 the 64 is the tighter limit.
bool IEActionsLog::canMakeArrow() const {
  QPoint p1, p2, c;
  if (!arrowParts(p1, p2, c)) return false;
  auto* stroke = static_cast<ActHandDraw*>(actions_.last());
  const float d = std::min(pointDistance(p1, c), pointDistance(p2, c));
  const float length = pointDistance(p1, p2);
  // A zero-length line has no ends to aim at (and would divide by zero).
  if (length <= 0 || d > 64.0f || d * 100 / length > 30.0f) return false;
  const float w = pointDistance(stroke->points().first(), stroke->points().last());
  if (w > 128.0f || w * 100 / length > 66.0f) return false;
  return true;
}

void IEActionsLog::makeArrow(const QPen& pen) {
  QPoint p1, p2, c;
  if (!arrowParts(p1, p2, c)) return;
  // The arrow starts at the line's far end and points to the stroke's tip: for a line from (0, 0)
  // to (100, 0) and a tip at (105, 0), the tail is (0, 0).
  const QPoint tail = pointDistance(p1, c) > pointDistance(p2, c) ? p1 : p2;
  delete actions_.takeLast();
  delete actions_.takeLast();
  // Two actions leave and one arrives, so a single undo removes the whole arrow.
  current_ -= 2;
  actions_.append(new IEActShape(new YArrow(tail, c), pen, context_->currentOrigin()));
  ++current_;
}

// The caller owns the returned pixmap. Painting takes two passes, because blurs need the uncropped
// picture and must not pixelate the drawings.
QPixmap* IEActionsLog::renderAt(float zoom, int skip, bool smooth, QSize* size) const {
  QPixmap* image = scalePixmap(context_->originalImage(), zoom);
  auto hints = [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  };
  auto painter = std::make_unique<QPainter>(image);
  hints(*painter);
  for (int i = 0; i <= current_ && i < actions_.size(); ++i) {
    if (i == skip) continue;
    if (auto* blur = dynamic_cast<IEActBlur*>(actions_[i])) blur->applyTo(image, painter.get(), zoom);
  }
  QSize unzoomed = context_->originalImage()->size();
  for (int i = 0; i <= current_ && i < actions_.size(); ++i) {
    if (i == skip || dynamic_cast<IEActBlur*>(actions_[i])) continue;
    if (auto* crop = dynamic_cast<IEActCrop*>(actions_[i])) {
      // The painter must let go of the pixmap before it is replaced, hence a new painter for each
      // crop.
      painter->end();
      QPixmap cropped = cropPixmap(image, zoomRect(crop->rect(), zoom));
      *image = cropped;
      painter = std::make_unique<QPainter>(image);
      painter->setRenderHint(QPainter::Antialiasing, true);
      // Taken from the crop itself, so rounding at the current zoom does not enter the reported
      // size.
      unzoomed = crop->rect().size();
      continue;
    }
    actions_[i]->paint(painter.get(), zoom);
  }
  painter->end();
  if (size) *size = unzoomed;
  return image;
}

// Also updates the context's image size, which renderWithout leaves alone.
QPixmap* IEActionsLog::render(double zoom) {
  QSize size;
  QPixmap* image = renderAt(float(zoom), -1, true, &size);
  context_->setImageSize(size.width(), size.height());
  return image;
}

QPixmap* IEActionsLog::renderWithout(int index) { return renderAt(context_->zoomFactor(), index, false, nullptr); }

void IEActionsLog::refresh() {
  context_->setDisplayedImage(render(context_->zoomFactor()));
  context_->updateView();
}

// Searches from the oldest action, so the earlier one wins where two overlap. Undone actions are
// not found.
int IEActionsLog::indexAt(const QPoint& p) const {
  for (int i = 0; i <= current_ && i < actions_.size(); ++i) {
    if (actions_[i]->hitTest(p)) return i;
  }
  return -1;
}

// An index out of range does nothing. The move is not logged as an undo step, and nothing is
// repainted until refresh() or another render.
void IEActionsLog::moveAction(int index, int dx, int dy) {
  if (IEAction* action = actions_.value(index)) action->moveBy(dx, dy);
}

bool IEActionsLog::undo() {
  Logger* log = Logger::instance();
  log->debug(logLine("NS_ScrollCaptureApp::IEActionsLog", "undo", " - called"));
  if (current_ < 0) return false;
  log->debug(logLine("NS_ScrollCaptureApp::IEActionsLog", "undo", " - called and undoable"));
  IEAction* a = actions_[current_];
  // Everything needed from the action is read before it may be deleted below.
  if (a->viewCenter()) context_->setViewCenter(context_->toZoomed(*a->viewCenter()));
  if (dynamic_cast<IEActCrop*>(a)) emit cropActUndo();
  // An unconfirmed shape is dropped for good and cannot be redone; other undone actions stay in
  // the list.
  if (a->isProvisional()) {
    actions_.removeAt(current_);
    delete a;
  }
  --current_;
  // Paint cannot be taken off the shown image, so it is rebuilt from the original.
  context_->setDisplayedImage(render(context_->zoomFactor()));
  context_->updateView();
  return true;
}

bool IEActionsLog::redo() {
  Logger* log = Logger::instance();
  log->debug(logLine("NS_ScrollCaptureApp::IEActionsLog", "redo", " - called"));
  // With an empty log this compares -1 with -2 and stops; with three actions and current_ at 1,
  // the last one is still redone.
  if (current_ > actions_.size() - 2) return false;
  log->debug(logLine("NS_ScrollCaptureApp::IEActionsLog", "redo", " - called and redoable"));
  ++current_;
  IEAction* a = actions_[current_];
  // A blur belongs beneath the drawings, so it needs a full render; other actions can be painted
  // onto the shown image.
  if (dynamic_cast<IEActBlur*>(a)) {
    context_->setDisplayedImage(render(context_->zoomFactor()));
    context_->updateView();
  } else if (auto* crop = dynamic_cast<IEActCrop*>(a)) {
    emit cropActRedo();
    context_->applyCrop(crop->rect());
  } else if (QPixmap* shown = context_->displayedImage()) {
    QPainter painter(shown);
    painter.setRenderHint(QPainter::Antialiasing, true);
    a->paint(&painter, context_->zoomFactor());
  }
  if (a->viewCenter()) context_->setViewCenter(context_->toZoomed(*a->viewCenter()));
  context_->updateView();
  return true;
}

}  // namespace NS_ScrollCaptureApp
