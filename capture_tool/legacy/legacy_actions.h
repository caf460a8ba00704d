// Annotations of the legacy one-shot capture. They draw one to one in captured-screen coordinates; strokes are
// drawn as smoothed paths.
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;
class YShape;

namespace legacy_capture {

class YAction {
 public:
  YAction() = default;
  virtual ~YAction() = default;
  virtual void paint(QPainter* painter) = 0;
  virtual void paintAt(QPainter* painter, int dx, int dy) = 0;
  virtual void moveBy(int dx, int dy) = 0;
  virtual bool contains(const QPoint& p) const = 0;
  virtual QString describe() const = 0;
  // A new equal action owned by the caller; null for actions that cannot be copied.
  virtual YAction* clone() const = 0;
  virtual bool isProvisional() const { return false; }
  virtual QRect boundingRect() const = 0;
  virtual bool isVisible() const { return visible_; }

 private:
  bool visible_ = true;
};

// One step of a smoothed stroke from p towards q; returns the end of the step's straight line.
QPointF smoothStep(QPainterPath& path, const QPointF& p, const QPointF& q);

class ActShape : public YAction {
 public:
  ActShape(YShape* shape, const QPen& pen);  // takes the shape
  ~ActShape() override;
  ActShape(const ActShape&) = delete;
  ActShape& operator=(const ActShape&) = delete;
  void paint(QPainter* painter) override { paintAt(painter, 0, 0); }
  void paintAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int dx, int dy) override;
  bool contains(const QPoint& p) const override;
  QString describe() const override { return "ActShape: [" + shapeText() + "]"; }
  YAction* clone() const override;
  QRect boundingRect() const override;
  YShape* shape() const { return shape_; }
  QPen pen() const { return pen_; }

 protected:
  QString shapeText() const;

 private:
  YShape* shape_;
  QPen pen_;
};

// A recognised shape awaiting confirmation; keeps its own clone of the shape.
class ActAutoShape : public ActShape {
 public:
  ActAutoShape(const YShape* shape, const QPen& pen);
  QString describe() const override { return "ActAutoShape: [" + shapeText() + "]"; }
  YAction* clone() const override { return new ActAutoShape(shape(), pen()); }
  bool isProvisional() const override { return true; }
};

class ActHandDrawing : public YAction {
 public:
  ActHandDrawing(const QList<QPoint>& points, const QPen& pen) : points_(points), pen_(pen) {}
  void paint(QPainter* painter) override { paintAt(painter, 0, 0); }
  void paintAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int dx, int dy) override;
  bool contains(const QPoint& p) const override;
  QString describe() const override;
  YAction* clone() const override { return new ActHandDrawing(points_, pen_); }
  QRect boundingRect() const override;
  QList<QPoint> points() const { return points_; }
  QPen pen() const { return pen_; }
  // The path paintAt draws.
  QPainterPath path(int dx, int dy) const;

 private:
  QList<QPoint> points_;
  QPen pen_;
  float cornerRadius_ = 10.0f;
};

// Pixelates its rectangle of the captured screen (never the annotations); cannot be picked, moved or copied.
class ActBlur : public YAction {
 public:
  explicit ActBlur(const QRect& rect) : rect_(rect) {}
  void paint(QPainter* painter) override;
  void paintAt(QPainter*, int, int) override {}
  void moveBy(int, int) override {}
  bool contains(const QPoint&) const override { return false; }
  QString describe() const override { return "ActBlur: to be refactored"; }
  YAction* clone() const override { return nullptr; }
  QRect boundingRect() const override { return rect_; }

 private:
  QRect rect_;
};

}  // namespace legacy_capture
