#include "capture_tool/common/capture_image.h"

#include <QDomDocument>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QWidget>

#include <atomic>
#include <cmath>

#include "platform/desktop/desktop_grab.h"

QRect boundingRectOfScreens(const QVector<QRect>& screens) {
  int top = 1048576, left = 1048576, bottom = -1048576, right = -1048576;
  for (const QRect& g : screens) {
    top = std::min(top, g.top());
    left = std::min(left, g.left());
    bottom = std::max(bottom, g.bottom());
    right = std::max(right, g.right());
  }
  return QRect(left, top, right - left + 1, bottom - top + 1);
}

QRect boundingRectOfScreens() { return boundingRectOfScreens(desktop::QtDesktopGrabber().screens()); }

QPixmap* grabDesktop(const QRect& bounds, const desktop::DesktopGrabber& grabber) {
  if (bounds.width() <= 0 || bounds.height() <= 0) return new QPixmap();
  auto* image = new QPixmap(bounds.size());
  image->setDevicePixelRatio(1);
  image->fill(Qt::black);
  QPainter painter(image);
  const QVector<QRect> screens = grabber.screens();
  for (int i = 0; i < screens.size(); ++i) {
    const QPixmap grab = grabber.grabScreen(i);
    painter.drawPixmap(QPoint(screens[i].left() - bounds.left(), screens[i].top() - bounds.top()), grab);
  }
  painter.end();
  return image;
}

QPixmap* grabDesktop(const QRect& bounds) { return grabDesktop(bounds, desktop::QtDesktopGrabber()); }

QRect* leftmostScreenGeometry() {
  QRect* best = nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    if (!best) {
      best = new QRect(g);
    } else if (g.left() < best->left()) {
      *best = g;
    }
  }
  return best;
}

double screenScaleFactor() {
  static const double factor = [] {
    double smallest = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
      const double dpi = screen->logicalDotsPerInchX();
      if (smallest == 0 || dpi < smallest) smallest = dpi;
    }
    return smallest > 0 ? smallest / 96.0 : 1.0;
  }();
  return factor;
}

QSize scaledSize(int w, int h) { return QSize(int(w * screenScaleFactor()), int(h * screenScaleFactor())); }
int scaled(int v) { return int(v * screenScaleFactor()); }

QPixmap* dimPixmap(const QPixmap& source) {
  auto* out = new QPixmap(source);
  QPainter painter(out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.fillRect(out->rect(), QColor(51, 51, 51, 128));
  return out;
}

void drawSelectionFrame(QPainter* painter, QRect r) {
  if (r.top() < 0) r.setTop(1);
  const QColor blue(0x00, 0x68, 0xff);
  const QPen framePen(QBrush(blue), 2, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
  painter->setPen(framePen);
  painter->drawRect(r);
  const int midX = r.left() + r.width() / 2, midY = r.top() + r.height() / 2;
  const QPoint points[] = {{r.left(), midY},  {r.left(), r.top()},    {midX, r.top()},
                           {r.right(), r.top()}, {r.right(), midY},    {r.right(), r.bottom()},
                           {midX, r.bottom()},  {r.left(), r.bottom()}};
  const QPen saved = painter->pen();
  painter->setPen(QPen(QBrush(blue), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPoint& p : points) painter->drawPoint(p);
  painter->setPen(saved);
}

void paintSelectionView(QPainter* painter, const QPixmap* image, const QPixmap* dimmed, const QRect* selection) {
  painter->drawPixmap(0, 0, *dimmed);
  if (!selection) return;
  painter->drawPixmap(*selection, *image, *selection);
  drawSelectionFrame(painter, *selection);
}

namespace {
std::atomic<qint64> pixelateSourcePixels{0};
}

qint64 pixelateConvertedPixels() { return pixelateSourcePixels.load(); }

QPixmap* pixelate(const QPixmap& source, QRect area, int block) {
  if (block < 1) block = 1;
  // Every sample lies inside the area, so only its part of the source is converted: the whole picture would
  // be copied on each call while a painter draws on it (the editor's canvas).
  const QRect needed = area.intersected(source.rect());
  QImage src;
  if (!needed.isEmpty()) {
    src = source.copy(needed).toImage();
    pixelateSourcePixels += qint64(needed.width()) * needed.height();
  }
  QImage out(area.size(), QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < area.width(); ++x) {
      const int sx = area.left() + (x / block) * block - needed.left();
      const int sy = area.top() + (y / block) * block - needed.top();
      out.setPixel(x, y, src.valid(sx, sy) ? (src.pixel(sx, sy) | 0xff000000u) : 0xff000000u);
    }
  }
  return new QPixmap(QPixmap::fromImage(out));
}

QString recolorSvgText(const QString& svg, const QString& color) {
  QString text = svg;
  for (int i = text.indexOf(" fill="); i >= 0; i = text.indexOf(" fill=", i + 1)) {
    const int q1 = text.indexOf('"', i);
    if (q1 < 0) break;
    const int q2 = text.indexOf('"', q1 + 1);
    if (q2 < 0) break;
    text.replace(q1 + 1, q2 - q1 - 1, color);
  }
  return text;
}

QPixmap recoloredSvgPixmap(const QString& path, const QSize& size, const QString& color) {
  QPixmap out(size);
  out.fill(Qt::transparent);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return out;
  QDomDocument document;
  if (!document.setContent(file.readAll())) return out;
  QDomDocument changed;
  if (!changed.setContent(recolorSvgText(document.toString(1), color))) return out;
  QSvgRenderer renderer(changed.toByteArray(1));
  if (!renderer.isValid()) return out;
  QPainter painter(&out);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return out;
}

QString padLeft(const QString& text, int width) { return text.rightJustified(width, '0'); }

QString colorToHex(const QColor& c) {
  return "#" + padLeft(QString::number(c.red(), 16), 2) + padLeft(QString::number(c.green(), 16), 2) +
         padLeft(QString::number(c.blue(), 16), 2);
}

void setBackgroundColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setBrush(QPalette::All, QPalette::Window, QBrush(color, Qt::SolidPattern));
  widget->setAutoFillBackground(true);
  widget->setPalette(palette);
}

void addDropShadow(QWidget* widget) {
  auto* effect = new QGraphicsDropShadowEffect(widget);
  effect->setBlurRadius(5.0);
  effect->setOffset(1.0, 1.0);
  effect->setColor(Qt::black);
  widget->setGraphicsEffect(effect);
}

bool rectContains(const QRect& r, const QPoint& p) {
  return r.left() <= p.x() && p.x() <= r.right() && r.top() <= p.y() && p.y() <= r.bottom();
}

bool rectsOverlap(const QRect& a, const QRect& b) {
  return a.right() >= b.left() && a.left() <= b.right() && a.bottom() >= b.top() && a.top() <= b.bottom();
}

double distanceToRect(int x, int y, const QRect& r) {
  if (r.left() <= x && x <= r.right()) return std::min(std::abs(y - r.top()), std::abs(y - r.bottom()));
  if (r.top() <= y && y <= r.bottom()) return std::min(std::abs(x - r.left()), std::abs(x - r.right()));
  const QPoint corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
  float best = -1;
  for (const QPoint& c : corners) {
    const float d = float(std::hypot(double(x - c.x()), double(y - c.y())));
    if (best < 0 || d < best) best = d;
  }
  return best;
}

QRect translateRect(const QPoint& from, const QPoint& to, const QRect& r) { return r.translated(to - from); }

QRect* rectFromWinRect(int left, int top, int right, int bottom) {
  return new QRect(left, top, right - left, bottom - top);
}

QString editModeName(int mode) {
  static const char* kNames[] = {"EM_START", "BlurMode",   "ArrowMode", "EllipseMode",   "RectShapeMode",
                                 "TextMode", "DrawMode",   "EM_END",    "UndefinedMode", "EM_END"};
  if (mode < 0 || mode > 9) return QString();
  return QString::fromLatin1(kNames[mode]);
}
