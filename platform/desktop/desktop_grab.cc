/*
 * Lists screens and takes their pictures, either from the real desktop or from a computed pattern.
 * An index means the same screen in both calls of a grabber, because both build the same order.
 */
#include "platform/desktop/desktop_grab.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace desktop {

QVector<QRect> QtDesktopGrabber::screens() const {
  QVector<QRect> out;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) out.push_back(primary->geometry());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) out.push_back(screen->geometry());
  }
  return out;
}

QPixmap QtDesktopGrabber::grabScreen(int index) const {
  // Must repeat the order of screens(): if Qt lists A, B and B is primary, index 0 is B and 1 is
  // A.
  QScreen* primary = QGuiApplication::primaryScreen();
  QList<QScreen*> ordered;
  if (primary) ordered.push_back(primary);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) ordered.push_back(screen);
  }
  if (index < 0 || index >= ordered.size()) return QPixmap();
  QScreen* screen = ordered[index];
  const QRect g = screen->geometry();
  return screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
}

QRgb FakeDesktopGrabber::patternColor(int screen, int x, int y) {
  // Screen 1 at (16, 0) gives red 112 + 40 = 152, green 0 and, in an odd 16-pixel cell, blue 0xc0.
  return qRgb((x * 7 + screen * 40) & 0xff, (y * 5) & 0xff, ((x / 16 + y / 16) % 2) ? 0xc0 : 0x30);
}

QPixmap FakeDesktopGrabber::grabScreen(int index) const {
  if (index < 0 || index >= screens_.size()) return QPixmap();
  const QRect g = screens_[index];
  QImage image(g.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = patternColor(index, x, y);
  }
  return QPixmap::fromImage(image);
}

}  // namespace desktop
