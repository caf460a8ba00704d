// Small helpers the call windows share: texts to widths, bringing a window in front, keeping the
// display awake, whether a window can be seen, and the notice for a newly connected device.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace rora_call {

// The text shortened to `width` pixels with the ellipsis at the right end.
QString elidedText(const QString& text, const QFont& font, int32_t width);
// The largest width and, independently, the largest height of the texts' bounding rectangles.
QSize maxTextSize(const std::vector<std::wstring>& texts, const QFont& font);
// Shows, raises and activates the window (a window-manager activation request on X11).
void bringWindowToFront(QWidget* window);
void keepDisplayOn(bool on);
// The notice text id for a device-change code of a new device (3 microphone, 7 speaker,
// 11 camera); -1 for any other code.
int32_t newDeviceTextId(int32_t deviceChangeCode);

}  // namespace rora_call
