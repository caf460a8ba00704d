// An 80 x 40 pill-shaped frame holding a call button and its caption; it lights up on hover and
// passes a click anywhere on it to the button.
#pragma once

#include <QFrame>

class QHBoxLayout;

namespace rora_call {
class YButton;
}

class YButtonWrapper : public QFrame {
  Q_OBJECT
 public:
  explicit YButtonWrapper(QWidget* parent);

  void setButton(rora_call::YButton* button);
  void setLabel(rora_call::YButton* label);

  // Read by tests: whether the mouse is over the frame.
  bool hovered() const { return _hovered; }
  // The fill and outline colours painted in the current state.
  QColor fillColor() const;
  QColor outlineColor() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* _layout;
  rora_call::YButton* _label = nullptr;
  rora_call::YButton* _button = nullptr;
  bool _hovered = false;
};
