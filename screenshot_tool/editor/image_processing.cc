/*
 * Turns mouse gestures and typed text into pixels on the layers, with the mode set by onGetMode
 * deciding which path a press, move and release take. Freehand tools paint into scratch copies on
 * a timer and replace the layers on release; shapes are previewed on a copy of the flattened
 * picture and painted for real at the end. Text paints its fill at once, lets worker threads
 * render the outline, and is completed by a polling timer or early by finishText. Each of these
 * changes a layer between beginStep and commitStep, because the history stores the pixels from
 * before the change. Only one step can be open at a time, so work that would start another one
 * finishes a pending text first.
 */
#include "screenshot_tool/editor/image_processing.h"

#include <QPainter>
#include <QPolygon>
#include <QSignalMapper>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "screenshot_tool/widgets/widget_kit.h"

namespace shot {

namespace {

// Layers, scratch copies and saved regions share this format, which lets sameRegion compare raw
// bytes.
constexpr QImage::Format kLayerFormat = QImage::Format_ARGB32_Premultiplied;

QImage transparentImage(const QSize& size) {
  QImage image(size, kLayerFormat);
  // A QImage created from a size holds uninitialised pixels, so the fill is required.
  image.fill(Qt::transparent);
  return image;
}

// Blank lines are kept, and even an empty string splits into one entry, so the line count used as
// a divisor in drawAText is never zero.
QStringList textLines(const QString& text) { return text.split(QLatin1Char('\n')); }

// The list must hold at least one point. Both corners are inclusive: (2,3) and (5,3) give a
// rectangle 4 wide and 1 high, so a perfectly horizontal line still has a non-empty extent.
QRect pointsRect(std::initializer_list<QPoint> points) {
  QPoint low = *points.begin(), high = low;
  for (const QPoint& p : points) {
    low = QPoint(std::min(low.x(), p.x()), std::min(low.y(), p.y()));
    high = QPoint(std::max(high.x(), p.x()), std::max(high.y(), p.y()));
  }
  return QRect(low, high);
}

QRect widened(const QRect& rect, int margin) { return rect.adjusted(-margin, -margin, margin, margin); }

// True when the layer holds exactly `crop` at `rect`.
bool sameRegion(const QImage& layer, const QRect& rect, const QImage& crop) {
  if (crop.format() != layer.format() || crop.size() != rect.size()) return false;
  // Compares only the bytes of the pixels in each row, at the rectangle's offset in the layer. The
  // rectangle must lie inside the layer; beginStep guarantees that by clipping.
  const size_t bytes = size_t(rect.width()) * size_t(layer.depth() / 8);
  const size_t offset = size_t(rect.left()) * size_t(layer.depth() / 8);
  for (int y = 0; y < rect.height(); ++y) {
    if (std::memcmp(layer.constScanLine(rect.top() + y) + offset, crop.constScanLine(y), bytes) != 0) return false;
  }
  return true;
}

// The box the text takes when laid out in `rect` as QPainter::drawText lays it out there.
QRect textLayoutBounds(const QFont& font, const QRect& rect, const QString& text) {
  // Measuring text needs an active painter, so a one-pixel image serves as its device; nothing is
  // drawn on it.
  QImage probe(1, 1, kLayerFormat);
  QPainter painter(&probe);
  painter.setFont(font);
  return painter.boundingRect(QRectF(rect), text, QTextOption()).toAlignedRect() | rect;
}

}  // namespace

// An empty area leaves the image null. run() then returns at once, but the thread still finishes
// and is counted like the others.
TextThread::TextThread(const QRect& rect, const QRect& area, qreal opacity)
    : rect_(rect), area_(area), opacity_(opacity) {
  if (!area.isEmpty()) image_ = transparentImage(area.size());
}

QRect TextThread::outlineArea(const QPainterPath& path, int strokeWidth, const QSize& layers) {
  if (path.isEmpty()) return QRect();
  return widened(path.controlPointRect().toAlignedRect(), strokeWidth + 2).intersected(QRect(QPoint(0, 0), layers));
}

// Runs on the worker thread and touches only this object's members, so the pen and path must be
// set before start() and the image read only after the thread has finished.
void TextThread::run() {
  if (image_.isNull()) return;
  QPainter painter(&image_);
  // Shifts layer coordinates into the smaller image: with an area starting at (100,40), layer
  // point (103,45) lands on pixel (3,5).
  painter.translate(-area_.topLeft());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(pen_);
  painter.drawPath(path_);
}

ImageProcessing::ImageProcessing(QWidget* parent)
    : QWidget(parent),
      freehandTimer_(new QTimer(this)),
      workerLimit_(std::min(QThread::idealThreadCount(), 8)) {
  // drawAText divides by this limit, so it must be at least one.
  if (workerLimit_ < 1) workerLimit_ = 1;
  freehandTimer_->setInterval(20);
  connect(freehandTimer_, &QTimer::timeout, this, &ImageProcessing::onFreehandTick);
}

ImageProcessing::~ImageProcessing() {
  // A text still rendering: its workers paint only their own images; wait for them so none outlives the engine.
  for (TextThread* worker : workers_) {
    // The workers have no QObject parent, so this list owns them; a QThread must not be destroyed
    // while it is still running.
    worker->wait();
    delete worker;
  }
}

// The index order matches Step::saved, so the history functions can loop over layers and saved
// regions together.
QImage* ImageProcessing::layer(int i) {
  switch (i) {
    case 0:
      return &baseLayer_;
    case 1:
      return &penLayer_;
    default:
      return &highlightLayer_;
  }
}

void ImageProcessing::loadSelection(const QPixmap& image, int, int) {
  imageLoaded_ = true;
  if (!firstLoad_) return;
  baseLayer_ = image.toImage().convertToFormat(kLayerFormat);
  originalImage_ = baseLayer_;
  penLayer_ = transparentImage(baseLayer_.size());
  highlightLayer_ = transparentImage(baseLayer_.size());
  compositeCache_ = baseLayer_;
  compositionCanvas_ = transparentImage(originalImage_.size());
  undo_.clear();
  redo_.clear();
  firstLoad_ = false;
}

QPixmap ImageProcessing::customCompositionPixmap() {
  if (compositionCanvas_.size() != originalImage_.size()) compositionCanvas_ = transparentImage(originalImage_.size());
  // The canvas is reused between calls, so the previous picture has to be cleared first.
  compositionCanvas_.fill(Qt::transparent);
  {
    QPainter painter(&compositionCanvas_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, baseLayer_);
    painter.drawImage(0, 0, penLayer_);
    painter.setOpacity(0.4);
    // During a freehand gesture the scratch copy stands in for the highlight layer. The 40 %
    // applies to the layer as a whole, so crossing strokes of an opaque colour do not get darker
    // where they overlap.
    painter.drawImage(0, 0, highlighting_ ? highlightScratch_ : highlightLayer_);
  }
  return QPixmap::fromImage(compositionCanvas_);
}

void ImageProcessing::onGetMode(Modes m) {
  switch (m) {
    case Undo:
      mode_ = Undo;
      undo();
      break;
    case Redo:
      redo();
      break;
    case Pen:
    case Highlighter:
    case Text:
      mode_ = m;
      break;
    case Rectangle:
    case Ellipse:
    case Line:
    case Arrow:
    case Pixelate:
      mode_ = m;
      // Choosing one of these tools ends a gesture in progress: further moves draw no preview
      // until the next press.
      gestureActive_ = false;
      break;
    default:
      mode_ = None;
      break;
  }
}

void ImageProcessing::onMousePress(int x, int y) {
  if (baseLayer_.isNull()) return;  // no picture loaded yet: nothing to draw on
  // Must come before the picture is flattened and the scratch copies are taken, or they would lack
  // the finished text and the release would write the old pixels back over it.
  if (mode_ == Pen || mode_ == Highlighter || isShapeMode(mode_) || mode_ == Pixelate) finishText();
  pressPoint_ = QPoint(x, y);
  gestureExtent_ = QRect(pressPoint_, QSize(1, 1));
  idle_ = false;
  escaped_ = false;
  pressed_ = true;
  gestureActive_ = true;
  ringCount_ = 0;
  // This snapshot is the backdrop for shape previews and for live pen strokes during the gesture.
  compositeCache_ = customCompositionPixmap().toImage().convertToFormat(kLayerFormat);
  if (mode_ == Pen || mode_ == Highlighter) {
    // Strokes go into copies, so an escaped gesture leaves the real layers untouched.
    penScratch_ = penLayer_.copy();
    highlightScratch_ = highlightLayer_.copy();
    highlighting_ = true;
    freehandTimer_->start(20);
  }
}

void ImageProcessing::onMouseMove(int x, int y) {
  currentPoint_ = QPoint(x, y);
  moved_ = true;
  if (!gestureActive_ || escaped_ || baseLayer_.isNull()) return;
  // Grows with every move, not just with the points the freehand timer samples, and later bounds
  // the region saved for undo.
  gestureExtent_ |= QRect(currentPoint_, QSize(1, 1));
  if (isShapeMode(mode_) || mode_ == Pixelate) {
    drawShape(false);
    previewDrawn_ = true;
  }
}

void ImageProcessing::onMouseRelease(int, int) {
  pressed_ = false;
  moved_ = false;
  gestureActive_ = false;
  if (mode_ != None && !escaped_ && !baseLayer_.isNull()) {
    if (mode_ == Pen || mode_ == Highlighter) {
      // Saves the old pixels, so it must run before the scratch copies replace the layers;
      // afterwards commitStep would find no difference and keep nothing to undo.
      beginStep(widened(gestureExtent_, strokeMargin()));
      // Both scratch copies are taken over whichever tool was used. The one not drawn on equals
      // its layer, and commitStep drops it from the step.
      penLayer_ = penScratch_;
      highlightLayer_ = highlightScratch_;
      highlighting_ = false;
      compositeCache_ = customCompositionPixmap().toImage().convertToFormat(kLayerFormat);
      freehandTimer_->stop();
      commitStep();
      emit getDisplayImage(QPixmap::fromImage(compositeCache_));
      emit enableUndo(true);
    } else if (isShapeMode(mode_) || mode_ == Pixelate) {
      // A click without a move has drawn no preview and therefore adds neither a shape nor a step.
      if (previewDrawn_) drawShape(true);
      previewDrawn_ = false;
    }
    compositionCanvas_ = transparentImage(originalImage_.size());
  }
  idle_ = true;
}

// The flag stays set until the next press, so the release that follows commits nothing. Clearing
// highlighting_ before flattening makes the picture show the real layers again instead of the
// abandoned scratch copy.
void ImageProcessing::onEscapeDrawingAction() {
  escaped_ = true;
  if (mode_ == Pen || mode_ == Highlighter) freehandTimer_->stop();
  highlighting_ = false;
  if (imageLoaded_) emit getDisplayImage(customCompositionPixmap());
}

// Smooths the stroke by keeping the last three sampled points and joining the midpoints between
// them. For (0,0), (10,0), (10,10) the second tick draws a line from (0,0) to (5,0), and the third
// a curve from (5,0) to (10,5) pulled towards (10,0). The next curve starts at (10,5), so the
// pieces meet.
void ImageProcessing::onFreehandTick() {
  if (!pressed_ || !moved_ || (mode_ != Pen && mode_ != Highlighter)) return;
  ++ringCount_;
  if (ringCount_ == 1) {
    p0_ = currentPoint_;
  } else if (ringCount_ == 2) {
    p1_ = currentPoint_;
  } else if (ringCount_ == 3) {
    p2_ = currentPoint_;
  } else {
    p0_ = p1_;
    p1_ = p2_;
    p2_ = currentPoint_;
  }
  // The sampled point can stem from a move made before the press, which onMouseMove did not add to
  // the extent.
  gestureExtent_ |= QRect(currentPoint_, QSize(1, 1));
  m01_ = QPoint((p0_.x() + p1_.x()) / 2, (p0_.y() + p1_.y()) / 2);
  m12_ = QPoint((p1_.x() + p2_.x()) / 2, (p1_.y() + p2_.y()) / 2);
  QImage* scratch = mode_ == Pen ? &penScratch_ : &highlightScratch_;
  const QPen pen(penColor_, penWidth_, Qt::SolidLine, Qt::RoundCap);
  // The stroke is painted twice: into the flattened picture for display and into the scratch copy
  // that becomes the layer on release.
  for (QImage* target : {&compositeCache_, scratch}) {
    QPainter painter(target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    if (ringCount_ == 2) {
      painter.drawLine(p0_, m01_);
    } else if (ringCount_ > 2) {
      QPainterPath path(m01_);
      path.cubicTo(m01_, p1_, m12_);
      painter.drawPath(path);
    }
  }
  // The pen is opaque over the backdrop, so the cached picture can be shown as it is. A
  // highlighter stroke needs a new composition to appear at the layer's 40 %.
  if (mode_ == Pen) {
    emit getDisplayImage(QPixmap::fromImage(compositeCache_));
  } else {
    emit getDisplayImage(customCompositionPixmap());
  }
}

// Returns a box with non-negative sides for any drag direction. With the square constraint the
// shorter side wins and the press point stays a corner: a press at (10,10) dragged to (40,-10)
// gives side 20 and a box from (10,-10).
QRect ImageProcessing::shapeBox() const {
  const QPoint& p = pressPoint_;
  const QPoint& c = currentPoint_;
  const int dx = c.x() - p.x(), dy = c.y() - p.y();
  if (squareConstraint_ && (mode_ == Rectangle || mode_ == Ellipse)) {
    const int s = std::min(std::abs(dx), std::abs(dy));
    const int left = p.x() >= c.x() ? p.x() - s : p.x();
    const int top = p.y() >= c.y() ? p.y() - s : p.y();
    return QRect(left, top, s, s);
  }
  return QRect(std::min(p.x(), c.x()), std::min(p.y(), c.y()), std::abs(dx), std::abs(dy));
}

void ImageProcessing::paintShape(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(penColor_, penWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter->setBrush(Qt::NoBrush);
  const QPoint& p = pressPoint_;
  const QPoint& c = currentPoint_;
  switch (mode_) {
    case Rectangle:
      painter->drawRect(shapeBox());
      break;
    case Ellipse:
      painter->drawEllipse(shapeBox());
      break;
    case Line:
      painter->drawLine(p, c);
      break;
    case Arrow: {
      const ArrowGeometry arrow = arrowGeometry();
      // The shaft stops at the base of the head, so a thick line does not show beside the tip.
      if (arrow.shaft) painter->drawLine(p, arrow.shaftEnd);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QBrush(penColor_, Qt::SolidPattern));
      painter->drawPolygon(arrow.head);
      break;
    }
    default:
      break;
  }
}

// Works in a frame turned so that v runs along the drag and u across it. With pen width 4 and a
// drag from (0,0) to (100,0), the head is 20 long, the shaft ends at (80,0), and the head's
// corners are (80,5), (80,-5) and (100,0).
ImageProcessing::ArrowGeometry ImageProcessing::arrowGeometry() const {
  const QPoint& p = pressPoint_;
  const QPoint& c = currentPoint_;
  const int dx = c.x() - p.x(), dy = c.y() - p.y();
  const int d = int(std::sqrt(double(dx) * dx + double(dy) * dy));
  const double a = std::atan2(double(dy), double(dx)) - M_PI / 2;
  const int head = 5 * penWidth_;
  auto rotated = [&](int u, int v) {
    return QPoint(p.x() + int(std::lround(u * std::cos(a) - v * std::sin(a))),
                  p.y() + int(std::lround(u * std::sin(a) + v * std::cos(a))));
  };
  ArrowGeometry arrow;
  // A drag shorter than the head gets no shaft, and d - head turns negative: a length of 12 with a
  // head of 20 puts the base 8 pixels behind the press point.
  arrow.shaft = d >= head;
  arrow.shaftEnd = QPoint(p.x() + int((d - head) * std::sin(-a)), p.y() + int((d - head) * std::cos(a)));
  arrow.head = QPolygon({rotated(-head / 4, d - head), rotated(head / 4, d - head), c});
  return arrow;
}

QRect ImageProcessing::shapeExtent() const {
  const QPoint& p = pressPoint_;
  const QPoint& c = currentPoint_;
  switch (mode_) {
    case Pixelate:
      // Pixelating changes no pixel outside the box, so no pen margin is added.
      return shapeBox();
    case Rectangle:
    case Ellipse: {
      const QRect box = shapeBox();
      // QPainter's outline runs to left + width and top + height, one pixel beyond QRect's own
      // right and bottom, so the far corner is computed by hand.
      return widened(pointsRect({box.topLeft(), box.topLeft() + QPoint(box.width(), box.height())}), strokeMargin());
    }
    case Arrow: {
      // A short arrow's head reaches up to five pen widths behind the press point.
      const ArrowGeometry arrow = arrowGeometry();
      return widened(pointsRect({p, c, arrow.shaftEnd, arrow.head[0], arrow.head[1], arrow.head[2]}), strokeMargin());
    }
    default:
      return widened(pointsRect({p, c}), strokeMargin());
  }
}

// Fills cells of 5 by 5 pixels with the colour of their centre pixel. The loop conditions keep
// that centre inside the block, and clamping folds the rest of a cut-off cell back: at width 8 the
// second cell samples column 7 and fills columns 5 to 7.
void ImageProcessing::pixelateInto(QImage* target, const QRect& requested) {
  const QRect box = requested.intersected(target->rect());
  if (box.isEmpty()) return;
  QImage block = target->copy(box);
  const int w = block.width(), h = block.height();
  if (w > 2) {
    for (int cx = 4; cx - 2 < w; cx += 5) {
      if (h <= 2) break;
      for (int cy = 4; cy - 2 < h; cy += 5) {
        const QRgb colour = block.pixel(cx - 2, cy - 2);
        for (int x = cx - 4; x <= cx; ++x) {
          for (int y = cy - 4; y <= cy; ++y) {
            block.setPixel(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), colour);
          }
        }
      }
    }
  }
  QPainter painter(target);
  // Replaces the target's pixels, alpha included, instead of blending over them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(box.topLeft(), block);
}

void ImageProcessing::drawShape(bool finalForm) {
  if (!finalForm) {
    // Each move starts again from the snapshot taken at the press, so earlier previews leave no
    // trace.
    QImage preview = compositeCache_.copy();
    {
      QPainter painter(&preview);
      if (mode_ == Pixelate) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(2, 166, 250), 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(shapeBox());
      } else {
        paintShape(&painter);
      }
    }
    emit getDisplayImage(QPixmap::fromImage(preview));
    return;
  }
  // The old pixels have to be saved before either branch below paints.
  beginStep(shapeExtent());
  compositeCache_ = customCompositionPixmap().toImage().convertToFormat(kLayerFormat);
  if (mode_ == Pixelate) {
    // Only the base layer is pixelated; pen and highlight marks above it stay sharp.
    pixelateInto(&baseLayer_, shapeBox());
  } else {
    QPainter painter(&penLayer_);
    paintShape(&painter);
  }
  emit getDisplayImage(customCompositionPixmap());
  commitStep();
  emit enableUndo(true);
}

// Saves the region from all three layers without knowing which will change; commitStep sorts that
// out. The caller must paint within the extent, because undo restores nothing outside it.
void ImageProcessing::beginStep(const QRect& extent) {
  pending_ = Step();
  pending_.rect = extent.intersected(baseLayer_.rect());
  // An extent that misses the layers intersects to a null rectangle, for which QImage::copy would
  // return the whole image.
  if (!pending_.rect.isEmpty()) {
    for (int i = 0; i < 3; ++i) pending_.saved[i] = layer(i)->copy(pending_.rect);
  }
  stepOpen_ = true;
}

// Does nothing unless a step is open. Regions that are still identical are released to save
// memory, and once the history exceeds kMaxSteps the oldest step is dropped and can no longer be
// undone.
void ImageProcessing::commitStep() {
  if (!stepOpen_) return;
  stepOpen_ = false;
  for (int i = 0; i < 3; ++i) {
    QImage& saved = pending_.saved[i];
    if (!saved.isNull() && sameRegion(*layer(i), pending_.rect, saved)) saved = QImage();
  }
  undo_.append(pending_);
  pending_ = Step();
  while (undo_.size() > kMaxSteps) undo_.removeFirst();
  // A new drawing ends the redo history: the undone steps no longer apply on top of it.
  if (!redo_.isEmpty()) {
    redo_.clear();
    emit enableRedo(false);
  }
}

// Exchanges saved and current pixels, so the same call serves undo and redo: applying it twice
// restores the starting state.
void ImageProcessing::swapStep(Step* step) {
  for (int i = 0; i < 3; ++i) {
    QImage& saved = step->saved[i];
    if (saved.isNull()) continue;
    QImage current = layer(i)->copy(step->rect);
    {
      QPainter painter(layer(i));
      // Transparent saved pixels must overwrite the layer; with normal blending an undone stroke
      // would stay visible.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(step->rect.topLeft(), saved);
    }
    saved = current;
  }
}

// Layers dropped by commitStep are null images and add zero bytes; a step still open is not
// counted.
qint64 ImageProcessing::historyBytes() const {
  qint64 bytes = 0;
  for (const QList<Step>* list : {&undo_, &redo_}) {
    for (const Step& step : *list) {
      for (const QImage& saved : step.saved) bytes += saved.sizeInBytes();
    }
  }
  return bytes;
}

void ImageProcessing::undo() {
  // A text still rendering is committed first, so it is the step this call undoes.
  finishText();
  if (!undo_.isEmpty()) {
    Step step = undo_.takeLast();
    swapStep(&step);
    redo_.append(step);
    while (redo_.size() > kMaxSteps) redo_.removeFirst();
    emit getDisplayImage(customCompositionPixmap());
    emit enableRedo(true);
  }
  if (undo_.isEmpty()) emit enableUndo(false);
}

void ImageProcessing::redo() {
  // If a text was still rendering, committing it clears the redo history and nothing is left to
  // redo.
  finishText();
  if (!redo_.isEmpty()) {
    Step step = redo_.takeLast();
    swapStep(&step);
    // No trimming is needed here: steps only move between the two lists and a new drawing empties
    // redo_, so together they never exceed kMaxSteps.
    undo_.append(step);
    emit getDisplayImage(customCompositionPixmap());
    emit enableUndo(true);
  }
  if (redo_.isEmpty()) emit enableRedo(false);
}

void ImageProcessing::textMetricsFor(int penWidth, int* fontSize, int* strokeWidth, int* spacing) {
  switch (penWidth) {
    case 4:
      *fontSize = 24, *strokeWidth = 4, *spacing = 1;
      break;
    case 6:
      *fontSize = 30, *strokeWidth = 6, *spacing = 2;
      break;
    case 10:
      *fontSize = 36, *strokeWidth = 8, *spacing = 3;
      break;
    default:
      *spacing = 1;
      break;
  }
}

// Only the green component decides: red (255,0,0) gets a white outline, yellow (255,255,0) a black
// one.
QColor ImageProcessing::outlineColorFor(const QColor& textColor) {
  return textColor.green() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// Draws the plain text straight away, starts the outline workers and returns. The step opened here
// stays open until onDrawText commits it, and a non-null textTimer_ marks that period.
void ImageProcessing::drawAText(QString text, QRect rect) {
  if (text.isEmpty() || baseLayer_.isNull()) return;
  if (textTimer_) return;  // the previous text is still rendering; the label accepts no new text meanwhile
  textContent_ = text;
  textMetricsFor(penWidth_, &textFontSize_, &textStrokeWidth_, &textSpacingFactor_);
  textRect_ = rect.adjusted(-1, -1, 0, 0);
  strokeLayer_ = transparentImage(penLayer_.size());
  workersDone_ = 0;
  allWorkersDone_ = false;
  emit drawTextEnd(false);

  workers_.clear();
  mappers_.clear();
  collected_.clear();
  textWorkerBytes_ = 0;
  const QFont font = makeFont(textFontSize_, 0);
  const QStringList lines = textLines(textContent_);
  const int n = lines.size();
  const QPen outline(outlineColorFor(penColor_), textStrokeWidth_);
  const int linesPerWorker = n / workerLimit_;
  if (n < workerLimit_) workerLimit_ = 1;
  const int count = workerLimit_;
  auto addLine = [&](QPainterPath& path, int j) {
    // addText expects a baseline, hence the added font size. With top 100, height 135, font size
    // 24, spacing factor 1 and three lines, the baselines are 124, 164 and 204.
    const int y = textRect_.top() + textFontSize_ + ((textRect_.height() - 15 * textSpacingFactor_) * j) / n;
    path.addText(QPointF(textRect_.left(), y), font, lines[j]);
  };
  QList<QPainterPath> paths;
  QRectF outlineBounds;
  for (int i = 0; i < count; ++i) {
    QPainterPath path;
    if (count == 1) {
      for (int j = 0; j < n; ++j) addLine(path, j);
    } else {
      // Lines are dealt out in equal runs and the last worker also takes the remainder: ten lines
      // on four workers give 2, 2, 2 and 4.
      for (int j = i * linesPerWorker; j < (i + 1) * linesPerWorker; ++j) addLine(path, j);
      if (i == count - 1) {
        for (int j = count * linesPerWorker; j < n; ++j) addLine(path, j);
      }
    }
    if (!path.isEmpty()) outlineBounds |= path.controlPointRect();
    paths.append(path);
  }
  // The step covers the text as laid out in its box (lines may run past it) and the outline, which lands two
  // pixels lower, each widened by the outline pen and the glyphs' overhang.
  QRect extent = textLayoutBounds(font, textRect_, textContent_);
  if (!outlineBounds.isEmpty()) extent |= outlineBounds.toAlignedRect().translated(0, 2);
  beginStep(widened(extent, textStrokeWidth_ + textFontSize_ / 2 + 2));

  for (int i = 0; i < count; ++i) {
    const QRect area = TextThread::outlineArea(paths[i], textStrokeWidth_, penLayer_.size());
    auto* worker = new TextThread(textRect_, area, 1.0);
    textWorkerBytes_ += worker->image().sizeInBytes();
    worker->setPen(outline);
    worker->setPath(paths[i]);
    auto* mapper = new QSignalMapper(this);
    // The finished signal comes from the worker thread while the mapper lives in this one, so Qt
    // queues it and strokeLayer_ is painted only on the engine's thread.
    connect(worker, &QThread::finished, mapper, QOverload<>::of(&QSignalMapper::map));
    mapper->setMapping(worker, i);
    connect(mapper, &QSignalMapper::mappedInt, this, &ImageProcessing::getTextStrokeImage);
    workers_.append(worker);
    mappers_.append(mapper);
    collected_.append(false);
    // Started last: the worker reads its pen and path without a lock, so they must not change from
    // here on.
    worker->start(QThread::InheritPriority);
  }
  textTimer_ = new QTimer(this);
  connect(textTimer_, &QTimer::timeout, this, &ImageProcessing::onDrawText);
  textTimer_->start(10);

  {
    QPainter painter(&penLayer_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(penColor_);
    painter.setFont(font);
    painter.drawText(QRectF(textRect_), textContent_);
  }
  emit getDisplayImage(customCompositionPixmap());
}

void ImageProcessing::getTextStrokeImage(int index) {
  // finishText may collect a worker before its queued signal arrives; the flag keeps a late signal
  // from painting or counting it twice.
  if (index < 0 || index >= workers_.size() || collected_[index]) return;
  collected_[index] = true;
  const TextThread* worker = workers_[index];
  if (!worker->image().isNull()) {
    QPainter painter(&strokeLayer_);
    // Moves the image back to its place in the layer, two pixels lower, as the extent in drawAText
    // allows for.
    painter.drawImage(worker->origin() + QPoint(0, 2), worker->image());
  }
  if (++workersDone_ >= workers_.size()) allWorkersDone_ = true;
}

void ImageProcessing::finishText() {
  if (!textTimer_) return;
  for (int i = 0; i < workers_.size(); ++i) {
    if (collected_[i]) continue;
    // Blocking here keeps queued signals from being delivered, so the results are collected by
    // hand. After the loop all workers are counted and onDrawText runs to its end.
    workers_[i]->wait();
    getTextStrokeImage(i);
  }
  onDrawText();
}

void ImageProcessing::onDrawText() {
  // The timer calls this every 10 ms, and it returns early until the last outline has been
  // collected.
  if (!allWorkersDone_) return;
  {
    QPainter painter(&penLayer_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRect(QPoint(0, 0), penLayer_.size()), strokeLayer_);
    painter.setPen(penColor_);
    painter.setFont(makeFont(textFontSize_, 0));
    // The outline has just covered the plain text drawn earlier, so the fill is painted again on
    // top.
    painter.drawText(QRectF(textRect_), textContent_);
  }
  emit getDisplayImage(customCompositionPixmap());
  textTimer_->stop();
  // This slot may be running from the timer's own signal, so deletion is left to the event loop.
  // The null pointer lets drawAText accept a new text.
  textTimer_->deleteLater();
  textTimer_ = nullptr;
  commitStep();
  emit enableUndo(true);
  for (TextThread* worker : workers_) {
    // The finished signal is sent shortly before the thread has really ended, so the wait is
    // needed before deleting it.
    worker->wait();
    delete worker;
  }
  qDeleteAll(mappers_);  // with them the finished signals of workers collected early, not yet delivered
  workers_.clear();
  mappers_.clear();
  collected_.clear();
  allWorkersDone_ = false;
  // Emitted after the cleanup, so a receiver that starts another text at once finds the lists
  // empty and the step closed.
  emit drawTextEnd(true);
}

}  // namespace shot
