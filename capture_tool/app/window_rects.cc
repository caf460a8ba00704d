#include "capture_tool/app/window_rects.h"

#include <QString>

#include <memory>

#include "capture_tool/common/capture_image.h"
#include "platform/desktop/window_list.h"

namespace {
constexpr int kMaxTitle = 256;

QRect fromEdges(const QRect& r) {
  std::unique_ptr<QRect> out(rectFromWinRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
  return *out;
}
}  // namespace

QList<QRect>& windowRects() {
  static QList<QRect>* rects = new QList<QRect>();
  return *rects;
}

bool collectWindowRect(const desktop::DesktopWindow& window, QList<QRect>* rects) {
  const QString title = window.title.left(kMaxTitle);
  const bool taskBar = title.isEmpty() && window.dock;
  if ((title.isEmpty() && !taskBar) || window.hidden) return true;
  QRect outer = fromEdges(window.frameGeometry);
  const QRect client = fromEdges(window.geometry);
  const int d = client.left() - outer.left();
  outer.adjust(d, 0, -d, -d);
  if (window.resizable) {
    rects->append(client);
    rects->append(outer);
  }
  return true;
}

void collectAllWindowRects() {
  QList<QRect>& rects = windowRects();
  rects.clear();
  for (const desktop::DesktopWindow& window : desktop::listDesktopWindows()) {
    if (!collectWindowRect(window, &rects)) break;
  }
}
