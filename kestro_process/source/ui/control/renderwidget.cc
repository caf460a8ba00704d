/*
 * Turns incoming frames into a 32-bit picture under one mutex and paints it on the GUI thread.
 * Widget events and setters leave the view's size, visibility, mirroring and mode in atomics,
 * which a frame reads when it tries to prepare a picture at view size. The paint works out its own
 * placement and takes the prepared picture only when rectangles and mirroring agree; otherwise it
 * draws from the frame buffer. Views that share a source's frames hold the same buffer by
 * reference count, so a writer first makes sure it is the sole holder.
 */
#include "kestro_process/source/ui/control/renderwidget.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "kestro_process/source/kestro_common/klog.h"
#include "orlix_call_process/source/ui/control/renderwidget.h"

namespace kestro_native {

RenderWidget::RenderWidget(QWidget* parent, int participantId, RenderWidgetCallback* callback,
                           RenderWidget* frameSource)
    : QWidget(parent), participantId_(participantId), callback_(callback), frameSource_(frameSource) {
  setAttribute(Qt::WA_MouseTracking);
  setAttribute(Qt::WA_StyledBackground);
  // The paint fills the whole view: a frame's repaint leaves the widgets beneath it alone.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setStyleSheet("background-color:rgba(0,0,0,255);");
}

// The frame thread and the paint both place the picture through here, so equal inputs give equal
// rectangles, which the paint relies on when it compares them.
void RenderWidget::placement(int state, int ww, int wh, int fw, int fh, float aspect, QRect* source, QRect* target) {
  const rora_call::RenderPlacement p =
      rora_call::RenderWidget::placement(state == 2 ? 2 : 0, ww, wh, fw, fh, aspect, false);
  *source = p.source;
  *target = p.target;
}

void RenderWidget::setRenderMode(int mode) {
  // While the default image is up a new mode is dropped, and leaving the default image brings back
  // the mode saved before it.
  if (state_ == 1) return;
  state_ = mode;
  savedState_ = mode;
}

float RenderWidget::aspectRatio() {
  std::lock_guard<std::mutex> lock(lock_);
  return aspect_;
}

QSize RenderWidget::frameSize() {
  std::lock_guard<std::mutex> lock(lock_);
  return QSize(frameWidth_, frameHeight_);
}

RenderWidget::Buffer RenderWidget::frameData() {
  std::lock_guard<std::mutex> lock(lock_);
  return frameData_;
}

void RenderWidget::ensureWritableBuffer(size_t size) {
  // A frame-source user adopts the buffer under this lock, so a count of one means nobody else
  // can be painting from it.
  if (frameData_ && frameData_.use_count() == 1 && frameData_->size() == size) return;
  // The old contents are not carried over, so the caller must overwrite the whole buffer. If
  // another view still holds the current one, it becomes the spare and the former spare is
  // written, provided that one is free and of the right size; two buffers can thus take turns
  // without allocating.
  Buffer old = std::move(frameData_);
  if (spare_ && spare_.use_count() == 1 && spare_->size() == size) {
    frameData_ = std::move(spare_);
  } else {
    frameData_ = std::make_shared<std::vector<uint8_t>>(size);
  }
  spare_ = std::move(old);
}

void RenderWidget::renderFrame(const webrtc::VideoFrame& frame) {
  // With a source the frame argument is ignored and the source's latest buffer is adopted without
  // asking for a repaint. The source's lock is taken before this view's own, so two views must not
  // be each other's source, and the source must still exist at every call.
  if (frameSource_) {
    std::lock_guard<std::mutex> source(frameSource_->lock_);
    std::lock_guard<std::mutex> lock(lock_);
    frameWidth_ = frameSource_->frameWidth_;
    frameHeight_ = frameSource_->frameHeight_;
    bytesPerLine_ = frameSource_->bytesPerLine_;
    bufferSize_ = frameSource_->bufferSize_;
    aspect_ = frameSource_->aspect_;
    frameData_ = frameSource_->frameData_;
    converted_ = frameSource_->converted_;
    scaleForView();
    return;
  }
  const int w = frame.width();
  const int h = frame.height();
  const auto& buffer = frame.video_frame_buffer();
  if (w <= 0 || h <= 0 || !buffer) return;
  // The product is taken in 64 bits so that the int line size and offsets below cannot overflow; a
  // 1920 x 1080 frame needs 8,294,400 bytes.
  if (static_cast<int64_t>(w) * 4 * h > std::numeric_limits<int>::max()) {
    KLOG_ERROR_LIMITED("render: frame %dx%d too large", w, h);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    frameWidth_ = w;
    frameHeight_ = h;
    bytesPerLine_ = 4 * w;
    bufferSize_ = static_cast<size_t>(bytesPerLine_) * h;
    ensureWritableBuffer(bufferSize_);
    libyuv::I420ToARGB(buffer->DataY(), buffer->StrideY(), buffer->DataU(), buffer->StrideU(), buffer->DataV(),
                       buffer->StrideV(), frameData_->data(), bytesPerLine_, w, h);
    // The ratio is height over width: 1280 x 720 gives 0.5625.
    aspect_ = static_cast<float>(h) / w;
    converted_ = true;
    scaleForView();
  }
  // Called after the lock is released, because a callback that repaints at once enters paintEvent,
  // which takes the same non-recursive mutex.
  if (callback_) callback_->OnRepaintRenderWidget(participantId_);
}

void RenderWidget::renderFrameBuffer(const webrtc::DesktopFrame* frame) {
  if (!frame || !frame->data()) return;
  const int w = frame->size().width();
  const int h = frame->size().height();
  const int stride = frame->stride();
  if (w < 1 || h < 1) return;
  // A line may be padded beyond four bytes a pixel but not shorter, which also refuses a negative
  // stride.
  if (static_cast<int64_t>(stride) < 4 * static_cast<int64_t>(w) ||
      static_cast<int64_t>(stride) * h > std::numeric_limits<int>::max()) {
    KLOG_ERROR_LIMITED("render: raw frame %dx%d stride %d refused", w, h, stride);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    frameWidth_ = w;
    frameHeight_ = h;
    bytesPerLine_ = stride;
    bufferSize_ = static_cast<size_t>(stride) * h;
    ensureWritableBuffer(bufferSize_);
    std::memcpy(frameData_->data(), frame->data(), bufferSize_);
    aspect_ = static_cast<float>(h) / w;
    // A raw frame's fourth byte is not known to be opaque: its paint scales it as before.
    converted_ = false;
    scaledValid_ = false;
  }
  if (callback_) callback_->OnRepaintRenderWidget(participantId_);
}

void RenderWidget::scaleForView() {
  // Each early return below leaves the picture marked stale, and the paint then scales the buffer
  // itself.
  scaledValid_ = false;
  const int state = state_.load();
  if (!viewShown_.load() || !paintOnePixelPerPoint_.load() || !converted_ || state == 1) return;
  // Width and height share one atomic so that both come from the same resize: 640 x 360 has 640 in
  // the upper half and 360 in the lower.
  const uint64_t size = viewSize_.load();
  const int ww = static_cast<int>(size >> 32);
  const int wh = static_cast<int>(size & 0xffffffffu);
  if (ww <= 0 || wh <= 0 || frameWidth_ <= 0 || frameHeight_ <= 0 || !frameData_ || frameData_->size() < bufferSize_)
    return;
  QRect source, target;
  placement(state, ww, wh, frameWidth_, frameHeight_, aspect_, &source, &target);
  if (source.isEmpty() || target.isEmpty() || !QRect(0, 0, frameWidth_, frameHeight_).contains(source) ||
      !QRect(0, 0, ww, wh).contains(target))
    return;
  const bool mirrored = mirrored_.load();
  // A picture of its own size the paint copies straight from frameData. An enlarged one is left
  // to the painter too: libyuv's bilinear enlargement lines up the frame's edge pixels rather than
  // pixel centres, which moves hard edges by up to half a pixel, and costs as much as the paint.
  if (!mirrored && source.size() == target.size()) return;
  if (target.width() > source.width() || target.height() > source.height()) return;
  if (scaled_.size() != target.size()) scaled_ = QImage(target.size(), QImage::Format_RGB32);
  if (scaled_.isNull()) return;
  // A mirrored picture takes two passes, scaling into this intermediate image and then flipping it
  // into scaled_.
  if (mirrored && unmirrored_.size() != target.size()) unmirrored_ = QImage(target.size(), QImage::Format_RGB32);
  QImage& out = mirrored ? unmirrored_ : scaled_;
  if (out.isNull()) return;
  // The first byte of the source rectangle: at x 20, y 10 with 5120 bytes a line it is 51,280
  // bytes in. The containment check above keeps it inside the buffer.
  const uint8_t* from = frameData_->data() + static_cast<size_t>(source.y()) * bytesPerLine_ + 4 * source.x();
  // Bilinear at pixel centres, as the painter's smooth scaling samples.
  if (!scaler_.scale(from, bytesPerLine_, source.width(), source.height(), out.bits(),
                     static_cast<int>(out.bytesPerLine()), target.width(), target.height()))
    return;
  if (mirrored &&
      libyuv::ARGBMirror(unmirrored_.bits(), static_cast<int>(unmirrored_.bytesPerLine()), scaled_.bits(),
                         static_cast<int>(scaled_.bytesPerLine()), target.width(), target.height()) != 0)
    return;
  // The inputs are kept beside the picture for the paint to compare, and the valid flag is set
  // only once scaling and mirroring have succeeded.
  scaledSource_ = source;
  scaledTarget_ = target;
  scaledMirrored_ = mirrored;
  scaledValid_ = true;
}

void RenderWidget::resizeEvent(QResizeEvent* event) {
  viewSize_.store(static_cast<uint64_t>(std::max(0, width())) << 32 | static_cast<uint32_t>(std::max(0, height())));
  QWidget::resizeEvent(event);
}

void RenderWidget::showEvent(QShowEvent* event) {
  viewShown_.store(true);
  QWidget::showEvent(event);
}

void RenderWidget::hideEvent(QHideEvent* event) {
  // Frames arriving while hidden are still converted, so the next show has a current picture to
  // paint, but they are not scaled ahead.
  viewShown_.store(false);
  QWidget::hideEvent(event);
}

void RenderWidget::setAvatar(const QPixmap& p) {
  // The largest centred square is cut to a circle: a 200 x 120 picture gives a side of 120 taken
  // from x 40. An empty pixmap leaves the previous avatar in place.
  const int s = std::min(p.width(), p.height());
  if (s <= 0) return;
  QPixmap round(s, s);
  round.fill(Qt::transparent);
  {
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, s, s));
    painter.setClipPath(path);
    painter.drawPixmap(QRect(0, 0, s, s), p, QRect(std::abs(p.width() - s) / 2, std::abs(p.height() - s) / 2, s, s));
  }
  avatar_ = round;
  update();
}

void RenderWidget::setShowDefaultImage(bool show) {
  if (show) {
    // Without this check a second call to show the default image would save 1 as the mode to
    // return to, and hiding it would have no effect.
    if (state_ != 1) savedState_ = state_;
    state_ = 1;
  } else {
    state_ = savedState_;
  }
  repaint();
}

void RenderWidget::paintEvent(QPaintEvent*) {
  const int ww = width();
  const int wh = height();
  if (ww <= 0 || wh <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const int state = state_.load();
  // Held to the end of the paint, so a frame thread cannot overwrite the buffer or the scaled
  // picture while it is drawn.
  std::lock_guard<std::mutex> lock(lock_);
  const bool video = state != 1 && frameWidth_ > 0 && frameHeight_ > 0 && frameData_ && frameData_->size() >= bufferSize_;
  if (!video) painter.fillRect(rect(), Qt::black);
  if (state == 1) {
    if (avatar_.isNull()) return;
    // The avatar takes 35 percent of the view's height, at least 30 and never more than its own
    // height: a view 400 high gives 140, one 50 high gives 30.
    const int h = std::min(avatar_.height(), std::max(30, static_cast<int>(wh * 0.35)));
    const QPixmap scaled = avatar_.scaledToHeight(h, Qt::SmoothTransformation);
    painter.drawPixmap(ww / 2 - scaled.width() / 2, wh / 2 - scaled.height() / 2, scaled);
    return;
  }
  if (!video) return;
  QRect source, target;
  placement(state, ww, wh, frameWidth_, frameHeight_, aspect_, &source, &target);
  // Mirroring flips the whole view, so the bars move too: in a view 400 wide, a target at x 50 and
  // 200 wide is shown at x 150.
  const bool mirrored = mirrored_.load();
  // Only the bars beside the picture are filled: the picture covers the rest.
  const QRect shown = mirrored ? QRect(ww - target.x() - target.width(), target.y(), target.width(), target.height()) : target;
  for (const QRect& bar : QRegion(rect()).subtracted(QRegion(shown))) painter.fillRect(bar, Qt::black);
  // On a screen of more device pixels than points the painter samples the frame into device pixels;
  // a picture scaled ahead to the size in points would be enlarged again.
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  const bool onePixelPerPoint = !device || device->devicePixelRatioF() == 1.0;
  // Tells later frames whether scaling ahead is of use on this screen.
  paintOnePixelPerPoint_.store(onePixelPerPoint);
  if (onePixelPerPoint && scaledValid_ && scaledSource_ == source && scaledTarget_ == target &&
      scaledMirrored_ == mirrored) {
    painter.drawImage(shown.topLeft(), scaled_);
    return;
  }
  // The image wraps the buffer without copying it, and its format ignores the fourth byte, so a
  // raw frame's alpha has no effect.
  const QImage image(frameData_->data(), frameWidth_, frameHeight_, bytesPerLine_, QImage::Format_RGB32);
  if (mirrored) {
    // Together the two steps map x to ww - x, so the target rectangle can be drawn unchanged
    // below.
    QTransform t = painter.transform();
    t.scale(-1, 1);
    t.translate(-ww, 0);
    painter.setTransform(t);
  }
  painter.drawImage(target, image, source);
}

// A widget that does not implement the render interface, or a null one, leaves core_ null, and the
// forwarding calls then do nothing.
RenderWidgetWrapper::RenderWidgetWrapper(QWidget* widget) : core_(dynamic_cast<RenderWidgetCoreCallback*>(widget)) {}

// Deletion waits for the event loop, while clearing core_ at once stops this wrapper from reaching
// the widget and makes a second call harmless.
void RenderWidgetWrapper::deleteWidget() {
  if (QWidget* w = widget()) w->deleteLater();
  core_ = nullptr;
}

}  // namespace kestro_native
