// States of the image editor: exactly one is current in the context and receives the canvas's events.
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QResizeEvent;
class QWheelEvent;

namespace NS_ScrollCaptureApp {

class IEAction;
class IEActCrop;
class IEApplicationContext;
class IEWrapContentTextEdit;

class IEApplicationState : public QObject {
 public:
  IEApplicationState();
  ~IEApplicationState() override = default;

  virtual void onPaint(QPaintEvent* e) = 0;
  virtual void onMouseMove(QMouseEvent* e) = 0;
  virtual void onMousePress(QMouseEvent* e) = 0;
  virtual void onMouseRelease(QMouseEvent* e) = 0;
  virtual void onKeyPress(QKeyEvent* e);
  virtual void onKeyRelease(QKeyEvent* e);
  virtual void onShiftPressed() {}
  virtual void onShiftReleased() {}
  virtual void onBaseWidgetResize(QResizeEvent* e);
  virtual bool handleKeyPress(QKeyEvent*) { return false; }
  virtual bool handleWheel(QWheelEvent*) { return false; }
  virtual QString stateName() const { return QString(); }
  // Called by the context when this state stops being current (before its deferred deletion).
  virtual void leave() {}

 protected:
  // The state's run-time class name, for log lines.
  QString className() const;
  void log(const char* method, const QString& message) const;
  // Paint of a gesture preview: the whole canvas on the first paint (false: nothing more to draw), afterwards the
  // repainted part redrawn from the displayed image.
  bool paintPreviewBackground(QPainter& painter, const QRect& dirty, QRect& view, bool& firstPaint);
  IEApplicationContext* context_;
};

// Visible part of the displayed image when the view centre is moved by (-dx, -dy), and where it is drawn.
QRect visibleRect(IEApplicationContext* context, int dx, int dy, int* x = nullptr, int* y = nullptr);
// Fills the canvas and draws the visible part of the displayed image; returns the visible rectangle.
QRect paintCanvas(QPainter& painter, IEApplicationContext* context, int dx = 0, int dy = 0);
int handleAt(int x, int y, const QRect& frame);
void drawEditorSelectionFrame(QPainter* painter, const QRect& r);
void drawCropFrame(QPainter* painter, const QRect& r);
float distance(const QPoint& a, const QPoint& b);
// Test seam: tells a test whether an undo log entry is a crop (and which).
bool isCropAction(IEAction* action, IEActCrop** crop = nullptr);
QPoint rectCentre(const QRect& r);

// Shared wheel zoom of the idle and crop states: 15 degrees per zoom step.
class WheelZoom {
 public:
  bool handle(QWheelEvent* e);

 private:
  int accumulator_ = 0;
};

class ChooseEditModeState : public IEApplicationState {
 public:
  ChooseEditModeState();
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent* e) override;
  void onMouseRelease(QMouseEvent*) override {}
  bool handleKeyPress(QKeyEvent* e) override;
  bool handleWheel(QWheelEvent* e) override { return wheel_.handle(e); }
  QString stateName() const override { return QStringLiteral("ChooseEditModeState"); }

 private:
  QRect view_;
  WheelZoom wheel_;
  bool debug_ = false;
};

class DraggingImageState : public IEApplicationState {
 public:
  DraggingImageState(const QRect& view, const QPoint& press);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;

 private:
  QPoint press_, current_;
  QRect view0_, view_;
};

class IEMovingActionState : public IEApplicationState {
 public:
  IEMovingActionState(const QRect& view, const QPoint& press, int index);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;

 private:
  QPoint imageOffset(const QPoint& at) const;
  int index_;
  QPoint press_, current_;
  QRect view_;
  std::unique_ptr<QPixmap> background_;
};

class DrawingState : public IEApplicationState {
 public:
  DrawingState(const QRect& view, const QPoint& press);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;
  // Minimum time between two recorded points, ms; tests lower it.
  static int& minPointIntervalMs();

 private:
  QPoint last_, first_;
  QColor color_;
  QPixmap backup_;
  QRect view_;
  QList<QPoint> points_;
  bool click_ = true;
  qint64 lastTime_ = 0;
};

class IEShapeSelectingState : public IEApplicationState {
 public:
  IEShapeSelectingState(const QPoint& press, const QRect& view);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;
  virtual void drawShape(QPainter* painter) = 0;
  virtual IEAction* createAction(const QPen& pen) = 0;

 protected:
  // R, or the square anchored at P while Shift is held.
  QRect shapeRect() const;
  void resetRect();
  QPoint press_, current_;
  QRect rect_;
  QColor color_;
  float penWidth_;
  bool firstPaint_ = true;
  QRect view_;
};

// A shape drawn inside its box, which Shift turns into a square.
class IEBoxSelectingState : public IEShapeSelectingState {
 public:
  using IEShapeSelectingState::IEShapeSelectingState;
  void onShiftPressed() override { resetRect(); }
  void onShiftReleased() override { resetRect(); }
};

class IERectSelectingState : public IEBoxSelectingState {
 public:
  using IEBoxSelectingState::IEBoxSelectingState;
  void drawShape(QPainter* painter) override;
  IEAction* createAction(const QPen& pen) override;
};

class IEEllipseSelectingState : public IEBoxSelectingState {
 public:
  using IEBoxSelectingState::IEBoxSelectingState;
  void drawShape(QPainter* painter) override;
  IEAction* createAction(const QPen& pen) override;
};

class IEArrowSelectingState : public IEShapeSelectingState {
 public:
  using IEShapeSelectingState::IEShapeSelectingState;
  void drawShape(QPainter* painter) override;
  IEAction* createAction(const QPen& pen) override;
};

class SCLineSelectingState : public IEShapeSelectingState {
 public:
  using IEShapeSelectingState::IEShapeSelectingState;
  void drawShape(QPainter* painter) override;
  IEAction* createAction(const QPen& pen) override;
};

class IESelectingBlurAreaState : public IEApplicationState {
 public:
  IESelectingBlurAreaState(const QRect& view, int x, int y);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;

 private:
  QRect selection_;
  QRect view_;
  QPoint start_;
  bool firstPaint_ = true;
};

class IETextEditingState : public IEApplicationState {
 public:
  IETextEditingState(const QPoint& press, const QRect& view);
  ~IETextEditingState() override;
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent*) override {}
  void onMousePress(QMouseEvent* e) override;
  void onMouseRelease(QMouseEvent*) override {}
  bool handleKeyPress(QKeyEvent* e) override;
  void leave() override;
  void leaveEditingMode();
  // Read by tests: the text box being edited (the editor window tests type into it).
  IEWrapContentTextEdit* editor() const { return editor_; }

 private:
  QPointer<IEWrapContentTextEdit> editor_;
  QRect view_;
  QPoint press_;
  bool committed_ = false;
};

class CropState : public IEApplicationState {
 public:
  CropState();
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent* e) override;
  void onMouseRelease(QMouseEvent*) override {}
  bool handleKeyPress(QKeyEvent* e) override;
  bool handleWheel(QWheelEvent* e) override { return wheel_.handle(e); }
  int region(const QPoint& p);

 private:
  QRect view_;
  WheelZoom wheel_;
  int handle_ = 8;
};

// Moves the whole frame (crop frame, or the selection when `selecting`).
class DraggingCropRectState : public IEApplicationState {
 public:
  DraggingCropRectState(const QRect& frame, int x, int y, const QRect& view, bool selecting = false);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;

 private:
  QRect view_, frame0_, frame_, frameW0_;
  QPoint press_;
  bool selecting_;
};

class IESelectMoving : public DraggingCropRectState {
 public:
  IESelectMoving(const QRect& frame, int x, int y, const QRect& view)
      : DraggingCropRectState(frame, x, y, view, true) {}
};

class ResizingCropFrameState : public IEApplicationState {
 public:
  ResizingCropFrameState(const QPoint& press, int handle, bool selecting = false);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* e) override;

 private:
  int handle_;
  QRect frame_;
  QRect view_;
  bool selecting_;
};

class IESelectResizeState : public ResizingCropFrameState {
 public:
  IESelectResizeState(const QPoint& press, int handle) : ResizingCropFrameState(press, handle, true) {}
};

class IESelectState : public IEApplicationState {
 public:
  explicit IESelectState(const QRect& selection);
  void onPaint(QPaintEvent* e) override;
  void onMouseMove(QMouseEvent* e) override;
  void onMousePress(QMouseEvent* e) override;
  void onMouseRelease(QMouseEvent* e) override;
  bool handleKeyPress(QKeyEvent* e) override;
  // Read by tests: the selection as the state holds it (EditorWindowTest.CropKeysAndSelectionCut).
  QRect selection() const { return selection_; }

 private:
  int region(const QPoint& p);
  void copySelection();
  QRect view_;
  QPoint press_, current_;
  QRect selection_;
  int phase_ = 3;
  int handle_ = 8;
};

}  // namespace NS_ScrollCaptureApp
