// Participant notices in the bottom-right corner of the desktop: round avatar, name and one line
// of text; each slides up, stays 2000 ms and slides out. Up to five are stacked upwards, at most
// five more wait. Top-most tool windows. GUI thread only.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>

#include <list>
#include <vector>

class QVBoxLayout;

namespace kestro_native {

class KitTimer;
class YAvatar;
class YSvgButton;

class ToastCorner : public QLabel {
  Q_OBJECT

 public:
  ToastCorner(int participantId, const QString& name, const QString& text, const QPixmap& picture, int durationMs,
              QObject* avatarSource, int iconFlag, KitTimer* timer = nullptr, int slideMs = 100);

  void startShow(int slot);
  // Test seam: the slot the notice rests in (read by the corner-notice tests).
  int slot() const { return slot_; }
  // Resting rectangle of a slot and the rectangle just below the desktop, for this notice's size.
  QRect restingRect() const;
  QRect belowRect() const;

  // Test seam: the notice's parts (read by the corner-notice and window tests).
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* textLabel() const { return textLabel_; }
  YAvatar* avatar() const { return avatar_; }
  YSvgButton* icon() const { return icon_; }

 public slots:
  void showAnimation();
  void hideAnimation();

 signals:
  void onHidenSignal();

 private:
  void buildTextRow(QVBoxLayout* column, const QString& text, int iconFlag);
  void slide(const QRect& from, const QRect& to, bool closeAfter);
  void finishHide();

  QPointer<QPropertyAnimation> animation;
  int durationMs;
  int slot_ = 0;
  KitTimer* timer_;
  int slideMs_;
  QLabel* nameLabel_ = nullptr;
  QLabel* textLabel_ = nullptr;
  YAvatar* avatar_ = nullptr;
  YSvgButton* icon_ = nullptr;
};

class ToastCornerManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSlots = 5;
  static constexpr int kMaxWaiting = 5;
  static constexpr int kShowMs = 2000;
  static constexpr int kRetryMs = 2100;

  static ToastCornerManager* instance();
  // A manager of its own (tests); the process uses instance().
  explicit ToastCornerManager(KitTimer* timer = nullptr);

  void addToast(int participantId, const QString& name, const QString& text, const QPixmap& picture,
                QObject* avatarSource, int iconFlag);

  // Test seam: the slide duration (0 moves at once), how many notices show and wait, and whether
  // a slot is free (read by the corner-notice tests).
  void setSlideMs(int ms) { slideMs_ = ms; }
  int shown() const { return shownCount; }
  int waitingCount() const { return static_cast<int>(waiting.size()); }
  bool slotIsFree(int slot) const { return slotFree.at(slot); }

 private slots:
  void wakeup();
  void showToast();

 private:

  std::vector<bool> slotFree;
  std::list<ToastCorner*> waiting;
  int shownCount = 0;
  KitTimer* timer_;
  int slideMs_ = 100;
};

}  // namespace kestro_native
