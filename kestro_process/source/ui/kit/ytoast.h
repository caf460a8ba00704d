// Centred text toasts of the meeting window and the queue that shows one at a time, the newest
// request winning unless the toast on screen is in its first or last 300 ms.
#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

namespace kestro_native {

class KitTimer;

class Toast : public QLabel {
  Q_OBJECT

 public:
  // Built hidden, centred on `parent` (kept centred on its resizes); without a parent a frameless
  // top-level window. The text is shown as plain text.
  Toast(QWidget* parent, const QString& text, int durationMs, bool deleteOnHide, int kind,
        KitTimer* timer = nullptr);

  void showToast();
  void hideAndDelete();
  int kind() const { return kind_; }
  // Test seam: shown by showToast() and not closed since (read by the toast and window tests).
  bool isShown() const { return shown_; }

 public slots:
  // Closes the toast once, shown or not, and deletes it later when built to.
  void onHideSlot();

 signals:
  void onHidenSignal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void centre();

  KitTimer* timer_;
  int durationMs_;
  bool deleteOnHide_;
  int kind_;
  bool active_ = true;
  bool shown_ = false;
  unsigned generation_ = 0;
};

class YToastManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int kToastMs = 3000;
  static constexpr int kGuardMs = 300;

  static YToastManager* instance();
  // A manager of its own (tests); the process uses instance().
  explicit YToastManager(KitTimer* timer = nullptr);

  void setParentWidget(QWidget* widget) { parentWidget = widget; }
  void showToast(const QString& text, int kind);
  // Test seam: timings for tests (the system timer unless set), the toast shown, how many wait
  // and whether the shown one's timer runs.
  void setKitTimer(KitTimer* timer);
  Toast* currentToast() const { return current.data(); }
  int waitingCount() const;
  bool timerRunning() const { return deadline >= 0; }

 public slots:
  void onActionWakeup();

 private:
  void tryShow();
  void showNext();
  void startTimer();
  void stopTimer();

  // Guarded: a waiting toast goes with its parent when that is destroyed first.
  QList<QPointer<Toast>> waiting;
  QPointer<Toast> current;
  QPointer<QWidget> parentWidget;
  KitTimer* timer_;
  int64_t deadline = -1;
  unsigned generation = 0;
};

}  // namespace kestro_native
