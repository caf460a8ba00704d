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
  // Called by: no window of this program; part of the label's kit interface (kept as the kit gives it).
  void appendText(const QString& text);
  bool attached() const { return _attached; }

 private:
  void attach();
  void showText();

  QString _text;
  QFont _font;
  bool _attached = false;
  bool _selfPlaced = false;
};
