/*
 * Implements what a user can leave on a capture: text, figures, freehand strokes and pixelated
 * areas, handled through one abstract interface. Drawing takes an offset, so an item can be
 * painted elsewhere before moveBy makes the displacement permanent. Figures leave the geometry to
 * a shape they own, strokes rebuild a smoothed path from their stored points when drawn, and
 * pixelated areas read the desktop pixmap of the shared application context.
 */
#include "capture_tool/screen_capture/y_actions.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/shapes/shapes.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Pure green text gets a grey box, other colours a pale yellow one; alpha 160 lets the capture
// show through. QColor::rgb() leaves out the alpha, so a translucent green matches too.
QColor textBackgroundColor(const QColor& color) {
  if (color.rgb() == qRgb(0, 255, 0)) return QColor(187, 187, 187, 160);
  return QColor(255, 255, 204, 160);
}

ActText::ActText(const QString& text, const QFont& font, const QRect& rect, const QColor& color, int leftMargin,
                 int topMargin, int rightMargin, int bottomMargin)
    : text_(text),
      rect_(rect),
      leftMargin_(leftMargin),
      rightMargin_(rightMargin),
      topMargin_(topMargin),
      bottomMargin_(bottomMargin),
      color_(color),
      font_(font) {
  qDebug() << "ActText::ActText - color: " << color << " | fontSize: " << font.pointSize();
}

void ActText::drawAt(QPainter* painter, int dx, int dy) {
  const QStringList lines = splitLines(text_);
  const QFontMetrics metrics(font_);
  const int h = metrics.height();
  const int x = rect_.left() + 3 + leftMargin_ + dx;
  // drawText takes a baseline, so the first line goes one height below the top: with top 100 and a
  // line height of 16 the baselines are 116 and 132, and the box starts at 104.
  int y = rect_.top() + h + dy;
  painter->setPen(color_);
  QFont font = painter->font();
  font.setPointSize(font_.pointSize());
  painter->setFont(font);
  // The baselines sit a line height below each line's top, so the box goes down with the glyphs.
  const QRect box = rect_.translated(dx, dy).adjusted(0, h / 4, 8, h / 4);
  painter->fillRect(box, textBackgroundColor(color_));
  for (const QString& line : lines) {
    painter->drawText(QPoint(x, y), line);
    y += h;
  }
}

QString ActText::toString() const {
  QString out;
  QDebug(&out).nospace() << "ActText: boundingRect = " << rect_ << " | fontSizePoints = " << font_.pointSize()
                         << " | fontColor: " << color_;
  return out;
}

YAction* ActText::clone() const {
  // The constructor takes the margins as left, top, right, bottom, while the fields are declared
  // left, right, top, bottom.
  return new ActText(text_, font_, rect_, color_, leftMargin_, topMargin_, rightMargin_, bottomMargin_);
}

void ActText::setText(const QString& text) {
  text_ = text;
  // Keeps the top-left corner and measures the size again, so that picking follows the new text.
  rect_.setSize(textBlockSize(text_, font_));
}

void ActText::setFontSize(int points) {
  font_.setPointSizeF(points);
  rect_.setSize(textBlockSize(text_, font_));
}

void strokeSegment(QPainterPath& path, const QPoint& q, const QPoint& m, QPointF& end) {
  const double d = std::hypot(double(m.x() - q.x()), double(m.y() - q.y()));
  // Cuts 10 px at both ends, or half the piece when it is shorter than 20 px; d is 0 for a
  // repeated point, which must not divide. From (0,0) to (40,0), t is 0.25: the curve ends at
  // (10,0) and the line at (30,0), where the next call starts rounding the corner at (40,0).
  const double t = d == 0 ? 0.5 : std::min(10.0 / d, 0.5);
  const QPointF qf(q), mf(m);
  path.quadTo(qf, qf + t * (mf - qf));
  end = mf + t * (qf - mf);
  path.lineTo(end);
}

ActShape::ActShape(YShape* shape, const QPen& pen) : shape_(shape), pen_(pen) {}
ActShape::~ActShape() { delete shape_; }

void ActShape::drawAt(QPainter* painter, int dx, int dy) {
  painter->setPen(pen_);
  painter->setRenderHint(QPainter::Antialiasing);
  shape_->drawAt(painter, dx, dy, 1.0f);
}
void ActShape::moveBy(int dx, int dy) { shape_->moveBy(dx, dy); }
bool ActShape::contains(const QPoint& p) const { return shape_->contains(p); }
QString ActShape::toString() const { return "ActShape: [" + shape_->toString() + "]"; }
YAction* ActShape::clone() const { return new ActShape(shape_->clone(), pen_); }
QRect ActShape::boundingRect() const { return shape_->boundingRect(); }

ActAutoShape::ActAutoShape(const YShape& shape, const QPen& pen) : ActShape(shape.clone(), pen) {}
// Overridden so that a copy stays provisional; the base version would return a plain ActShape.
YAction* ActAutoShape::clone() const { return new ActAutoShape(*shape(), pen()); }
QString ActAutoShape::toString() const { return "ActAutoShape: [" + shape()->toString() + "]"; }

QPainterPath ActHandDrawing::path(int dx, int dy) const {
  if (points_.isEmpty()) return QPainterPath();
  const QPoint d(dx, dy);
  QPainterPath path(QPointF(points_.first() + d));
  QPointF end;
  for (int i = 1; i < points_.size(); ++i) strokeSegment(path, points_[i - 1] + d, points_[i] + d, end);
  return path;
}

void ActHandDrawing::drawAt(QPainter* painter, int dx, int dy) {
  painter->setPen(pen_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->drawPath(path(dx, dy));
}
void ActHandDrawing::moveBy(int dx, int dy) {
  for (QPoint& p : points_) p += QPoint(dx, dy);
}
// Picked near its stored points only, not along the pieces between them nor inside the area it encloses.
bool ActHandDrawing::contains(const QPoint& p) const {
  // The 8 px limit is inclusive. With stored points (0,0) and (40,0), a press at (20,0) misses
  // because it is 20 px from both.
  return std::any_of(points_.begin(), points_.end(), [&p](const QPoint& q) {
    return std::hypot(double(q.x() - p.x()), double(q.y() - p.y())) <= 8.0;
  });
}
QString ActHandDrawing::toString() const {
  QString out;
  QDebug debug(&out);
  debug << "ActHandDrawing: [ fp = ";
  if (!points_.isEmpty()) debug << points_.first();
  debug << ", lp = ";
  if (!points_.isEmpty()) debug << points_.last();
  debug << "]";
  return out;
}
QRect ActHandDrawing::boundingRect() const { return pointsBounds(points_); }

void ActBlur::drawAt(QPainter* painter, int dx, int dy) {
  const QPixmap& source = ApplicationContext::instance()->clonedDesktopPixmap();
  if (source.isNull()) return;
  // The offset moves the place where the result is painted, not the area read, which stays rect_
  // in the desktop copy. The pixmap returned belongs to this call and is freed after drawing.
  std::unique_ptr<QPixmap> blurred(pixelate(source, rect_, 8));
  if (blurred) painter->drawPixmap(rect_.topLeft() + QPoint(dx, dy), *blurred);
}
QString ActBlur::toString() const { return "ActBlur: to be refactored"; }
