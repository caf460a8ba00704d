// The painter video view of the call windows. Engine threads hand it frames: an I420 frame
// (renderFrame) is kept by reference, a 32-bit one (renderFrameBuffer) is copied into one reused
// buffer under its lock. The GUI thread paints the newest one fitted or cropped to the view, or a
// default image (the blurred avatar with the round avatar on top) while there is no video. An
// I420 frame is cropped and scaled in YUV to the rectangle it fills and converted once per frame
// and size; a 32-bit one is scaled while it is drawn. A mirror view shows the frames of its
// source, at its own size. Windows hold views through RenderWidgetWrapper.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "orlix_call_process/source/ui/control/plane_scaler.h"
#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "platform/media/video_frame.h"
#include "platform/rtc/ref_count.h"
#include "rora/common/refusal_log.h"

namespace rora_call {

class RenderWidgetCoreBase {
 public:
  virtual void setMirrored(bool mirrored) = 0;
  virtual void setRenderMode(int mode) = 0;  // 0 fit, 2 adaptive fill
  virtual void setBorderWidth(int width) = 0;
  virtual void setBorderColor(QColor color) = 0;
  virtual void setBackgroundColor(QColor color) = 0;
  virtual float aspectRatio() = 0;  // height over width of the newest frame
  virtual void renderFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void renderFrameBuffer(const RawVideoFrame& frame) = 0;
  virtual void setAutoResize(bool on) = 0;
  virtual void setAvatar(QPixmap picture) = 0;
  virtual void setOverlayFlags(bool showAvatar, bool showRing) = 0;
  virtual void setShowDefaultImage(bool show) = 0;
  virtual bool isShowDefaultImage() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setFixedSize(int width, int height) = 0;
  virtual void repaintWidget() = 0;
  virtual QWidget* widget() = 0;
  virtual int avatarHeight() = 0;

 protected:
  ~RenderWidgetCoreBase() = default;
};

// Where a frame goes in a view: the part of the frame drawn and the rectangle it fills.
struct RenderPlacement {
  QRect source;
  QRect target;
};

class RenderWidget : public QWidget, public RenderWidgetCoreBase {
  Q_OBJECT
 public:
  // `id`: 1 the local view, 2 the one-to-one partner, else a group participant. `source`: the
  // view this one mirrors, or null.
  RenderWidget(QWidget* parent, int id, RenderWidgetCallback* callback, RenderWidget* source);
  ~RenderWidget() override;

  // The placement of a fw x fh frame of aspect ratio `aspect` in a w x h view in `mode`. Without
  // `fillLimits`, fill mode always crops a same-orientation frame, however far its shape differs.
  static RenderPlacement placement(int mode, int w, int h, int fw, int fh, float aspect, bool fillLimits = true);
  // The cover size of (sw, sh) for (tw, th), and the cover crop of (sw, sh) to (tw, th).
  static QSize coverSize(QSize source, QSize target);
  static QRect coverCrop(QSize source, QSize target);

  void setMirrored(bool mirrored) override;
  void setRenderMode(int mode) override;
  void setBorderWidth(int width) override;
  void setBorderColor(QColor color) override;
  void setBackgroundColor(QColor color) override;
  float aspectRatio() override;
  void renderFrame(const webrtc::VideoFrame& frame) override;
  void renderFrameBuffer(const RawVideoFrame& frame) override;
  void setAutoResize(bool on) override;
  void setAvatar(QPixmap picture) override;
  void setOverlayFlags(bool showAvatar, bool showRing) override;
  void setShowDefaultImage(bool show) override;
  bool isShowDefaultImage() override;
  void show() override { QWidget::show(); }
  void hide() override { QWidget::hide(); }
  void setFixedSize(int width, int height) override {
    QWidget::setFixedSize(width, height);
    viewWidth_.store(width);
  }
  QWidget* widget() override { return this; }
  int avatarHeight() override;

  // Read by tests: the render mode and the newest frame's size.
  int renderMode() const { return renderMode_; }
  QSize frameSize();
  // Test seam: the clock (ms) that spaces the lines about refused frames, one a second per kind.
  void setClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

 public slots:
  void repaintWidget() override;

 signals:
  void frameChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  using Buffer = std::shared_ptr<std::vector<uint8_t>>;
  using YuvBuffer = rtc::scoped_refptr<webrtc::VideoFrameBuffer>;
  std::mutex& frameLock();
  void syncFromSource();
  void afterFrame(float previousRatio);
  // The part `source` of `frame` at `target`'s size as 32-bit pixels, converted again only for
  // a new frame or placement.
  const QImage& scaledPicture(const YuvBuffer& frame, uint64_t serial, const RenderPlacement& place);

  // Whether opaque widgets stacked above this view cover `region` (its coordinates) wholly in a
  // paint into the window.
  bool hiddenBeneath(const QRegion& region) const;
  int64_t nowMs() const;

  std::function<int64_t()> nowMs_;
  rora::RefusalLog oversizedLog_, badRawLog_;
  std::mutex lock_;
  Buffer frameBuffer_;   // the newest 32-bit frame
  YuvBuffer yuvFrame_;   // or the newest I420 frame
  uint64_t frameSerial_ = 0;
  // GUI thread: the newest I420 frame as painted.
  QImage picture_;
  uint64_t pictureSerial_ = 0;
  QRect pictureSource_;
  std::vector<uint8_t> scaledYuv_;
  PlaneScaler lumaScaler_, chromaScaler_;
  int frameBufferSize_ = 0;
  int drawWidth_ = 400;
  int drawHeight_ = 400;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  int frameStride_ = 0;
  int borderWidth_ = 0;
  bool mirrored_ = false;
  QColor borderColor_ = Qt::white;
  // What the style sheet paints where no picture is: the view paints it itself, as an opaque
  // widget, so a frame's repaint does not repaint the widgets beneath it.
  QColor backgroundColor_ = Qt::black;
  int renderMode_ = 0;
  int savedRenderMode_ = 0;
  std::atomic<bool> autoResize_{false};
  std::atomic<int> viewWidth_{0};  // the widget's width, for the frame thread
  float aspectRatio_ = 0.5625f;
  QPixmap avatar_;
  QPixmap background_;
  bool showAvatar_ = true;
  bool showRing_ = true;
  const int id_;
  RenderWidgetCallback* callback_;
  QPointer<RenderWidget> source_;
  const bool mirror_;  // stays a mirror once its source is gone
};

// The shared handle through which windows drive a view; the last holder's release deletes the
// view later on the GUI thread.
class RenderWidgetWrapper {
 public:
  explicit RenderWidgetWrapper(QWidget* widget);
  ~RenderWidgetWrapper();

  void setMirrored(bool v) { if (auto* rw = view()) rw->setMirrored(v); }
  void setRenderMode(int v) { if (auto* rw = view()) rw->setRenderMode(v); }
  void setBorderWidth(int v) { if (auto* rw = view()) rw->setBorderWidth(v); }
  void setBorderColor(QColor v) { if (auto* rw = view()) rw->setBorderColor(v); }
  void setBackgroundColor(QColor v) { if (auto* rw = view()) rw->setBackgroundColor(v); }
  float aspectRatio() { return view() ? view()->aspectRatio() : 0; }
  void renderFrame(const webrtc::VideoFrame& f) { if (auto* rw = view()) rw->renderFrame(f); }
  void renderFrameBuffer(const RawVideoFrame& f) { if (auto* rw = view()) rw->renderFrameBuffer(f); }
  void setAutoResize(bool v) { if (auto* rw = view()) rw->setAutoResize(v); }
  void setAvatar(QPixmap p) { if (auto* rw = view()) rw->setAvatar(p); }
  void setOverlayFlags(bool a, bool b) { if (auto* rw = view()) rw->setOverlayFlags(a, b); }
  void setShowDefaultImage(bool v) { if (auto* rw = view()) rw->setShowDefaultImage(v); }
  bool isShowDefaultImage() { return view() ? view()->isShowDefaultImage() : false; }
  void show() { if (auto* rw = view()) rw->show(); }
  void hide() { if (auto* rw = view()) rw->hide(); }
  void setFixedSize(int w, int h) { if (auto* rw = view()) rw->setFixedSize(w, h); }
  void repaintWidget() { if (auto* rw = view()) rw->repaintWidget(); }
  QWidget* widget() { return view() ? view()->widget() : nullptr; }
  int avatarHeight() { return view() ? view()->avatarHeight() : 0; }

 private:
  RenderWidgetCoreBase* view() const { return widget_ ? view_ : nullptr; }

  QPointer<QWidget> widget_;
  RenderWidgetCoreBase* view_;
};

}  // namespace rora_call
