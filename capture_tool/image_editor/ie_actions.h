// Edits of the image editor: every change of the image is one action, kept in the undo log.
// Geometry is stored in unzoomed current coordinates of the moment the action was made, with that moment's
// origin; painting takes the zoom it draws at.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class YShape;

namespace NS_ScrollCaptureApp {

class IEApplicationContext;

class IEAction {
 public:
  IEAction();
  virtual ~IEAction() = default;

  std::optional<QPoint> viewCenter() const { return viewCenter_; }
  void setViewCenter(const QPoint& p) { viewCenter_ = p; }
  QPoint origin() const { return origin_; }
  // Hit test for a point in current coordinates.
  bool hitTest(const QPoint& p) const;

  // Draws the action in its own coordinates at `zoom`.
  virtual void paint(QPainter* painter, float zoom) = 0;
  // Draws it converted to current coordinates and shifted by (dx, dy) unzoomed pixels.
  virtual void paintAt(QPainter* painter, int dx, int dy, float zoom) = 0;
  virtual bool isProvisional() const { return false; }
  virtual void moveBy(int dx, int dy) = 0;
  virtual bool contains(const QPoint& p) const = 0;

 protected:
  // currentOrigin - origin: what converts the action's own coordinates to current ones.
  QPoint originShift() const;
  IEApplicationContext* context_;
  std::optional<QPoint> viewCenter_;
  QPoint origin_;
};

class IEActDrawingTool : public IEAction {
 public:
  void paint(QPainter* painter, float zoom) override;
};

class ActHandDraw : public IEActDrawingTool {
 public:
  ActHandDraw(QList<QPoint> points, const QPen& pen, const QPoint& origin);
  void paintAt(QPainter* painter, int dx, int dy, float zoom) override;
  void moveBy(int dx, int dy) override;
  bool contains(const QPoint& p) const override;
  const QList<QPoint>& points() const { return points_; }

 private:
  QList<QPoint> points_;
  QPen pen_;
};

class IEActShape : public IEActDrawingTool {
 public:
  IEActShape(YShape* shape, const QPen& pen, const QPoint& origin);
  ~IEActShape() override;
  void paintAt(QPainter* painter, int dx, int dy, float zoom) override;
  void moveBy(int dx, int dy) override;
  bool contains(const QPoint& p) const override;
  YShape* shape() const { return shape_.get(); }
  QPen pen() const { return pen_; }

 protected:
  std::unique_ptr<YShape> shape_;
  QPen pen_;
};

// A shape recognised from the stroke beneath it, not yet confirmed.
class ActAutoShape : public IEActShape {
 public:
  // Keeps a clone of `shape`.
  ActAutoShape(const YShape* shape, const QPen& pen, const QPoint& origin);
  bool isProvisional() const override { return true; }
};

class IEActText : public IEAction {
 public:
  IEActText(const QString& text, const QFont& font, const QRect& rect, const QPoint& origin, const QColor& color,
            int left, int top, int right, int bottom);
  void paint(QPainter* painter, float zoom) override;
  void paintAt(QPainter* painter, int dx, int dy, float zoom) override;
  void moveBy(int dx, int dy) override { rect_.translate(dx, dy); }
  bool contains(const QPoint& p) const override;
  // Read by tests: what a committed text holds (EditorWindowTest.TypedTextIsCommittedWhenTheStateEnds).
  QString text() const { return text_; }
  QColor color() const { return color_; }

 private:
  QString text_;
  QFont font_;
  QRect rect_;
  QColor color_;
  int left_, right_, top_, bottom_;
};

// Background of a text box for a text colour.
QColor textBoxColor(const QColor& textColor);

class IEActBlur : public IEAction {
 public:
  IEActBlur(const QRect& rect, const QPoint& origin);
  void paint(QPainter*, float) override {}
  void paintAt(QPainter*, int, int, float) override {}
  void moveBy(int, int) override {}
  bool contains(const QPoint&) const override { return false; }
  // Pixelates the blur's region (original coordinates times the zoom) of the full, uncropped scaled image.
  void applyTo(QPixmap* image, QPainter* painter, float zoom) const;
  // Read by tests: the region blurred (EditorWindowTest.ABlurIsTheWholePictureBlurAndConvertsOnlyItsArea).
  QRect rect() const { return rect_; }

 private:
  QRect rect_;
};

class IEActCrop : public IEAction {
 public:
  explicit IEActCrop(const QRect& rect) : rect_(rect) {}
  // Crops the context's displayed image; the log replays crops itself and never paints one.
  void paint(QPainter*, float) override;
  void paintAt(QPainter*, int, int, float) override {}
  void moveBy(int, int) override {}
  bool contains(const QPoint&) const override { return false; }
  QRect rect() const { return rect_; }

 private:
  QRect rect_;
};

class IEActCut : public IEAction {
 public:
  IEActCut(const QRect& rect, const QPoint& origin);
  void paint(QPainter* painter, float zoom) override;
  void paintAt(QPainter*, int, int, float) override {}
  void moveBy(int, int) override {}
  bool contains(const QPoint&) const override { return false; }

 private:
  QRect rect_;
};

// The undo/redo log of the editor.
class IEActionsLog : public QObject {
  Q_OBJECT
 public:
  static IEActionsLog* instance();
  ~IEActionsLog() override;

  void reset();
  void addAction(IEAction* action);
  void addStroke(QList<QPoint> points, const QPen& pen, QPixmap* target);
  bool undo();
  bool redo();
  // Paints at `zoom` without switching the editor's own zoom there and back: that switch would refresh the view
  // from inside the render and round the view centre on the way back. A pending recognised shape is confirmed
  // by the callers that export (the final render, the selection copy).
  QPixmap* render(double zoom);
  QPixmap* renderWithout(int index);
  void refresh();
  int indexAt(const QPoint& p) const;
  IEAction* actionAt(int index) const { return actions_.value(index); }
  void moveAction(int index, int dx, int dy);
  bool commitProvisionalShape();
  bool commitProvisionalShape(int& index);
  bool canMakeArrow() const;
  void makeArrow(const QPen& pen);

  // Read by tests: how many actions the log holds, and the index of the newest one done.
  int size() const { return actions_.size(); }
  int current() const { return current_; }

 signals:
  void cropActUndo();
  void cropActRedo();
  void cropActAdded(int orzXLeft, int orzYTop);

 private:
  IEActionsLog() = default;
  // Renders at `zoom`, leaving out `skip`; `size` gets the unzoomed size of the result.
  QPixmap* renderAt(float zoom, int skip, bool smooth, QSize* size) const;
  bool arrowParts(QPoint& p1, QPoint& p2, QPoint& corner) const;

  QList<IEAction*> actions_;
  IEApplicationContext* context_ = nullptr;
  int current_ = -1;
};

}  // namespace NS_ScrollCaptureApp
