// The backgrounds of what lies over a video tile drawn once into an image at the screen's pixel
// ratio and copied on each of the frames' repaints (not at all when the picture is clear), until
// the widget's size, pixel ratio, palette, font, state or style change. Text is not drawn into it:
// glyphs drawn straight onto the screen's opaque pixels blend differently from glyphs blended
// first into a transparent picture.
#pragma once

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QStyle>
#include <QWidget>

class QPainter;

namespace kestro_native {

class TilePicture {
 public:
  // The background Qt paints beneath a widget's paintEvent: the auto-fill brush, then the style's
  // panel (style sheets). Widgets that paint from a picture take it in and turn Qt's off
  // (Qt::WA_NoSystemBackground).
  static void paintBackground(QWidget* widget, QPainter* painter);

  // Paints the widget's background from the picture onto `painter` (the widget's), drawing the
  // picture again when the widget's look changed since the last drawing.
  void paint(QWidget* widget, QPainter* painter);
  // The style or its sheet changed: the next paint draws again.
  void invalidate() { valid_ = false; }

  // Test seam: how many times the picture was drawn.
  int draws() const { return draws_; }

 private:
  QImage image_;
  bool valid_ = false;
  QSize size_;
  qreal ratio_ = 0;
  QStyle::State state_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  QPalette palette_;
  QFont font_;
  bool clear_ = false;  // every pixel transparent
  int draws_ = 0;
};

// A tile's bottom bar: its style-sheet background drawn from a picture.
class TileBar : public QWidget {  // no Q_OBJECT: a style sheet styles it as a plain QWidget
 public:
  explicit TileBar(QWidget* parent = nullptr);
  int draws() const { return picture_.draws(); }  // Read by tests.

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TilePicture picture_;
};

}  // namespace kestro_native
