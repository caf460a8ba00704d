/*
 * Wraps Qt's font measuring and the platform's desktop functions for the call windows, and maps
 * device-change codes to text ids; none of it keeps state between calls.
 */
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

#include <QFontMetrics>
#include <QWidget>

#include "platform/desktop/foreground.h"
#include "platform/desktop/window_state.h"

namespace rora_call {

QString elidedText(const QString& text, const QFont& font, int32_t width) {
  return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

QSize maxTextSize(const std::vector<std::wstring>& texts, const QFont& font) {
  QFontMetrics metrics(font);
  // An empty list gives 0 by 0. Width and height may come from different texts: rectangles of 80
  // by 12 and 50 by 20 give 80 by 20.
  QSize size(0, 0);
  for (const std::wstring& t : texts) {
    QRect r = metrics.boundingRect(QString::fromStdWString(t));
    size.setWidth(std::max(size.width(), r.width()));
    size.setHeight(std::max(size.height(), r.height()));
  }
  return size;
}

void bringWindowToFront(QWidget* window) {
  if (!window) return;
  window->winId();  // creates the native window when there is none yet
  desktop::forceForeground(window);
}

void keepDisplayOn(bool on) { desktop::keepDisplayOn(on); }

int32_t newDeviceTextId(int32_t deviceChangeCode) {
  switch (deviceChangeCode) {
    case 3:
      return 115;
    case 7:
      return 116;
    case 11:
      return 117;
    default:
      return -1;
  }
}

}  // namespace rora_call
