/*
 * Paints the layer that lies over a participant's video: either a black panel with a round avatar,
 * or just a gradient border, or nothing. The setters store a picture, a width or gradient stops,
 * and paintEvent reads that state to choose its path. Avatars are prepared once, as round pictures
 * with transparent corners, and only scaled when painted. The border alone goes through a kept
 * image, because it is repainted with the video's frames, while over the avatar panel it is drawn
 * directly.
 */
#include "kestro_process/source/ui/control/tile/overlaystatuswidget.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

namespace kestro_native {

namespace {
// From the bottom-left to the top-right corner, colours chosen by the key.
QLinearGradient avatarGradient(const QString& key, const QSize& size) {
  // Qt's y axis points down, so the start point (0, height) is the bottom-left corner.
  QLinearGradient g(QPointF(0, size.height()), QPointF(size.width(), 0));
  const auto colours = ::avatarColours(key);
  g.setColorAt(0, colours.first);
  g.setColorAt(1, colours.second);
  return g;
}
}  // namespace

OverlayStatusWidget::OverlayStatusWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Clicks and hover pass through to the widgets beneath the layer.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A child created after its parent is already on screen stays hidden until it is shown
  // explicitly.
  show();
}

void OverlayStatusWidget::setState(bool on) {
  showAvatar_ = on;
  update();
}

// Crops the largest centred square and cuts it to a circle: a 400 x 300 picture gives s = 300,
// read from x = 50, y = 0. A null picture is ignored and the former avatar stays.
void OverlayStatusWidget::setAvatar(const QPixmap& picture) {
  if (picture.isNull()) return;
  const int s = qMin(picture.width(), picture.height());
  QPixmap out(s, s);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, s, s));
  painter.setClipPath(clip);
  painter.drawPixmap(0, 0, picture, (picture.width() - s) / 2, (picture.height() - s) / 2, s, s);
  painter.end();
  avatar_ = out;
  update();
}

// Replaces the avatar with a 300 x 300 disc carrying the initials; paintEvent scales it like a
// real picture. The gradient key comes from the user id, not the name, so a changed name alone
// does not change the colours. An empty name leaves a plain disc.
void OverlayStatusWidget::drawInitials(int userId, const QString& name) {
  QPixmap out(300, 300);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, 300, 300));
  painter.setClipPath(clip);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::white);
  QFont f = painter.font();
  f.setPixelSize(120);
  painter.setFont(f);
  const QString key = QString::fromStdString(MeetingUserCache::instance().findIdOf(userId));
  painter.fillPath(clip, avatarGradient(key, QSize(300, 300)));
  if (!name.isEmpty()) painter.drawText(QRect(0, 0, 300, 300), Qt::AlignCenter, ::avatarInitials(name));
  painter.end();
  avatar_ = out;
  update();
}

void OverlayStatusWidget::setBorderWidth(int width) {
  borderWidth_ = width;
  repaint();
}

// Only the stops are stored, and no repaint is requested here. The end points are set in
// drawBorder from the current size, so the gradient follows a resize.
void OverlayStatusWidget::setBorderGradient(const QColor& start, const QColor& end) {
  gradient_.setColorAt(0, start);
  gradient_.setColorAt(1, end);
}

// 35 % of the height, at least 30 but never more than the prepared picture has: h = 400 gives 140,
// h = 60 gives 21 and so 30. Without an avatar the result is 0.
int OverlayStatusWidget::avatarDrawHeight(int h) const {
  return qMin(qMax(30, static_cast<int>(h * 0.35)), avatar_.height());
}

void OverlayStatusWidget::drawBorder(QPainter* painter) {
  QLinearGradient g(QPointF(width() / 2.0, 0), QPointF(width() / 2.0, height()));
  g.setStops(gradient_.stops());
  // The pen is centred on the widget's edge and its outer half is cut off, so twice the width
  // leaves borderWidth_ visible inside.
  painter->setPen(QPen(QBrush(g), borderWidth_ * 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(rect());
}

void OverlayStatusWidget::paintBorderPicture(QPainter* painter) {
  const qreal ratio = devicePixelRatioF();
  const QGradientStops stops = gradient_.stops();
  if (border_.isNull() || borderSize_ != size() || borderRatio_ != ratio || borderDrawnWidth_ != borderWidth_ ||
      borderStops_ != stops) {
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    border_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The recorded size and colours stay untouched here, and the null image makes the next paint
    // try again.
    if (border_.isNull()) return;
    border_.setDevicePixelRatio(ratio);
    border_.fill(Qt::transparent);
    QPainter picture(&border_);
    picture.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawBorder(&picture);
    picture.end();
    borderSize_ = size();
    borderRatio_ = ratio;
    borderDrawnWidth_ = borderWidth_;
    borderStops_ = stops;
  }
  // The pen reaches borderWidth inside the edges (and a pixel of its smoothed edge): only the
  // strips along the edges hold pixels.
  const int e = 2 * borderWidth_ + 2;
  const int w = width();
  const int h = height();
  // On a small widget opposite strips would meet or overlap and blend the smoothed pixels twice,
  // so the whole image is copied. With a border of 3, e is 8 and this applies up to 16 pixels in
  // width or height.
  if (2 * e >= w || 2 * e >= h) {
    painter->drawImage(QPoint(0, 0), border_);
    return;
  }
  for (const QRect& strip : {QRect(0, 0, w, e), QRect(0, h - e, w, e), QRect(0, e, e, h - 2 * e),
                             QRect(w - e, e, e, h - 2 * e)}) {
    // The strips are in widget coordinates, but the source rectangle counts image pixels: at a
    // ratio of 1.5, a strip 8 high reads 12 rows.
    const QRectF source(strip.x() * ratio, strip.y() * ratio, strip.width() * ratio, strip.height() * ratio);
    painter->drawImage(QRectF(strip), border_, source);
  }
}

void OverlayStatusWidget::paintEvent(QPaintEvent*) {
  // Clear over the video: each frame's repaint reaches here with nothing to draw.
  if (!showAvatar_ && borderWidth_ < 1) return;
  QPainter painter(this);
  // The speaker's border alone over the video, on every frame's repaint: from its picture.
  if (!showAvatar_) {
    paintBorderPicture(&painter);
    return;
  }
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  if (showAvatar_) {
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QPen(Qt::black, 10, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(rect());
    if (!avatar_.isNull()) {
      const int h = avatarDrawHeight(height());
      const QPixmap scaled = avatar_.scaledToHeight(h, Qt::SmoothTransformation);
      painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    }
  }
  if (borderWidth_ >= 1) drawBorder(&painter);
}

}  // namespace kestro_native
