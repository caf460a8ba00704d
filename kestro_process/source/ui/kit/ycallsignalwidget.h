// A participant's network quality as a signal icon, a word, or both.
#pragma once

#include <QFrame>

#include "kestro_process/source/ui/kit/widgetpicture.h"

class QLabel;

namespace kestro_native {

class YCallSignalWidget : public QFrame {
  Q_OBJECT

 public:
  explicit YCallSignalWidget(QWidget* parent = nullptr);

  // 1 bad, 2 weak, 3 normal, 4 strong.
  void setLevel(int level);
  // 1 icon only, 2 text only, 3 both.
  void setDisplayMode(int mode);
  // Test seam: the icon and the word (read by the widget's tests).
  QLabel* icon() const { return iconLabel; }
  QLabel* text() const { return textLabel; }

  // The tile's network quality to a level: 5 → 4, 4 → 3, 3 → 2, anything else 1.
  static int levelOfQuality(int quality);

 protected:
  // The frame's background and border come from a picture (it lies over a tile's video).
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  int level = 4;
  int displayMode = 2;
  QLabel* textLabel = nullptr;
  QLabel* iconLabel = nullptr;
  WidgetPicture picture_;
};

}  // namespace kestro_native
