// The notice window the UI manager shows its toasts in: a frameless, always-on-top window with
// lines of large white text on a dark rounded card, closed after its duration. The holder keeps
// the one shown last; showing a new one destroys the previous one. GUI thread only.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

class QLabel;
class QTimer;

namespace rora_call {

class ToastNotif : public QMainWindow {
  Q_OBJECT
 public:
  // Shows itself at once; a negative duration keeps it until it is closed.
  ToastNotif(const std::wstring& text, int durationMs);
  ~ToastNotif() override;

  // Read by tests: the text shown and its label.
  QString text() const;
  QLabel* label() const { return label_; }
  void stopAndClose();

 public slots:
  void closeWind();

 signals:
  void done();

 private:
  QLabel* label_ = nullptr;
  QTimer* hideTimer = nullptr;
};

class ToastNotifHolder {
 public:
  static ToastNotifHolder* instance();

  void show(const std::wstring& text, int durationMs);
  void hide();
  // The toast shown last (closed or not), or null.
  ToastNotif* current() const { return current_.get(); }

 private:
  std::shared_ptr<ToastNotif> current_;
};

}  // namespace rora_call
