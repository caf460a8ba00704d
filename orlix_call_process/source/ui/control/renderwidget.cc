/*
 * Takes frames on the engine's thread, keeps the newest under a mutex and signals the GUI thread,
 * whose paintEvent places, scales and draws it. Each accepted frame raises a serial number, which
 * lets the painter reuse its converted picture until the frame, crop or size changes. A mirror
 * stores no frames of its own: it copies the references of its source and locks the source's mutex
 * while it reads them. Render mode 1 is the default image, which replaces the video until the
 * saved mode is restored. The mutex is not recursive, so it is released before frameChanged is
 * emitted and before anything that locks it again.
 */
#include "orlix_call_process/source/ui/control/renderwidget.h"

#include <QBackingStore>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <libyuv/convert_argb.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {
namespace {

// r is height over width, so the full height needs a width of h / r. With w 800, h 360 and r
// 0.5625 the picture is 640 wide and starts at x 80.
QRect fitToHeight(int w, int h, float r) {
  const int dw = static_cast<int>(h / r);
  return QRect((w - dw) / 2, 0, dw, h);
}

// The same for full width: with w 640, h 480 and r 0.5625 the picture is 360 high and starts at y
// 60.
QRect fitToWidth(int w, int h, float r) {
  const int dh = static_cast<int>(w * r);
  return QRect(0, (h - dh) / 2, w, dh);
}

// A frame whose buffer would not fit an int of bytes is refused.
bool sizeFits(int stride, int height) {
  // The product is formed in 64 bits, since in int it could overflow before the comparison.
  return static_cast<int64_t>(stride) * height <= std::numeric_limits<int>::max();
}

// Blurs a small copy and enlarges it, which is cheap and makes the blur far wider: going from 112
// to 1920 stretches the radius of 5 about 17 times. A picture without pixels gives a plain dark
// square, so the caller always has a background to draw.
QPixmap blurredBackground(const QPixmap& picture) {
  if (picture.width() <= 0 || picture.height() <= 0) {
    QPixmap plain(1920, 1920);
    plain.fill(QColor(26, 26, 26));
    return plain;
  }
  const QSize small = RenderWidget::coverSize(picture.size(), QSize(112, 112));
  const QPixmap scaled = picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage blurred(scaled.size(), QImage::Format_ARGB32);
  blurred.fill(Qt::transparent);
  {
    // The block ends the painter before the image is read below. The scene owns the item and the
    // item owns its effect, so both go with the scene.
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(scaled);
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(5);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QPainter painter(&blurred);
    scene.render(&painter, QRectF(), QRectF(0, 0, scaled.width(), scaled.height()), Qt::KeepAspectRatio);
    // Black at alpha 104 of 255 darkens the blurred picture by about 41 percent.
    painter.fillRect(blurred.rect(), QColor(0, 0, 0, 104));
  }
  const QSize large = RenderWidget::coverSize(blurred.size(), QSize(1920, 1920));
  return QPixmap::fromImage(blurred.scaled(large, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// What `w` and its descendants paint wholly, in w's coordinates: an opaque widget's rectangle,
// else its children's. Widgets Qt may not paint in the same pass (hidden, updates off, a mask, an
// effect, a native window) cover nothing.
// Only the part within `within` (w's coordinates) is looked at.
QRegion opaqueArea(const QWidget* w, const QRect& within) {
  if (!w->isVisible() || w->isWindow() || !w->updatesEnabled() || w->graphicsEffect() || !w->mask().isEmpty() ||
      w->internalWinId())
    return QRegion();
  const QRect inside = within & w->rect();
  if (inside.isEmpty()) return QRegion();
  // The answer may reach beyond `within`, which only prunes the search; it is still limited to
  // what the widget covers.
  if (w->testAttribute(Qt::WA_OpaquePaintEvent)) return QRegion(w->rect());
  QRegion area;
  for (QObject* object : w->children()) {
    if (!object->isWidgetType()) continue;
    const auto* child = static_cast<const QWidget*>(object);
    if (!child->geometry().intersects(inside)) continue;
    // The search area moves into the child's coordinates on the way down, and the result moves
    // back by the same offset.
    const QRegion inner = opaqueArea(child, inside.translated(-child->pos()));
    if (!inner.isEmpty()) area += inner.translated(child->pos());
  }
  // Children are clipped to their parent, so what they cover outside it does not count.
  return area & w->rect();
}

}  // namespace

// A view with a source repaints on the source's signal, any other on its own. The signal is
// emitted on the thread that delivers the frame; with an automatic connection Qt queues the
// repaint to the GUI thread when the two differ.
RenderWidget::RenderWidget(QWidget* parent, int id, RenderWidgetCallback* callback, RenderWidget* source)
    : QWidget(parent), id_(id), callback_(callback), source_(source), mirror_(source != nullptr) {
  avatar_ = QPixmap(120, 120);
  avatar_.fill(Qt::transparent);
  setMouseTracking(true);
  setAttribute(Qt::WA_StyledBackground);
  // Qt no longer clears the area before a paint, so paintEvent has to fill every pixel itself,
  // including the bands beside the picture. It also lets opaqueArea count this view as a cover for
  // those below.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setStyleSheet("background-color:black;");
  if (source) {
    syncFromSource();
    connect(source, &RenderWidget::frameChanged, this, &RenderWidget::repaintWidget, Qt::AutoConnection);
  } else {
    connect(this, &RenderWidget::frameChanged, this, &RenderWidget::repaintWidget, Qt::AutoConnection);
  }
}

RenderWidget::~RenderWidget() { YCALL_LOG(kLogFlow, "RenderWidget des %d", id_); }

// Keeps the source's shape and grows one side past the target where the shapes differ. A 1600x900
// source for 112x112 gives 199x112. A side of zero or less gives an empty size instead of a
// division by zero.
QSize RenderWidget::coverSize(QSize source, QSize target) {
  const int sw = source.width(), sh = source.height(), tw = target.width(), th = target.height();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return QSize(0, 0);
  const float x = static_cast<float>(sw) / sh;
  const float t = static_cast<float>(tw) / th;
  if (x > t) return QSize(static_cast<int>(th * x), th);
  if (x < t) return QSize(tw, static_cast<int>(tw / x));
  return QSize(tw, th);
}

// The largest centred part of the source with the target's shape. A 1920x1920 source for an
// 800x400 target gives the rectangle at (0, 480) of 1920x960.
QRect RenderWidget::coverCrop(QSize source, QSize target) {
  const int sw = source.width(), sh = source.height(), tw = target.width(), th = target.height();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return QRect(0, 0, 0, 0);
  const float x = static_cast<float>(tw) / th;
  const float s = static_cast<float>(sw) / sh;
  if (s > x) {
    const int c = static_cast<int>(sh * x);
    return QRect((sw - c) / 2, 0, c, sh);
  }
  if (s < x) {
    const int c = static_cast<int>(sw / x);
    return QRect(0, (sh - c) / 2, sw, c);
  }
  return QRect(0, 0, sw, sh);
}

// q is the view's height over width and r the frame's, so k above 1 means the frame is relatively
// taller than the view. For a 640x480 frame in a 1280x720 view in mode 2, q is 0.5625, r 0.75 and
// k 1.33: the top and bottom are cropped, 360 rows remain and the source starts at row 60.
RenderPlacement RenderWidget::placement(int mode, int w, int h, int fw, int fh, float r, bool fillLimits) {
  enum { kFitHeight, kFitWidth, kCropTopBottom, kCropLeftRight } kind;
  const float q = static_cast<float>(h) / w;
  const float k = r / q;
  if (mode == 2 && w > h) {
    if (fw <= fh) {
      kind = kFitHeight;
    } else if (r > q) {
      // Cropping rows leaves 1 / k of the frame visible. Beyond 1.35 less than about 74 percent
      // would remain, so the whole frame is fitted instead.
      kind = fillLimits && k > 1.35f ? kFitHeight : kCropTopBottom;
    } else {
      // Here k itself is the share of the width that stays visible, so a crop that would keep less
      // than 60 percent gives way to a fit.
      kind = fillLimits && k < 0.6f ? kFitWidth : kCropLeftRight;
    }
  } else if (mode == 2) {
    // In an upright or square view `fillLimits` plays no part: a landscape or square frame is
    // fitted to the width, and an upright one is always cropped.
    if (fw >= fh) {
      kind = kFitWidth;
    } else {
      kind = r <= q ? kCropLeftRight : kCropTopBottom;
    }
  } else {
    kind = q > r ? kFitWidth : kFitHeight;
  }
  const QRect whole(0, 0, fw, fh);
  switch (kind) {
    case kFitHeight:
      return {whole, fitToHeight(w, h, r)};
    case kFitWidth:
      return {whole, fitToWidth(w, h, r)};
    case kCropTopBottom: {
      const int v = fw * h / w;
      // Taking y from both ends keeps the crop centred. When the surplus is odd, the source is one
      // row higher than v: 480 rows with v 359 give y 60 and 360 rows.
      const int y = (fh - v) / 2;
      return {QRect(0, y, fw, fh - 2 * y), QRect(0, 0, w, h)};
    }
    case kCropLeftRight:
    default: {
      const int v = w * fh / h;
      const int x = (fw - v) / 2;
      return {QRect(x, 0, fw - 2 * x, fh), QRect(0, 0, w, h)};
    }
  }
}

// A mirror shares the pixel buffer that its source overwrites in place, so reading it needs the
// source's mutex. Once the source is gone, the view's own mutex is used.
std::mutex& RenderWidget::frameLock() { return source_ ? source_->lock_ : lock_; }

// Copies sizes and references, not pixels. It locks the source's mutex itself, so the caller must
// not hold frameLock().
void RenderWidget::syncFromSource() {
  if (!source_) return;
  std::lock_guard<std::mutex> lock(source_->lock_);
  frameWidth_ = source_->frameWidth_;
  frameHeight_ = source_->frameHeight_;
  frameStride_ = source_->frameStride_;
  aspectRatio_ = source_->aspectRatio_;
  frameBuffer_ = source_->frameBuffer_;
  frameBufferSize_ = source_->frameBufferSize_;
  yuvFrame_ = source_->yuvFrame_;
  frameSerial_ = source_->frameSerial_;
}

void RenderWidget::setMirrored(bool mirrored) { mirrored_ = mirrored; }

void RenderWidget::setRenderMode(int mode) {
  // While the default image shows, the call changes nothing, and leaving that image brings back
  // the mode saved before it.
  if (renderMode_ == 1) return;
  renderMode_ = mode;
  savedRenderMode_ = mode;
}

void RenderWidget::setBorderWidth(int width) { borderWidth_ = width; }
void RenderWidget::setBorderColor(QColor color) { borderColor_ = color; }

void RenderWidget::setBackgroundColor(QColor color) {
  // Building the color from its RGB value drops any alpha. The view declares itself opaque, so its
  // background must cover what lies beneath.
  backgroundColor_ = QColor(color.rgb());
  setStyleSheet("background-color:" + color.name() + ";");
}

float RenderWidget::aspectRatio() {
  std::lock_guard<std::mutex> lock(lock_);
  return aspectRatio_;
}

QSize RenderWidget::frameSize() {
  std::lock_guard<std::mutex> lock(lock_);
  return QSize(frameWidth_, frameHeight_);
}

int64_t RenderWidget::nowMs() const {
  if (nowMs_) return nowMs_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RenderWidget::renderFrame(const webrtc::VideoFrame& frame) {
  if (mirror_) {
    syncFromSource();
    return;
  }
  const int w = frame.width();
  const int h = frame.height();
  const auto& buffer = frame.video_frame_buffer();
  // The width is checked against a quarter of the int range before 4 * w is formed, so the
  // multiplication cannot overflow.
  if (w <= 0 || h <= 0 || !buffer || w > std::numeric_limits<int>::max() / 4 || !sizeFits(4 * w, h)) {
    uint64_t unlogged = 0;
    if (w > 0 && h > 0 && oversizedLog_.note(nowMs(), unlogged))
      YCALL_LOG(kLogError, "RenderWidget %d: frame %dx%d refused%s", id_, w, h,
                rora::RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  float previous;
  {
    std::lock_guard<std::mutex> lock(lock_);
    frameWidth_ = w;
    frameHeight_ = h;
    frameStride_ = 4 * w;
    // The 32-bit buffer is dropped, so the next raw frame allocates a new one even if its size is
    // unchanged.
    frameBufferSize_ = 0;
    frameBuffer_.reset();
    yuvFrame_ = buffer;
    ++frameSerial_;
    previous = aspectRatio_;
    aspectRatio_ = static_cast<float>(h) / w;
  }
  // Called after the block has released the mutex, because afterFrame locks it again.
  afterFrame(previous);
}

void RenderWidget::renderFrameBuffer(const RawVideoFrame& frame) {
  if (mirror_) {
    syncFromSource();
    return;
  }
  const int w = frame.width;
  const int h = frame.height;
  if (w <= 0 || h <= 0 || !frame.data) return;
  // A row may carry padding, but a stride below 4 * w could not hold its pixels. The width test
  // comes first to keep 4 * w within int.
  if (w > std::numeric_limits<int>::max() / 4 || frame.stride < 4 * w || !sizeFits(frame.stride, h)) {
    uint64_t unlogged = 0;
    if (badRawLog_.note(nowMs(), unlogged))
      YCALL_LOG(kLogError, "RenderWidget %d: raw frame %dx%d stride %d refused%s", id_, w, h, frame.stride,
                rora::RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  float previous;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Frames of unchanged geometry reuse the buffer. A new geometry gets a new vector, while a
    // mirror still holding the old one keeps it alive through its shared pointer.
    if (w != frameWidth_ || h != frameHeight_ || frame.stride != frameStride_ || !frameBuffer_) {
      frameWidth_ = w;
      frameHeight_ = h;
      frameStride_ = frame.stride;
      frameBufferSize_ = frameStride_ * h;
      frameBuffer_ = std::make_shared<std::vector<uint8_t>>(frameBufferSize_);
    }
    std::memcpy(frameBuffer_->data(), frame.data, static_cast<size_t>(frameBufferSize_));
    // paintEvent looks at the I420 frame first, so it has to be cleared for the raw one to show.
    yuvFrame_ = nullptr;
    ++frameSerial_;
    previous = aspectRatio_;
    aspectRatio_ = static_cast<float>(h) / w;
  }
  afterFrame(previous);
}

// Reports a wanted height once, at the first change of ratio after setAutoResize(true), and then
// switches itself off. With a view width of 400 and a ratio of 0.75 the owner gets height 300, and
// 0 for the width. The ratio starts at 0.5625, so a first 1280x720 frame is no change and the
// request stays pending.
void RenderWidget::afterFrame(float previousRatio) {
  float ratio;
  {
    std::lock_guard<std::mutex> lock(lock_);
    ratio = aspectRatio_;
  }
  if (autoResize_.load() && ratio != previousRatio) {
    if (callback_) callback_->OnSetSizeRenderWidget(id_, 0, static_cast<int>(viewWidth_.load() * ratio));
    autoResize_.store(false);
  }
  // Emitted without the mutex: if the frame comes on the GUI thread, the repaint runs directly and
  // paintEvent locks it.
  emit frameChanged();
}

void RenderWidget::setAutoResize(bool on) {
  // The width is stored before the flag, so a frame thread that sees the flag also finds a current
  // width.
  viewWidth_.store(width());
  autoResize_.store(on);
}

void RenderWidget::setAvatar(QPixmap picture) {
  background_ = blurredBackground(picture);
  // The avatar is the centred square of the picture, clipped to a circle: a 160x120 picture is cut
  // at x 20 to 120x120.
  const int s = std::min(picture.width(), picture.height());
  if (s > 0) {
    const int ox = std::abs(picture.width() - s) / 2;
    const int oy = std::abs(picture.height() - s) / 2;
    QPixmap round(s, s);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, s, s));
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, s, s), picture, QRect(ox, oy, s, s));
    avatar_ = round;
  } else {
    // A null avatar has height 0, which makes avatarHeight return 0 and paintEvent skip the
    // picture.
    avatar_ = QPixmap();
  }
  update();
}

void RenderWidget::setOverlayFlags(bool showAvatar, bool showRing) {
  showAvatar_ = showAvatar;
  showRing_ = showRing;
  update();
}

void RenderWidget::setShowDefaultImage(bool show) {
  if (show) {
    // Mode 1 itself is not saved, so showing the default image twice still leaves the earlier
    // video mode to return to.
    if (renderMode_ != 1) savedRenderMode_ = renderMode_;
    renderMode_ = 1;
  } else {
    renderMode_ = savedRenderMode_;
  }
  repaint();
}

bool RenderWidget::isShowDefaultImage() { return renderMode_ == 1; }

// About 35 percent of the view's height, at least 30, but never more than the avatar's own height,
// so it is not enlarged. A view 50 high gives 17, raised to 30.
int RenderWidget::avatarHeight() {
  int h = static_cast<int>(height() * 0.35);
  h = std::max(h, 30);
  return std::min(h, avatar_.height());
}

void RenderWidget::repaintWidget() { repaint(); }

void RenderWidget::resizeEvent(QResizeEvent* event) {
  viewWidth_.store(width());
  QWidget::resizeEvent(event);
}

void RenderWidget::mousePressEvent(QMouseEvent* event) {
  if (callback_) callback_->OnClickRenderWidget(id_);
  QWidget::mousePressEvent(event);
}

// Climbs from this view to its window and at each level subtracts what the widgets stacked above
// cover. It returns true as soon as nothing of the region is left; false only means that full
// cover was not found, and the view then paints as usual.
bool RenderWidget::hiddenBeneath(const QRegion& region) const {
  // Only a paint into the window's backing store: the window's pass paints the widgets above over
  // it. A grab or render of this view paints it alone.
  QBackingStore* store = window()->backingStore();
  if (!store || redirected(nullptr) != store->paintDevice()) return false;
  QRegion open = region;
  QPoint origin;  // this view's origin in the coordinates of `w`'s parent
  for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    origin += w->pos();
    const QObjectList& siblings = w->parentWidget()->children();
    // Qt stacks siblings in the order of the child list, so only those after w can lie above it.
    for (int i = static_cast<int>(siblings.indexOf(const_cast<QWidget*>(w))) + 1; i < siblings.size(); ++i) {
      if (!siblings.at(i)->isWidgetType()) continue;
      const auto* above = static_cast<const QWidget*>(siblings.at(i));
      // With this view at (10, 10) and the other at (30, 20) in the same parent, the shift is (20,
      // 10).
      const QPoint shift = above->pos() - origin;  // from `above`'s coordinates to this view's
      const QRegion covered = opaqueArea(above, open.boundingRect().translated(-shift));
      if (covered.isEmpty()) continue;
      open -= covered.translated(shift);
      if (open.isEmpty()) return true;
    }
  }
  return false;
}

void RenderWidget::paintEvent(QPaintEvent* event) {
  // A view lying wholly under opaque widgets stacked above it (the local view over the partner's)
  // draws nothing that stays on the screen.
  if (hiddenBeneath(event->region())) return;
  // Done before frameLock() is taken below, since both lock the source's mutex.
  if (source_) syncFromSource();
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const int W = width();
  const int H = height();
  if (renderMode_ == 1) {
    painter.fillRect(rect(), backgroundColor_);
    // The stored background is larger than most views need, so the part with the view's shape is
    // cut out and scaled while drawing, without distortion.
    const QRect src = coverCrop(background_.size(), QSize(W, H));
    if (borderWidth_ > 0) {
      painter.setClipRect(rect());
      painter.drawPixmap(QRect(0, 0, W, H), background_, src);
      painter.setPen(QPen(borderColor_, borderWidth_));
      painter.drawRect(rect());
    } else {
      painter.drawPixmap(QRect(0, 0, W, H), background_, src);
    }
    if (showAvatar_) {
      const int a = avatarHeight();
      if (a > 0 && !avatar_.isNull()) {
        const QPixmap scaled = avatar_.scaledToHeight(a, Qt::SmoothTransformation);
        painter.drawPixmap(W / 2 - scaled.width() / 2, H / 2 - scaled.height() / 2, scaled);
      }
      if (showRing_) {
        painter.setPen(QPen(QColor(255, 255, 255, 255), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPoint(W / 2, H / 2), a / 2, a / 2);
      }
    }
    return;
  }
  std::unique_lock<std::mutex> lock(frameLock());
  if (frameWidth_ == 0 || frameHeight_ == 0 || (!frameBuffer_ && !yuvFrame_)) {
    painter.fillRect(rect(), backgroundColor_);
    return;
  }
  const RenderPlacement place = placement(renderMode_, W, H, frameWidth_, frameHeight_, aspectRatio_);
  drawWidth_ = place.target.width();
  drawHeight_ = place.target.height();
  {
    // The bands the picture leaves, in widget coordinates (a mirrored picture lands flipped).
    QRect drawn = place.target;
    // The flip matters when the spare width is odd: in a view 801 wide a picture of 640 starts at
    // 80, but lands at 81 once mirrored.
    if (mirrored_) drawn.moveLeft(W - drawn.left() - drawn.width());
    for (const QRect& band : (QRegion(rect()) - QRegion(drawn)))
      painter.fillRect(band, backgroundColor_);
  }
  if (mirrored_) {
    QTransform transform = painter.transform();
    // Together the two steps send x to W - x, which flips the picture within the view.
    transform.scale(-1, 1);
    transform.translate(-W, 0);
    painter.setTransform(transform);
  }
  if (borderWidth_ > 0) {
    painter.setClipRect(rect());
    if (renderMode_ == 2) painter.fillRect(rect(), Qt::black);
  }
  if (yuvFrame_) {
    // Delivered buffers are not written again, so the conversion needs no lock.
    const YuvBuffer frame = yuvFrame_;
    const uint64_t serial = frameSerial_;
    lock.unlock();
    const QImage& picture = scaledPicture(frame, serial, place);
    // The picture already has the target's size, so it is drawn at the corner without further
    // scaling.
    if (!picture.isNull()) painter.drawImage(place.target.topLeft(), picture);
  } else {
    // The image wraps the buffer without copying it, so the mutex stays held until the drawing is
    // done; otherwise a new frame could overwrite the pixels halfway.
    const QImage image(frameBuffer_->data(), frameWidth_, frameHeight_, frameStride_, QImage::Format_RGB32);
    painter.drawImage(place.target, image, place.source);
    lock.unlock();
  }
  if (borderWidth_ > 0) {
    painter.setPen(QPen(borderColor_, borderWidth_));
    painter.drawRect(rect());
  }
}

// Returns the cached picture while serial, crop and size are unchanged. The target's position is
// not part of the key, so a picture that only moves is not converted again. The reference points
// at picture_, whose content the next call may replace.
const QImage& RenderWidget::scaledPicture(const YuvBuffer& frame, uint64_t serial, const RenderPlacement& place) {
  const QRect& src = place.source;
  const QSize size = place.target.size();
  if (serial == pictureSerial_ && src == pictureSource_ && size == picture_.size() && !picture_.isNull())
    return picture_;
  pictureSerial_ = serial;
  pictureSource_ = src;
  if (size.isEmpty() || src.isEmpty()) {
    picture_ = QImage();
    return picture_;
  }
  if (picture_.size() != size) picture_ = QImage(size, QImage::Format_RGB32);
  const int sx = src.x(), sy = src.y();
  // Planes are entered at the crop's corner. Chroma has half the resolution each way, so a crop
  // starting at column 101 starts at chroma column 50.
  const uint8_t* y = frame->DataY() + static_cast<ptrdiff_t>(sy) * frame->StrideY() + sx;
  const uint8_t* u = frame->DataU() + static_cast<ptrdiff_t>(sy / 2) * frame->StrideU() + sx / 2;
  const uint8_t* v = frame->DataV() + static_cast<ptrdiff_t>(sy / 2) * frame->StrideV() + sx / 2;
  int strideY = frame->StrideY(), strideU = frame->StrideU(), strideV = frame->StrideV();
  const int tw = size.width(), th = size.height();
  // At equal size the scaling is skipped and the conversion reads the frame's own planes with
  // their own strides.
  if (src.size() != size) {
    const int cw = (tw + 1) / 2, ch = (th + 1) / 2;
    // One buffer holds the three planes in a row, with chroma sides rounded up. A 5x3 target needs
    // 15 bytes for Y and 3x2 for each of U and V, 27 in all.
    scaledYuv_.resize(static_cast<size_t>(tw) * th + 2 * static_cast<size_t>(cw) * ch);
    uint8_t* dy = scaledYuv_.data();
    uint8_t* du = dy + static_cast<size_t>(tw) * th;
    uint8_t* dv = du + static_cast<size_t>(cw) * ch;
    // libyuv's bilinear I420 scale, plane by plane (chroma planes of the rounded-up half size).
    const int csw = (src.width() + 1) / 2, csh = (src.height() + 1) / 2;
    lumaScaler_.scale(y, strideY, src.width(), src.height(), dy, tw, tw, th);
    // U and V have the same geometry and can share one scaler's tables. Luma has its own scaler,
    // so the two geometries do not displace each other's tables in every frame.
    chromaScaler_.scale(u, strideU, csw, csh, du, cw, cw, ch);
    chromaScaler_.scale(v, strideV, csw, csh, dv, cw, cw, ch);
    y = dy;
    u = du;
    v = dv;
    strideY = tw;
    strideU = strideV = cw;
  }
  // libyuv's ARGB lies in memory as B, G, R, A, which is the layout of Format_RGB32 on a
  // little-endian machine.
  libyuv::I420ToARGB(y, strideY, u, strideU, v, strideV, picture_.bits(), static_cast<int>(picture_.bytesPerLine()), tw,
                     th);
  return picture_;
}

// A widget that is not a render view leaves view_ null, and the wrapper's calls then do nothing or
// return a default.
RenderWidgetWrapper::RenderWidgetWrapper(QWidget* widget)
    : widget_(widget), view_(dynamic_cast<RenderWidgetCoreBase*>(widget)) {}

// The widget may already have been deleted by its parent; the QPointer is null then. Otherwise
// deleteLater leaves the deletion to the widget's own thread, whichever thread releases the
// wrapper.
RenderWidgetWrapper::~RenderWidgetWrapper() {
  if (widget_) widget_->deleteLater();
}

}  // namespace rora_call
