// Notification cards at the bottom-right corner of the primary screen: the partner's avatar and
// name, an end-call icon with a message and a close button. The manager stacks up to five cards
// upwards and queues the rest; it also asks the chat client to show a notification of its own.
// GUI thread only.
#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPushButton;
class YAvatar;

namespace rora_call {

class YMessageTransfer;

// Arms a single-shot timer: `action` runs once after `ms` unless `context` is gone by then.
using SingleShot = std::function<void(int ms, QObject* context, std::function<void()> action)>;
// QTimer::singleShot on the caller's event loop.
SingleShot qtSingleShot();

class ToastCorner : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kSlotCount = 5;

  // `avatarSource`, when given, is connected by name: its returnPixmapAvatar(QPixmap) replaces
  // the picture. Built hidden.
  ToastCorner(const QString& name, const QString& message, const QPixmap& avatar, int durationMs,
              QObject* avatarSource);

  // Slot rectangles: flush with the screen's right edge, slot 0 on the bottom of the available
  // area, each higher slot one card plus 5 pixels further up.
  static QRect slotRect(const QRect& screen, const QRect& available, const QSize& card, int slot);
  // Where a card slides in from and out to: just below the screen.
  static QRect belowRect(const QRect& screen, const QSize& card);

  // Slides in to `slot`; leaves after the duration unless it is negative.
  void showInSlot(int slot);
  void setSlideMs(int ms) { slideMs_ = ms; }
  // The timer of the card's stay (QTimer by default).
  void setSingleShot(SingleShot singleShot) { singleShot_ = std::move(singleShot); }

  // Read by tests: the card's slot, state and parts.
  int slot() const { return slot_; }
  bool isHiding() const { return hiding_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* messageLabel() const { return messageLabel_; }
  YAvatar* avatar() const { return avatar_; }
  QPushButton* closeButton() const { return closeButton_; }

 public slots:
  void showAnimation();
  void hideAnimation();

 signals:
  void onHidenSignal();

 private:
  QRect slotGeometry() const;
  QRect belowGeometry() const;
  QPropertyAnimation* slide(const QRect& from, const QRect& to);

  QPointer<QPropertyAnimation> geometryAnimation;
  int durationMs;
  int slot_ = 0;
  bool hiding_ = false;
  int slideMs_ = 100;
  SingleShot singleShot_ = qtSingleShot();
  QLabel* nameLabel_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  YAvatar* avatar_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

class ToastCornerManager : public QObject {
  Q_OBJECT
 public:
  struct Timings {
    int cardMs = 4000;    // how long a card stays
    int wakeupMs = 4100;  // a queued card's retry period while every slot is busy
    int slideMs = 100;
  };

  static ToastCornerManager* instance();

  void setMessageTransfer(std::shared_ptr<YMessageTransfer> link);
  // The chat client's own notification; 0 without a link.
  int showNotification(const std::string& toUid, const std::string& userId, const std::string& reason,
                       bool isGroup);
  // Queues a card; `tag` and `extra` are not used.
  void addToast(int tag, const QString& name, const QString& message, const QPixmap& avatar, QObject* avatarSource,
                int extra);

  // Test seam: short display and slide times for the card tests.
  void setTimings(const Timings& timings) { timings_ = timings; }
  // The timers of the wake-ups and of the cards' stays (QTimer by default; an empty one restores it).
  void setSingleShot(SingleShot singleShot) { singleShot_ = singleShot ? std::move(singleShot) : qtSingleShot(); }
  // Read by tests: the slots in use and the cards waiting for one.
  int usedSlotCount() const { return usedSlots; }
  int pendingCount() const { return pending.size(); }

 signals:
  // The last card in a slot has left (once each time the slots empty; a card may still wait).
  void done();

 private slots:
  void wakeup();
  void showToast();

 private:
  ToastCornerManager() = default;

  std::shared_ptr<YMessageTransfer> messageTransfer;
  bool freeSlots[ToastCorner::kSlotCount] = {true, true, true, true, true};
  QList<ToastCorner*> pending;
  int usedSlots = 0;
  Timings timings_;
  SingleShot singleShot_ = qtSingleShot();
};

}  // namespace rora_call
