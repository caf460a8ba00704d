// The drawing gestures of the single-screen capture: rubber-band shapes, the free-hand stroke and the blur
// rectangle. Each commits one drawing on its left release and returns to the idle state.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include "capture_tool/screen_capture/app_state.h"

class QPainter;
class QPen;
class YAction;

// Moves every edge of `r` lying outside `bounds` shrunk by `margin` onto that edge; `r` may come out empty.
void clampRectInto(QRect& r, const QRect& bounds, int margin);
// From the smaller left and top to the larger right and bottom, width and height taken as right - left and
// bottom - top.
QRect unionRect(const QRect& a, const QRect& b);
// The square of the smaller side of `r` with a corner at `start`, on the side of `current`.
QRect squareRect(const QRect& r, const QPoint& current, const QPoint& start);

// Base of the rectangle, ellipse, arrow and line gestures.
class ShapeSelectingState : public ApplicationState {
 public:
  explicit ShapeSelectingState(const QPoint& start);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "ShapeSelectingState"; }
  // Draws the shape being dragged with the painter's pen.
  virtual void drawShape(QPainter* painter) = 0;
  // The action of the finished shape, owned by the caller.
  virtual YAction* createAction(const QPen& pen) = 0;

 protected:
  // The clamped rectangle from the start to the current point; the area it may cover is repainted.
  void updateRect();
  QRect shapeRect() const;  // the rectangle, or its square while Shift is held
  QPen shapePen() const;

  QPoint start_;
  QPoint current_;
  QRect rect_;
  QColor color_;
  int penWidth_;
  bool firstPaint_ = true;
};

class RectSelectingState : public ShapeSelectingState {
 public:
  explicit RectSelectingState(const QPoint& start);
  QString stateName() const override { return "RectSelectingState"; }
  void onShiftPressed() override { updateRect(); }
  void onShiftReleased() override { updateRect(); }
  void drawShape(QPainter* painter) override;
  YAction* createAction(const QPen& pen) override;
};

class EllipseSelectingState : public ShapeSelectingState {
 public:
  explicit EllipseSelectingState(const QPoint& start);
  QString stateName() const override { return "EllipseSelectingState"; }
  void onShiftPressed() override { updateRect(); }
  void onShiftReleased() override { updateRect(); }
  void drawShape(QPainter* painter) override;
  YAction* createAction(const QPen& pen) override;
};

class ArrowSelectingState : public ShapeSelectingState {
 public:
  explicit ArrowSelectingState(const QPoint& start);
  QString stateName() const override { return "ArrowSelectingState"; }
  void drawShape(QPainter* painter) override;
  YAction* createAction(const QPen& pen) override;
};

class LineSelectingState : public ShapeSelectingState {
 public:
  explicit LineSelectingState(const QPoint& start);
  void drawShape(QPainter* painter) override;
  YAction* createAction(const QPen& pen) override;
};

// Free-hand stroke drawn straight into the working image; with Shift held a recognised figure replaces it.
class HandDrawOnProgressState : public ApplicationState {
 public:
  explicit HandDrawOnProgressState(const QPoint& start);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "HandDrawOnProgressState"; }

 private:
  QList<QPoint> points_;
  QPixmap backup_;
  bool click_ = true;
  qint64 lastSample_;
  QPointF pathEnd_;
};

// Rectangle to pixelate, clamped inside the selection.
class BlurAreaSelectingState : public ApplicationState {
 public:
  explicit BlurAreaSelectingState(const QPoint& start);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "BlurAreaSelectingState"; }

 private:
  QPoint start_;
  QRect rect_;
  bool firstPaint_ = true;
};
