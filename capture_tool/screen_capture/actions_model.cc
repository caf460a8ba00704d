/*
 * Keeps a drawing's actions in one list and redraws the working image from the untouched desktop
 * copy. Entries up to currentIndex_ are done; those after it are undone and wait for redo until
 * addAction deletes them. A provisional action sits last, on top of the entry it would replace,
 * until commitProvisional settles the pair or undo drops it. The application context supplies the
 * pictures and takes the finished image back.
 */
#include "capture_tool/screen_capture/actions_model.h"

#include <QDebug>
#include <QPainter>

#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/y_actions.h"
#include "capture_tool/shapes/shapes.h"

ActionsModel& ActionsModel::instance() {
  static ActionsModel model;
  return model;
}

ActionsModel::~ActionsModel() { clear(); }

void ActionsModel::addAction(YAction* action) {
  while (currentIndex_ < actions_.size() - 1) delete actions_.takeLast();
  if (!actions_.isEmpty()) commitProvisional();
  ++currentIndex_;
  actions_.append(action);
}

// Turns a provisional last action into a plain ActShape and deletes the entry before it. With
// [line, stroke, provisional] and currentIndex_ 2, the list becomes [line, shape] and
// currentIndex_ 1. The shape is cloned because the provisional action is deleted here.
bool ActionsModel::commitProvisional() {
  if (actions_.isEmpty() || !actions_.last()->isProvisional()) return false;
  if (actions_.size() >= 2) {
    delete actions_.takeAt(actions_.size() - 2);
    --currentIndex_;
  }
  auto* provisional = static_cast<ActAutoShape*>(actions_.takeLast());
  actions_.append(new ActShape(provisional->shape()->clone(), provisional->pen()));
  delete provisional;
  return true;
}

// A caller's index that names the provisional action follows it down as the entry before it goes:
// 2 becomes 1 in a list of three.
void ActionsModel::commitProvisionalKeepingIndex(int& index) {
  if (index == currentIndex_) {
    if (commitProvisional()) --index;
  } else {
    commitProvisional();
  }
}

void ActionsModel::undo() {
  if (currentIndex_ < 0) return;
  // A provisional action is deleted, not kept for redo, so [stroke, provisional] becomes [stroke]
  // with currentIndex_ 0. It must go before the rebuild, whose commitProvisional would make it
  // permanent.
  if (actions_[currentIndex_]->isProvisional()) delete actions_.takeAt(currentIndex_);
  --currentIndex_;
  rebuildDesktopPixmap();
}

void ActionsModel::redo() {
  if (currentIndex_ + 1 >= actions_.size()) return;
  ++currentIndex_;
  YAction* current = actions_[currentIndex_];
  ApplicationContext* context = ApplicationContext::instance();
  // A blur belongs beneath the other actions, and drawing it over the present image would cover
  // them, so it needs a full rebuild.
  if (dynamic_cast<ActBlur*>(current)) {
    rebuildDesktopPixmap();
  } else {
    QPixmap image = context->desktopPixmap();
    if (!image.isNull()) {
      QPainter painter(&image);
      current->draw(&painter);
      painter.end();
      context->setDesktopPixmap(image);
    }
  }
  context->repaintSurface();
}

void ActionsModel::render(QPixmap& canvas, int skip) const {
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Blurs go first whatever their place in the history, so a shape added before a blur still ends
  // up on top. A skip of -1 leaves nothing out.
  for (int i = 0; i <= currentIndex_; ++i)
    if (i != skip && dynamic_cast<ActBlur*>(actions_[i])) actions_[i]->draw(&painter);
  for (int i = 0; i <= currentIndex_; ++i)
    if (i != skip && !dynamic_cast<ActBlur*>(actions_[i]) && actions_[i]->isEnabled()) actions_[i]->draw(&painter);
}

void ActionsModel::rebuildDesktopPixmap() {
  commitProvisional();
  ApplicationContext* context = ApplicationContext::instance();
  QPixmap canvas = context->clonedDesktopPixmap().copy();
  if (!canvas.isNull()) render(canvas, -1);
  context->setDesktopPixmap(canvas);
  context->repaintSurface();
}

// Leaves the context's working image alone and, unlike a rebuild, commits nothing provisional.
QPixmap* ActionsModel::renderWithout(int index) const {
  auto* canvas = new QPixmap(ApplicationContext::instance()->clonedDesktopPixmap().copy());
  if (!canvas->isNull()) render(*canvas, index);
  return canvas;
}

void ActionsModel::clear() {
  qDeleteAll(actions_);
  actions_.clear();
  currentIndex_ = -1;
}

ActText* ActionsModel::findTextAt(const QPoint& point) const {
  for (int i = 0; i < actions_.size(); ++i) {
    auto* text = dynamic_cast<ActText*>(actions_[i]);
    if (text && text->contains(point)) {
      qDebug() << "Found text at index: " << i << " | pos : " << point << " | Rect: " << text->boundingRect();
      return text;
    }
  }
  return nullptr;
}

// Searches from the newest done action down, so where two overlap the later one is picked.
int ActionsModel::indexAt(const QPoint& point) const {
  for (int i = currentIndex_; i >= 0; --i)
    if (actions_[i]->contains(point)) return i;
  return -1;
}

int ActionsModel::indexOf(const YAction* action) const {
  for (int i = 0; i <= currentIndex_; ++i)
    if (actions_[i] == action) return i;
  return -1;
}

bool ActionsModel::isTextAt(int index) const {
  return index >= 0 && index <= currentIndex_ && dynamic_cast<ActText*>(actions_[index]);
}

void ActionsModel::moveActionBy(int index, int dx, int dy) {
  if (index >= 0 && index < actions_.size()) actions_[index]->moveBy(dx, dy);
}

namespace {
const YSegment* segmentOf(YAction* action) {
  auto* shape = dynamic_cast<ActShape*>(action);
  return shape && !shape->isProvisional() ? dynamic_cast<const YSegment*>(shape->shape()) : nullptr;
}
}  // namespace

// Tests whether the last stroke is an arrowhead drawn at one end of the line before it. Its tip
// must lie within 64 of an end and within 30% of the line's length; the stroke's own ends must lie
// within 128 and 66% of each other. A line of length 100 gives limits of 30 and 66, one of 300
// gives 64 and 128. The clones are made only on success and belong to the caller.
bool ActionsModel::isArrowGesture(YAction*& strokeCopy, YAction*& segmentCopy) const {
  if (actions_.size() < 2) return false;
  auto* stroke = dynamic_cast<ActHandDrawing*>(actions_.last());
  const YSegment* segment = segmentOf(actions_[actions_.size() - 2]);
  if (!stroke || !segment) return false;
  const QList<QPoint> points = stroke->points();
  if (points.isEmpty()) return false;
  QPoint tip;
  if (findStrokeTip(points, tip) != 1) return false;
  const float length = pointDistance(segment->p1(), segment->p2());
  if (length <= 0) return false;  // a zero-length line has no ends to aim at
  const float d = std::min(pointDistance(tip, segment->p1()), pointDistance(tip, segment->p2()));
  if (d > 64 || d * 100 / length > 30) return false;
  const float c = pointDistance(points.first(), points.last());
  if (c > 128 || c * 100 / length > 66) return false;
  strokeCopy = stroke->clone();
  segmentCopy = actions_[actions_.size() - 2]->clone();
  return true;
}

void ActionsModel::convertToArrow() {
  if (actions_.size() < 2) return;
  auto* stroke = dynamic_cast<ActHandDrawing*>(actions_.last());
  const YSegment* segment = segmentOf(actions_[actions_.size() - 2]);
  if (!stroke || !segment) return;
  QPoint tip;
  findStrokeTip(stroke->points(), tip);
  const float d1 = pointDistance(tip, segment->p1());
  const float d2 = pointDistance(tip, segment->p2());
  // The arrow starts at the line end farther from the tip. The point is copied now because segment
  // dies with its action below.
  const QPoint start = d1 > d2 ? segment->p1() : segment->p2();
  delete actions_.takeLast();
  delete actions_.takeLast();
  // Two entries go and one comes: currentIndex_ 1 falls to -1, then rises to 0 for the arrow.
  currentIndex_ -= 2;
  actions_.append(new ActShape(new YArrow(start, tip), ApplicationContext::instance()->pen()));
  ++currentIndex_;
}

// Swaps the stroke for its shape in the same slot, so currentIndex_ stands and undo does not bring
// the stroke back. An unrecognised stroke stays as it is.
bool ActionsModel::replaceWithRecognizedShape(int index) {
  if (index != currentIndex_ || index < 0) return false;
  auto* stroke = dynamic_cast<ActHandDrawing*>(actions_[index]);
  if (!stroke) return false;
  YShape* shape = recognizeShape(stroke->points());
  if (!shape) return false;
  actions_[index] = new ActShape(shape, stroke->pen());
  delete stroke;
  return true;
}

void ActionsModel::dump() const {
  qDebug().noquote() << "======= Model ===========";
  qDebug().noquote() << "nActions = " << actions_.size() << " | currentIndex = " << currentIndex_;
  for (int i = 0; i < actions_.size(); ++i) {
    const QString prefix = i == currentIndex_ + 1 ? "\t\t====\n" : "";
    qDebug().noquote() << prefix + "\t index: " + QString::number(i) + "\t" + actions_[i]->toString();
  }
  qDebug().noquote() << ">>>>>>>>>Model>>>>>>>>>>>";
}
