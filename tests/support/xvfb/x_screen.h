// Pictures of the test's X server screen, for widget tests under a private Xvfb (the program links
// platform_capture).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

#include "platform/capture/display_source.h"

namespace testing_support {

// The whole screen of $DISPLAY, or a null image.
inline QImage screenImage() {
  auto x11 = capture::openX11Display(getenv("DISPLAY"), false);
  if (!x11) return QImage();
  auto frame = x11->captureArea(x11->desktopRect());
  if (!frame) return QImage();
  QImage image(frame->data(), frame->size().width(), frame->size().height(), frame->stride(), QImage::Format_RGB32);
  return image.copy();
}

// The pixels of `area` (clipped to the image) within `tolerance` of `colour` in each channel.
inline int countNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 6) {
  int n = 0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        ++n;
    }
  return n;
}

}  // namespace testing_support
