// A translucent text overlay for live statistics over a video view.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

class DebugLabel : public QLabel {
  Q_OBJECT

 public:
  DebugLabel(QWidget* parent, int fontPixelSize);

  void setText(const QString& text);
  void setWideText(const std::wstring& text);
  // Read by tests: whether the label has placed itself over its parent.
  bool attached() const { return _attached; }

 private:
  void attach();
  void showText();

  QString _text;
  QFont _font;
  bool _attached = false;
  bool _selfPlaced = false;
};
