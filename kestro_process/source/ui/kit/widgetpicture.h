// A widget's background (or another look that holds no text) drawn once into an image at the
// screen's pixel ratio and copied on each paint (not at all when the picture is clear), until the
// widget's size, pixel ratio, palette, font, state, style or content change. For widgets painted
// again with every frame of a video beneath them. Text is not drawn into it: glyphs drawn straight
// onto the screen's opaque pixels blend differently from glyphs blended first into a transparent
// picture.
#pragma once

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QStyle>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

namespace kestro_native {

class WidgetPicture {
 public:
  // The background Qt paints beneath a widget's paintEvent: the auto-fill brush, then the style's
  // panel (style sheets). Widgets that paint from a picture take it in and turn Qt's off
  // (Qt::WA_NoSystemBackground).
  static void paintBackground(QWidget* widget, QPainter* painter);

  // Paints the picture onto `painter` (the widget's), drawing it again, in widget coordinates
  // onto a transparent image, with `draw` (the widget's background when empty) when the widget's
  // look or `content` changed since the last drawing.
  void paint(QWidget* widget, QPainter* painter, int64_t content = 0,
             const std::function<void(QPainter*)>& draw = {});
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
  int64_t content_ = 0;
  bool clear_ = false;  // every pixel transparent
  int draws_ = 0;
};

}  // namespace kestro_native
