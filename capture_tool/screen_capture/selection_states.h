// The states of the single-screen capture that make and adjust the selection, and the idle state over it.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include "capture_tool/screen_capture/app_state.h"
#include "capture_tool/screen_capture/magnifier.h"

class ActionsModel;
class QPainter;
class QTimer;

// The handle (0 top-left, clockwise to 7 middle of the left edge) within 8 px of `p`, nearest first; 8 for none.
int hitFrameHandle(const QPoint& p, const QRect& r);

// First state of every capture: the dimmed desktop with a tips box for its first 5 s; a left press starts a
// selection. The first paint reports the start-up time.
class SelectAreaModeState : public ApplicationState {
 public:
  SelectAreaModeState();
  // The first state made again after a band too small for a selection: it keeps the capture's creation time and
  // hint start (-1 before the first paint), so the start-up time is reported once and the tips keep their 5 s.
  SelectAreaModeState(qint64 created, qint64 hintStart);
  ~SelectAreaModeState() override;
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent*) override {}
  void onMousePress(QMouseEvent* event) override;
  void onMouseRelease(QMouseEvent* event) override;
  void onDoubleClick(QMouseEvent* event) override;
  QString stateName() const override { return "SelectAreaModeState"; }

  // The tips box near the top of `screen` (surface coordinates).
  static void drawHint(QPainter* painter, const QRect& screen);
  // Size of the box's text: `lines` ends with the tip and the closing line.
  static QSize hintSize(const QFont& font, const QStringList& lines);
  // Repaints the surface every 5 s once the first paint has run; null before.
  QTimer* hintTimer() const { return timer_; }

 private:
  qint64 hintStart_ = -1;
  QTimer* timer_ = nullptr;
  bool firstPaint_ = true;
  qint64 created_;
};

// Rubber band of a new selection.
class SelectingAreaState : public ApplicationState {
 public:
  // `firstCreated` and `firstHintStart` are those of the first state that started the band (-1 from another).
  explicit SelectingAreaState(const QPoint& start, qint64 firstCreated = -1, qint64 firstHintStart = -1);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "SelectingAreaState"; }

 private:
  QPoint start_;
  QRect rect_;
  Magnifier magnifier_;
  qint64 firstCreated_, firstHintStart_;
};

// Dragging one of the selection's handles.
class AreaResizingState : public ApplicationState {
 public:
  AreaResizingState(const QPoint& press, int handle);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent* event) override;
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "AreaResizingState"; }

 private:
  QPoint press_;
  QRect rect_;
  int handle_;
  Magnifier magnifier_;
};

// Idle with a selection: hover cursors, handles, new selections, edit-mode shortcuts, Return to finish.
class EditModeState : public ApplicationState {
 public:
  EditModeState();
  ~EditModeState() override;
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent* event) override;
  void onMouseRelease(QMouseEvent* event) override;
  void onDoubleClick(QMouseEvent* event) override;
  void onKeyPress(QKeyEvent* event) override;
  QString stateName() const override;

 private:
  QRect selection_;
  ActionsModel* model_;
  QPoint lastPos_;
};

// The idle state for an edit mode 1-7; null for any other.
ApplicationState* stateForMode(int mode);
