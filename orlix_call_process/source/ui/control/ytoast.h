// The toast inside a call window: a dark rounded label 80 pixels below the window's centre.
// There is one in the process; showing a new one replaces the old. GUI thread only.
#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;

namespace rora_call {

class YToast : public QLabel {
  Q_OBJECT
 public:
  // `durationMs` -1 keeps the toast until hideIfIdle.
  static YToast* showText(const QString& text, QWidget* parent, int durationMs);
  static void hideIfIdle();
  static bool isShown();
  // The toast in the process, or null.
  static YToast* current();

 public slots:
  void updateLanguage() {}

 private:
  explicit YToast(QWidget* parent);
  ~YToast() override;
  void place();

  QTimer* hideTimer_;
  static YToast* instance_;
};

}  // namespace rora_call
