/*
 * Keeps a widget's look in an image: paint() compares the present look with the one saved at the
 * last drawing, redraws on a difference, then copies the image unless it is wholly transparent.
 * The saved look becomes valid only at the end of a drawing, so a failed image allocation is tried
 * again at the next paint.
 */
#include "kestro_process/source/ui/kit/widgetpicture.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>

#include <cmath>

namespace kestro_native {

void WidgetPicture::paintBackground(QWidget* widget, QPainter* painter) {
  if (widget->autoFillBackground()) painter->fillRect(widget->rect(), widget->palette().brush(widget->backgroundRole()));
  if (widget->testAttribute(Qt::WA_StyledBackground)) {
    QStyleOption option;
    option.initFrom(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, painter, widget);
  }
}

void WidgetPicture::paint(QWidget* widget, QPainter* painter, int64_t content,
                          const std::function<void(QPainter*)>& draw) {
  const QSize size = widget->size();
  if (size.isEmpty()) return;
  QStyleOption option;
  option.initFrom(widget);
  const qreal ratio = widget->devicePixelRatioF();
  if (!valid_ || size != size_ || ratio != ratio_ || option.state != state_ || option.direction != direction_ ||
      content != content_ || option.palette != palette_ || widget->font() != font_) {
    valid_ = false;
    // Rounded up so that a fractional ratio does not cut the edge: 101 wide at 1.25 is 126.25,
    // hence 127 pixels.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio)));
    if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) return;
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
    {
      // A painter on an image does not start with the widget's font and pen, so both are set here.
      // The block ends it before the pixels are read.
      QPainter picture(&image_);
      picture.setFont(QFont(widget->font(), widget));
      picture.setPen(QPen(option.palette.brush(widget->foregroundRole()), 1));
      if (draw)
        draw(&picture);
      else
        paintBackground(widget, &picture);
    }
    clear_ = true;
    // One pixel with any alpha settles it, and both loops stop there.
    for (int y = 0; y < image_.height() && clear_; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
      for (int x = 0; x < image_.width(); ++x)
        if (qAlpha(line[x]) != 0) {
          clear_ = false;
          break;
        }
    }
    size_ = size;
    ratio_ = ratio;
    state_ = option.state;
    direction_ = option.direction;
    palette_ = option.palette;
    font_ = widget->font();
    content_ = content;
    valid_ = true;
    ++draws_;
  }
  if (!clear_) painter->drawImage(QPoint(0, 0), image_);
}

}  // namespace kestro_native
