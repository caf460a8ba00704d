// The screenshot editor's raster engine: three desktop-sized layers (base, pen, highlight) painted by the
// drawing gestures, the flattened picture emitted after every change, an undo/redo history of the region each
// step changed, and text outlines rendered on worker threads.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWidget>

#include "screenshot_tool/editor/modes.h"

class QSignalMapper;
class QTimer;

namespace shot {

// Paints one outline path into its own image (worker thread). The image covers `area` of the layers (layer
// coordinates), the part the path can reach, rather than the whole desktop: the pixels are the same.
class TextThread : public QThread {
  Q_OBJECT
 public:
  TextThread(const QRect& rect, const QRect& area, qreal opacity);
  void setPen(const QPen& pen) { pen_ = pen; }
  void setPath(const QPainterPath& path) { path_ = path; }
  const QImage& image() const { return image_; }
  QPoint origin() const { return area_.topLeft(); }
  // The part of layers of `layers` size that an outline of `path` with a pen `strokeWidth` wide can reach: the
  // path's control points widened by the pen (a join or cap reaches less than its width) and antialiasing.
  static QRect outlineArea(const QPainterPath& path, int strokeWidth, const QSize& layers);

 protected:
  void run() override;

 private:
  QRect rect_;
  QRect area_;
  QPen pen_;
  QPainterPath path_;
  QImage image_;
  qreal opacity_;
};

class ImageProcessing : public QWidget {
  Q_OBJECT
 public:
  // Undoable steps kept in the history.
  static constexpr int kMaxSteps = 10;

  explicit ImageProcessing(QWidget* parent = nullptr);
  ~ImageProcessing() override;

  // Loads the layers from the first image only; later calls only mark an image as loaded.
  void loadSelection(const QPixmap& image, int x, int y);
  bool isIdle() const { return idle_; }
  // Read by tests (the engine and overlay tests): the pen width, the text worker limit, the history's steps and
  // bytes, the bytes the last text's workers painted into, and the layers.
  int penWidth() const { return penWidth_; }
  int workerLimit() const { return workerLimit_; }
  int undoSteps() const { return undo_.size(); }
  int redoSteps() const { return redo_.size(); }
  qint64 historyBytes() const;
  qint64 textWorkerBytes() const { return textWorkerBytes_; }
  const QImage& baseLayer() const { return baseLayer_; }
  const QImage& penLayer() const { return penLayer_; }
  const QImage& highlightLayer() const { return highlightLayer_; }
  // The flattened picture: base, pen, then the highlight layer at 40 %.
  QPixmap customCompositionPixmap();

  // Text font size, stroke width and line spacing factor for a pen width (other widths keep the previous size
  // and stroke and use factor 1).
  static void textMetricsFor(int penWidth, int* fontSize, int* strokeWidth, int* spacing);
  // Outline colour of a text: white on dark-green components, else black.
  static QColor outlineColorFor(const QColor& textColor);

 signals:
  void getDisplayImage(QPixmap picture);
  void enableUndo(bool on);
  void enableRedo(bool on);
  void drawTextEnd(bool done);

 public slots:
  void onGetMode(shot::Modes m);
  void setColor(QColor color) { penColor_ = color; }
  void setWidth(int width) { penWidth_ = width; }
  void onSetEnableSquare(bool on) { squareConstraint_ = on; }
  void onMousePress(int x, int y);
  void onMouseMove(int x, int y);
  void onMouseRelease(int x, int y);
  void onEscapeDrawingAction();
  void undo();
  void redo();
  void drawAText(QString text, QRect rect);
  void getTextStrokeImage(int index);
  void onDrawText();

 private:
  // One undoable change: the pixels of each layer it changed, over the part of the layers it can have
  // painted. While the step is done they are the pixels from before it, while it is undone those from after
  // it; undo and redo swap them with the layer. A layer the step left as it was keeps nothing.
  struct Step {
    QRect rect;
    QImage saved[3];
  };
  struct ArrowGeometry {
    bool shaft = false;
    QPoint shaftEnd;
    QPolygon head;
  };

  void onFreehandTick();
  void drawShape(bool finalForm);
  void paintShape(QPainter* painter);
  void pixelateInto(QImage* layer, const QRect& box);
  QRect shapeBox() const;
  ArrowGeometry arrowGeometry() const;
  // What the shape's final form can paint: its geometry widened by the pen and antialiasing.
  QRect shapeExtent() const;
  int strokeMargin() const { return penWidth_ + 2; }
  void beginStep(const QRect& extent);
  void commitStep();
  void swapStep(Step* step);
  // A text still rendering is finished at once (its workers waited for) and becomes its own step, so that what
  // changes the layers or the history next comes after it.
  void finishText();
  QImage* layer(int i);

  QImage baseLayer_, penLayer_, highlightLayer_, penScratch_, highlightScratch_, originalImage_, compositeCache_,
      compositionCanvas_, strokeLayer_;
  Modes mode_ = None;
  int penWidth_ = 4;
  QColor penColor_ = Qt::red;
  bool squareConstraint_ = false;

  QPoint pressPoint_, currentPoint_;
  QRect gestureExtent_;
  bool pressed_ = false, moved_ = false, gestureActive_ = false, previewDrawn_ = false, highlighting_ = false,
       idle_ = true, escaped_ = false, imageLoaded_ = false, firstLoad_ = true;

  QPoint p0_, p1_, p2_, m01_, m12_;
  int ringCount_ = 0;
  QTimer* freehandTimer_;

  Step pending_;
  bool stepOpen_ = false;
  QList<Step> undo_, redo_;

  QString textContent_;
  QRect textRect_;
  int textFontSize_ = 24, textStrokeWidth_ = 4, textSpacingFactor_ = 1;
  int workerLimit_;
  QList<TextThread*> workers_;
  QList<QSignalMapper*> mappers_;
  QVector<bool> collected_;
  qint64 textWorkerBytes_ = 0;
  int workersDone_ = 0;
  bool allWorkersDone_ = false;
  QTimer* textTimer_ = nullptr;
};

}  // namespace shot
