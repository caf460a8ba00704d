// The free-standing toast: a label centred on its parent (or a small frameless window without
// one) that hides itself after its duration. The styled toast queue replaces it later.
#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

namespace kestro_native {

class Toast : public QLabel {
 public:
  Toast(QWidget* parent, const QString& text, int durationMs, bool deleteOnHide, int kind = 0)
      : QLabel(text, parent), durationMs_(durationMs), deleteOnHide_(deleteOnHide), kind_(kind) {
    if (!parent) setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAlignment(Qt::AlignCenter);
    setStyleSheet("QLabel{background-color: #333333;color: #ffffff;padding: 10px;border-radius: 6px;}");
    hide();
  }
  void showToast() {
    shown_ = true;
    lastText() = text();
    if (durationMs_ >= 0) QTimer::singleShot(durationMs_, this, [this] { hideAndDelete(); });
    adjustSize();
    show();
  }
  void hideAndDelete() {
    if (!shown_) return;
    shown_ = false;
    close();
    if (deleteOnHide_) deleteLater();
  }
  int kind() const { return kind_; }
  // The text of the last toast shown in this process.
  static QString& lastText() {
    static QString text;
    return text;
  }

 private:
  int durationMs_;
  bool deleteOnHide_;
  int kind_;
  bool shown_ = false;
};

// Shows one toast over the meeting window (or free-standing) for `durationMs` (0: 3000 ms).
inline void showToastText(const QString& text, int durationMs = 0) {
  auto* toast = new Toast(nullptr, text, durationMs > 0 ? durationMs : 3000, true);
  toast->showToast();
}

}  // namespace kestro_native
