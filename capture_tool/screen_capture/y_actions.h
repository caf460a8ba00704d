// Drawing actions of the single-screen capture: the base and the text action.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;
class YShape;

// One drawn item of the capture. Drawing with an offset leaves the item where it is, whereas
// moveBy changes its stored position. The virtual destructor lets an item be deleted through a
// base pointer.
class YAction {
 public:
  YAction() = default;
  virtual ~YAction() = default;
  virtual void draw(QPainter* painter) = 0;
  virtual void drawAt(QPainter* painter, int dx, int dy) = 0;
  virtual void moveBy(int dx, int dy) = 0;
  virtual bool contains(const QPoint& p) const = 0;
  virtual QString toString() const = 0;
  // Returns a new object that the caller owns, or null for a kind that cannot be copied, so check
  // before use. The copies made here start enabled, whatever the source's flag.
  virtual YAction* clone() const = 0;
  virtual bool isProvisional() const { return false; }
  virtual QRect boundingRect() const = 0;
  virtual bool isEnabled() const { return enabled_; }
  // The flag is just stored: the draw methods here paint without looking at it, so a caller that
  // wants a disabled action hidden has to test isEnabled().
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  bool enabled_ = true;
};

// Box colour behind a text of `color`.
QColor textBackgroundColor(const QColor& color);

// Text on a translucent box. rect_ serves for picking and as the drawing origin; it is taken as
// given at construction and measured again by setText and setFontSize.
class ActText : public YAction {
 public:
  ActText(const QString& text, const QFont& font, const QRect& rect, const QColor& color, int leftMargin,
          int topMargin, int rightMargin, int bottomMargin);

  void draw(QPainter* painter) override { drawAt(painter, 0, 0); }
  void drawAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int dx, int dy) override { rect_.translate(dx, dy); }
  bool contains(const QPoint& p) const override { return rect_.contains(p); }
  QString toString() const override;
  YAction* clone() const override;
  QRect boundingRect() const override { return rect_; }

  void setText(const QString& text);
  void setColor(const QColor& color) { color_ = color; }
  void setFontSize(int points);
  const QString& text() const { return text_; }
  const QColor& color() const { return color_; }
  // QFont reports -1 here when its size was set in pixels.
  int fontSize() const { return font_.pointSize(); }

 private:
  QString text_;
  QRect rect_;
  int leftMargin_;
  int rightMargin_;
  int topMargin_;
  int bottomMargin_;
  QColor color_;
  QFont font_;
};

// Adds to `path` the piece of a smoothed stroke from q towards m; `end` receives the path's new end.
void strokeSegment(QPainterPath& path, const QPoint& q, const QPoint& m, QPointF& end);

// A figure with its pen. It deletes the shape on destruction, so the shape must come from new and
// have no other owner; duplicate an action through clone(), which copies the shape as well.
class ActShape : public YAction {
 public:
  ActShape(YShape* shape, const QPen& pen);  // takes the shape
  ~ActShape() override;
  void draw(QPainter* painter) override { drawAt(painter, 0, 0); }
  void drawAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int dx, int dy) override;
  bool contains(const QPoint& p) const override;
  QString toString() const override;
  YAction* clone() const override;
  QRect boundingRect() const override;
  // Still owned by the action; the pointer is valid as long as the action lives.
  YShape* shape() const { return shape_; }
  QPen pen() const { return pen_; }

 private:
  YShape* shape_;
  QPen pen_;
};

// A shape recognised from the stroke before it, shown until committed or undone.
class ActAutoShape : public ActShape {
 public:
  // Copies the shape, so the caller keeps its own, unlike with the ActShape constructor.
  ActAutoShape(const YShape& shape, const QPen& pen);
  bool isProvisional() const override { return true; }
  YAction* clone() const override;
  QString toString() const override;
};

// A freehand stroke. It stores the raw points and smooths them when drawing, so moving just shifts
// the points.
class ActHandDrawing : public YAction {
 public:
  ActHandDrawing(const QList<QPoint>& points, const QPen& pen) : points_(points), pen_(pen) {}
  void draw(QPainter* painter) override { drawAt(painter, 0, 0); }
  void drawAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int dx, int dy) override;
  bool contains(const QPoint& p) const override;
  QString toString() const override;
  YAction* clone() const override { return new ActHandDrawing(points_, pen_); }
  QRect boundingRect() const override;
  QList<QPoint> points() const { return points_; }
  QPen pen() const { return pen_; }
  // The smoothed path drawAt draws, displaced by (dx, dy).
  QPainterPath path(int dx, int dy) const;

 private:
  QList<QPoint> points_;
  QPen pen_;
};

// Pixelates its rectangle of the untouched desktop copy; never picked, moved or copied.
class ActBlur : public YAction {
 public:
  explicit ActBlur(const QRect& rect) : rect_(rect) {}
  void draw(QPainter* painter) override { drawAt(painter, 0, 0); }
  void drawAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int, int) override {}
  bool contains(const QPoint&) const override { return false; }
  QString toString() const override;
  YAction* clone() const override { return nullptr; }
  QRect boundingRect() const override { return rect_; }

 private:
  QRect rect_;
};
