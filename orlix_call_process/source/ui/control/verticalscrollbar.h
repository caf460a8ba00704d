// A thin overlay scroll bar drawn over the right edge of a scroll area. The area's own vertical
// scroll bar stays the model: this bar shows its value and asks it for new ones.
#pragma once

#include <QFrame>

class QScrollBar;

class VerticalScrollbar : public QFrame {
  Q_OBJECT
 public:
  VerticalScrollbar(QWidget* parent, QScrollBar* source);

  void setBarWidth(int width);
  void setMinimumHandle(int height);
  void setRightMargin(int margin);
  void setBarEnabled(bool enabled);
  // true: transparent bar shown whenever there is something to scroll; false: hidden.
  void setTransparent(bool transparent) { setBarEnabled(transparent); }
  // The vertical span of the area the bar covers; bottom < 0 means the area's full height.
  void setContentRange(int top, int bottom);

  // Read by tests: the handle's and the track's sizes and the handle.
  int handleHeight() const { return _handleHeight; }
  int trackHeight() const { return _trackHeight; }
  QFrame* handle() const { return _handle; }

 signals:
  void valueChanged(int value);
  void onMousePress();
  void onMouseRelease();

 public slots:
  void setRange(int min, int max);
  void setValue(int value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void updateGeometry();

  QFrame* _handle;
  int _trackHeight = 0;
  int _handleHeight = 20;
  int _minHandleHeight = 20;
  int _barWidth = 10;
  int _rightMargin = 8;
  int _contentTop = 0;
  int _contentBottom = -1;
  int _min = 0;
  int _max = 0;
  int _value = 0;
  int _pressY = 0;
  bool _disabled = false;
};
