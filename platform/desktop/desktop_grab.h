// Grabbing the desktop's screens, behind an interface so that tests can use a synthetic desktop.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QVector>

namespace desktop {

class DesktopGrabber {
 public:
  virtual ~DesktopGrabber() = default;
  // Geometry of every screen in virtual-desktop coordinates, primary first.
  virtual QVector<QRect> screens() const = 0;
  // The picture of screen `index` (null for an unknown index).
  virtual QPixmap grabScreen(int index) const = 0;
};

// The real screens through QScreen::grabWindow.
class QtDesktopGrabber : public DesktopGrabber {
 public:
  QVector<QRect> screens() const override;
  QPixmap grabScreen(int index) const override;
};

// Screens of given sizes whose pictures are a fixed pattern: each pixel (x, y) of screen i has the colour
// patternColor(i, x, y).
class FakeDesktopGrabber : public DesktopGrabber {
 public:
  explicit FakeDesktopGrabber(QVector<QRect> screens) : screens_(std::move(screens)) {}
  QVector<QRect> screens() const override { return screens_; }
  QPixmap grabScreen(int index) const override;
  static QRgb patternColor(int screen, int x, int y);

 private:
  QVector<QRect> screens_;
};

}  // namespace desktop
