// What the local user shares, framed: a red 3-pixel ring inside the shared screen's edges or just outside
// the shared window, and a control bar at the top centre of the primary screen with a stop button that
// slides up after a while and back when the mouse touches it. GUI thread only.
#pragma once

#include <QMutex>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace rora_call {

class YSharedWindowsBorder : public QWidget {
 public:
  static constexpr int kLineWidth = 3;
  static constexpr int kHideDelayMs = 3000;
  static constexpr int kTrackIntervalMs = 1000;
  static constexpr int kBarWidth = 350;
  static constexpr int kBarHeight = 30;

  struct Placement {
    QRect geometry;
    QRegion mask;  // in the frame's own coordinates
  };
  // Where the ring goes for a shared rectangle in physical pixels. A screen takes `screenGeometry` when it is
  // valid (the screen's own logical geometry), else the rectangle scaled by `ratio` like a window.
  static Placement placementFor(const QRect& shared, bool isScreen, const QRect& screenGeometry, qreal ratio);

  explicit YSharedWindowsBorder(QWidget* parent = nullptr);
  ~YSharedWindowsBorder() override;

  void updateBorder();
  void closeAll();
  void retranslate();

  // Read by tests: the frame, its control bar and their timers and state.
  QFrame* borderFrame() const { return _borderFrame; }
  QFrame* controlBar() const { return _controlBar; }
  QLabel* statusLabel() const { return _statusLabel; }
  QPushButton* stopButton() const { return _stopButton; }
  QTimer* hideTimer() const { return _hideTimer; }
  QTimer* trackTimer() const { return _trackTimer; }
  bool barHidden() const { return _barHidden; }
  bool isActive() const { return _active; }
  // The bar's place when shown; slid up it is kBarHeight - 5 pixels higher.
  QRect barShownGeometry() const;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  void createControlBar();
  void hideControlBar();
  void animateBar(const QRect& from, const QRect& to, int curve);
  void track(const YSharedWindowsManager::WindowInfoPtr& source);
  void closeAllLocked();

  QMutex _mutex{QMutex::Recursive};
  QFrame* _borderFrame = nullptr;
  QFrame* _controlBar = nullptr;
  QLabel* _statusLabel = nullptr;
  QPushButton* _stopButton = nullptr;
  QTimer* _hideTimer = nullptr;
  QTimer* _trackTimer = nullptr;
  QRect _screenGeometry{0, 0, 0, 0};
  bool _barHidden = false;
  bool _active = false;
  QMetaObject::Connection _languageConnection;
  QMetaObject::Connection _geometryConnection;
};

}  // namespace rora_call
