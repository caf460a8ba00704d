// The meeting window's painter video view. Engine threads hand it frames; it converts them into
// its own 32-bit buffer under its lock and asks its callback for a repaint. A view with a frame
// source shows the source's buffer instead of converting again. On the frame's thread a shown view
// that shows the frame reduced also scales it to the rectangle it fills at the view's current size,
// so the paint only copies it; a paint that needs another picture (a resize, mode or mirroring
// change since the frame) scales the buffer itself, as do enlarged and raw frames.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "orlix_call_process/source/ui/control/plane_scaler.h"
#include "platform/capture/desktop_frame.h"
#include "platform/media/video_frame.h"

namespace kestro_native {

// Repaint requests of the render views; they may come on a frame thread.
class RenderWidgetCallback {
 public:
  virtual ~RenderWidgetCallback() = default;
  virtual void OnRepaintRenderWidget(int participantId) = 0;
};

class RenderWidgetCoreCallback {
 public:
  virtual ~RenderWidgetCoreCallback() = default;
  virtual void setMirrored(bool mirrored) = 0;
  // 0 fit, 2 fill, 1 default image; other values paint as 0.
  virtual void setRenderMode(int mode) = 0;
  virtual void setBorderWidth(int width) = 0;
  virtual void setBorderGradient(QColor from, QColor to) = 0;
  virtual void setBorderColor(QColor color) = 0;
  virtual float aspectRatio() = 0;
  virtual void renderFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void renderFrameBuffer(const webrtc::DesktopFrame* frame) = 0;
  virtual void refresh() = 0;
  virtual void setAvatar(const QPixmap& pixmap) = 0;
  virtual void setShowDefaultImage(bool show) = 0;
  virtual bool isShowDefaultImage() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setFixedSize(int width, int height) = 0;
  virtual void repaintWidget() = 0;
  virtual QWidget* widget() = 0;
};

class RenderWidget : public QWidget, public RenderWidgetCoreCallback {
 public:
  using Buffer = std::shared_ptr<std::vector<uint8_t>>;

  RenderWidget(QWidget* parent, int participantId, RenderWidgetCallback* callback, RenderWidget* frameSource);

  // Where a frame of fw x fh lands in a ww x wh view in `state`: part of the frame and target.
  static void placement(int state, int ww, int wh, int fw, int fh, float aspect, QRect* source, QRect* target);

  void setMirrored(bool mirrored) override { mirrored_.store(mirrored); }
  void setRenderMode(int mode) override;
  void setBorderWidth(int) override {}
  void setBorderGradient(QColor, QColor) override {}
  void setBorderColor(QColor) override {}
  float aspectRatio() override;
  void renderFrame(const webrtc::VideoFrame& frame) override;
  void renderFrameBuffer(const webrtc::DesktopFrame* frame) override;
  void refresh() override {}
  void setAvatar(const QPixmap& pixmap) override;
  void setShowDefaultImage(bool show) override;
  bool isShowDefaultImage() override { return state_.load() == 1; }
  void show() override { QWidget::show(); }
  void hide() override { QWidget::hide(); }
  void setFixedSize(int width, int height) override { QWidget::setFixedSize(width, height); }
  void repaintWidget() override { QWidget::repaint(); }
  QWidget* widget() override { return this; }

  int state() const { return state_.load(); }  // Read by tests.
  // Test seam: the size of the frame the paint reads.
  QSize frameSize();
  // Test seam: the converted buffer the paint reads (a reference held makes the next frame
  // convert into another buffer).
  Buffer frameData();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Under lock_, on the frame's thread: scales frameData to the view's placement, or marks the
  // scaled picture stale when the view is hidden, has no size or shows no video.
  void scaleForView();

  // A buffer of `size` bytes nobody else reads: the current one, the spare, or a new one.
  void ensureWritableBuffer(size_t size);

  std::mutex lock_;
  Buffer frameData_;
  Buffer spare_;
  size_t bufferSize_ = 0;
  int bytesPerLine_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  float aspect_ = 0.75f;
  // frameData holds converted I420 frames (opaque pixels) rather than a raw frame's.
  bool converted_ = false;
  // Under lock_: frameData scaled to scaledTarget_'s size from scaledSource_ of the frame, mirrored
  // when scaledMirrored_; valid only while scaledValid_.
  QImage scaled_;
  QImage unmirrored_;
  rora_call::ArgbScaler scaler_;
  QRect scaledSource_;
  QRect scaledTarget_;
  bool scaledMirrored_ = false;
  bool scaledValid_ = false;
  // Written on the GUI thread, read on frame threads.
  std::atomic<uint64_t> viewSize_{0};  // width << 32 | height
  std::atomic<bool> viewShown_{false};
  std::atomic<bool> paintOnePixelPerPoint_{true};  // the last paint's device had one pixel per point
  std::atomic<bool> mirrored_{false};
  std::atomic<int> state_{0};
  int savedState_ = 0;
  QPixmap avatar_;
  const int participantId_;
  RenderWidgetCallback* callback_;
  RenderWidget* frameSource_;
};

// The holder through which tiles and previews drive a render view.
class RenderWidgetWrapper {
 public:
  explicit RenderWidgetWrapper(QWidget* widget);

  void setMirrored(bool v) { if (core_) core_->setMirrored(v); }
  void setRenderMode(int v) { if (core_) core_->setRenderMode(v); }
  void renderFrame(const webrtc::VideoFrame& f) { if (core_) core_->renderFrame(f); }
  void renderFrameBuffer(const webrtc::DesktopFrame* f) { if (core_) core_->renderFrameBuffer(f); }
  void refresh() { if (core_) core_->refresh(); }
  void setAvatar(const QPixmap& p) { if (core_) core_->setAvatar(p); }
  void setShowDefaultImage(bool v) { if (core_) core_->setShowDefaultImage(v); }
  void show() { if (core_) core_->show(); }
  void hide() { if (core_) core_->hide(); }
  void setFixedSize(int w, int h) { if (core_) core_->setFixedSize(w, h); }
  void repaintWidget() { if (core_) core_->repaintWidget(); }
  QWidget* widget() { return core_ ? core_->widget() : nullptr; }
  RenderWidgetCoreCallback* core() { return core_; }
  void deleteWidget();

 private:
  RenderWidgetCoreCallback* core_;
};

}  // namespace kestro_native
