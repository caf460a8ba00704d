// The states of the single-screen capture that make and adjust the selection, and the idle state over it.
#pragma once

#include <QPoint>
#include <QRect>

#include "capture_tool/screen_capture/app_state.h"
#include "capture_tool/screen_capture/magnifier.h"

class ActionsModel;

// The handle (0 top-left, clockwise to 7 middle of the left edge) within 8 px of `p`, nearest first; 8 for none.
int hitFrameHandle(const QPoint& p, const QRect& r);

// First state of every capture: the dimmed desktop; a left press starts a selection.
class SelectAreaModeState : public ApplicationState {
 public:
  SelectAreaModeState();
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent*) override {}
  void onMousePress(QMouseEvent* event) override;
  void onMouseRelease(QMouseEvent* event) override;
  void onDoubleClick(QMouseEvent* event) override;
  QString stateName() const override { return "SelectAreaModeState"; }
};

// Rubber band of a new selection.
class SelectingAreaState : public ApplicationState {
 public:
  explicit SelectingAreaState(const QPoint& start);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "SelectingAreaState"; }

 private:
  QPoint start_;
  QRect rect_;
  Magnifier magnifier_;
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
