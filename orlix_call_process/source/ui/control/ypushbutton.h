// A styled text push button with six colour types (0 primary, 1 secondary, 2 light, 3 text link,
// 4 light danger, 5 danger) and two sizes (0 normal, 1 small).
#pragma once

#include <QPushButton>
#include <QString>

class YPushButton : public QPushButton {
  Q_OBJECT

 public:
  explicit YPushButton(QWidget* parent = nullptr);
  YPushButton(const QString& text, int type, int size);

  void setEnabledStyled(bool enabled);
  void setType(int type);
  void setSize(int size);
  // Read by tests: the colour type and the size.
  int type() const { return _type; }
  int size() const { return _size; }

  // The style sheet for a type, a size and the enabled state.
  static QString styleSheetFor(int type, int size, bool enabled);

 private:
  void commonSetUp();
  void applyHeight();
  void rebuildStyle();

  int _type = 0;
  int _size = 0;
};
