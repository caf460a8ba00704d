#include "kestro_process/source/ui/control/renderwidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/kestro_process/source/ui/control/painter_reference.h"
#include "tests/kestro_process/source/ui/frame_helpers.h"

namespace kestro_native {
namespace {

using testing_support::isBlack;
using testing_support::isRed;
using testing_support::isWhite;
using testing_support::kMaxDifference;
using testing_support::kMeanDifference;
using testing_support::Difference;
using testing_support::compare;
using testing_support::detailedFrame;
using testing_support::painterScaled;

// A raw frame over pixels the test owns, with any stride.
struct WrappedFrame : webrtc::DesktopFrame {
  WrappedFrame(int w, int h, int stride, uint8_t* data) : DesktopFrame(webrtc::DesktopSize(w, h), stride, data) {}
};

class CountingCallback : public RenderWidgetCallback {
 public:
  void OnRepaintRenderWidget(int id) override {
    ++repaints;
    lastId = id;
  }
  std::atomic<int> repaints{0};
  std::atomic<int> lastId{0};
};

class KestroRenderWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "render_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  static QImage grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // A ww x wh view and a half-size thumbnail showing its frames, both shown in `mode`, get `frame`
  // from an engine thread, the view first as a tile hands it.
  static void showInViewAndThumbnail(RenderWidget& widget, RenderWidget& thumb, int ww, int wh, int mode,
                                     bool mirrored, const webrtc::VideoFrame& frame) {
    for (RenderWidget* w : {&widget, &thumb}) {
      w->setRenderMode(mode);
      w->setMirrored(mirrored);
      w->show();
    }
    widget.setFixedSize(ww, wh);
    thumb.setFixedSize(ww / 2, wh / 2);
    std::thread engine([&] {
      widget.renderFrame(frame);
      thumb.renderFrame(frame);
    });
    engine.join();
  }
};

TEST_F(KestroRenderWidgetTest, FrameFromAnotherThreadLandsFittedInSquareWidget) {
  CountingCallback callback;
  RenderWidget widget(nullptr, 5, &callback, nullptr);
  widget.setFixedSize(400, 400);
  std::thread engine([&] { widget.renderFrame(testing_support::redFrame(1280, 720)); });
  engine.join();
  EXPECT_EQ(callback.repaints.load(), 1);
  EXPECT_EQ(callback.lastId.load(), 5);
  const QImage image = grab(widget);
  ASSERT_EQ(image.size(), QSize(400, 400));
  // (0, 87, 400, 225): bars above row 87 and from row 312.
  for (int x : {0, 200, 399}) {
    EXPECT_TRUE(isBlack(image.pixel(x, 85))) << x;
    EXPECT_TRUE(isRed(image.pixel(x, 88))) << x;
    EXPECT_TRUE(isRed(image.pixel(x, 310))) << x;
    EXPECT_TRUE(isBlack(image.pixel(x, 313))) << x;
  }
}

// The view paints all of itself, so nothing of a parent shows in the bars, with or without a frame.
TEST_F(KestroRenderWidgetTest, BarsAreBlackOverAnyParent) {
  QWidget parent;
  parent.resize(420, 420);
  parent.setAttribute(Qt::WA_StyledBackground);
  parent.setStyleSheet("background-color:#00ff00;");
  RenderWidget widget(&parent, 5, nullptr, nullptr);
  widget.setGeometry(10, 10, 400, 400);
  widget.show();
  QImage image = parent.grab(QRect(10, 10, 400, 400)).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(isBlack(image.pixel(200, 200))) << "no frame";
  widget.renderFrame(testing_support::redFrame(1280, 720));
  image = parent.grab(QRect(10, 10, 400, 400)).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(isBlack(image.pixel(200, 40))) << "bar above";
  EXPECT_TRUE(isBlack(image.pixel(200, 380))) << "bar below";
  EXPECT_TRUE(isRed(image.pixel(200, 200)));
}

TEST_F(KestroRenderWidgetTest, PlacementTable) {
  struct Case {
    int state, ww, wh, fw, fh;
    QRect source, target;
  } cases[] = {
      {0, 400, 400, 1280, 720, QRect(0, 0, 1280, 720), QRect(0, 87, 400, 225)},
      {2, 400, 300, 480, 640, QRect(0, 0, 480, 640), QRect(87, 0, 225, 300)},
      {2, 400, 200, 640, 480, QRect(0, 80, 640, 320), QRect(0, 0, 400, 200)},
      {7, 400, 400, 1280, 720, QRect(0, 0, 1280, 720), QRect(0, 87, 400, 225)},
      {0, 300, 400, 640, 480, QRect(0, 0, 640, 480), QRect(0, 87, 300, 225)},
  };
  for (const auto& c : cases) {
    QRect source, target;
    RenderWidget::placement(c.state, c.ww, c.wh, c.fw, c.fh, static_cast<float>(c.fh) / c.fw, &source, &target);
    EXPECT_EQ(source, c.source) << c.state << " " << c.ww << "x" << c.wh;
    EXPECT_EQ(target, c.target) << c.state << " " << c.ww << "x" << c.wh;
  }
}

TEST_F(KestroRenderWidgetTest, EmptyFrameChangesNothing) {
  CountingCallback callback;
  RenderWidget widget(nullptr, 3, &callback, nullptr);
  widget.renderFrame(webrtc::VideoFrame());
  EXPECT_EQ(callback.repaints.load(), 0);
  EXPECT_EQ(widget.frameSize(), QSize(0, 0));
}

TEST_F(KestroRenderWidgetTest, RawFramesAreCheckedBeforeCopy) {
  CountingCallback callback;
  RenderWidget widget(nullptr, 7, &callback, nullptr);
  std::vector<uint8_t> pixels(64 * 16, 0xff);
  struct Case {
    int w, h, stride;
    bool accepted;
  } cases[] = {
      {16, 16, 64, true}, {16, 16, 63, false}, {0, 16, 64, false}, {16, 0, 64, false}, {10, 16, 64, true},
  };
  int expected = 0;
  for (const auto& c : cases) {
    WrappedFrame frame(c.w, c.h, c.stride, pixels.data());
    widget.renderFrameBuffer(&frame);
    if (c.accepted) ++expected;
    EXPECT_EQ(callback.repaints.load(), expected) << c.w << "x" << c.h << " stride " << c.stride;
  }
  EXPECT_EQ(widget.frameSize(), QSize(10, 16));
  widget.setFixedSize(100, 100);
  const QImage image = grab(widget);
  EXPECT_TRUE(isWhite(image.pixel(50, 50)));
}

TEST_F(KestroRenderWidgetTest, ThumbnailShowsSourceFrameAndKeepsItsBufferWhileSourceMovesOn) {
  CountingCallback callback;
  RenderWidget main(nullptr, 9, &callback, nullptr);
  RenderWidget thumb(nullptr, 9, &callback, &main);
  main.renderFrame(testing_support::redFrame(64, 36));
  thumb.renderFrame(testing_support::whiteFrame(64, 36));  // takes the source's frame instead
  EXPECT_EQ(callback.repaints.load(), 1);
  const RenderWidget::Buffer adopted = thumb.frameData();
  ASSERT_TRUE(adopted);
  const std::vector<uint8_t> before = *adopted;
  main.renderFrame(testing_support::whiteFrame(64, 36));
  EXPECT_EQ(*adopted, before);  // the source converted into another buffer
  EXPECT_NE(main.frameData(), adopted);
  thumb.setFixedSize(64, 36);
  EXPECT_TRUE(isRed(grab(thumb).pixel(32, 18)));
  thumb.renderFrame(webrtc::VideoFrame());
  EXPECT_TRUE(isWhite(grab(thumb).pixel(32, 18)));
}

TEST_F(KestroRenderWidgetTest, DefaultImageKeepsModeAndScalesAvatar) {
  RenderWidget widget(nullptr, 2, nullptr, nullptr);
  widget.setRenderMode(0);
  widget.setShowDefaultImage(true);
  widget.setRenderMode(2);
  EXPECT_EQ(widget.state(), 1);
  widget.setShowDefaultImage(false);
  EXPECT_EQ(widget.state(), 0);

  QPixmap avatar(200, 200);
  avatar.fill(Qt::white);
  widget.setAvatar(avatar);
  widget.setShowDefaultImage(true);
  struct Case {
    int widgetHeight, drawnHeight;
  } cases[] = {{100, 35}, {60, 30}};
  for (const auto& c : cases) {
    widget.setFixedSize(200, c.widgetHeight);
    const QImage image = grab(widget);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
      if (isWhite(image.pixel(100, y))) ++rows;
    EXPECT_NEAR(rows, c.drawnHeight, 1) << c.widgetHeight;
  }
}

TEST_F(KestroRenderWidgetTest, MirroredFrameIsFlipped) {
  RenderWidget widget(nullptr, 2, nullptr, nullptr);
  widget.setMirrored(true);
  widget.setFixedSize(64, 36);
  // Left half red, right half white.
  std::vector<uint8_t> y(64 * 36), u(32 * 18), v(32 * 18);
  for (int r = 0; r < 36; ++r)
    for (int c = 0; c < 64; ++c) y[r * 64 + c] = c < 32 ? 81 : 235;
  for (int r = 0; r < 18; ++r)
    for (int c = 0; c < 32; ++c) {
      u[r * 32 + c] = c < 16 ? 90 : 128;
      v[r * 32 + c] = c < 16 ? 240 : 128;
    }
  webrtc::VideoFrame frame;
  frame.CreateFrame(y.data(), u.data(), v.data(), 64, 36, 64, 32, 32);
  widget.renderFrame(frame);
  const QImage image = grab(widget);
  EXPECT_TRUE(isWhite(image.pixel(8, 18)));
  EXPECT_TRUE(isRed(image.pixel(56, 18)));
}

TEST_F(KestroRenderWidgetTest, ZeroSizeWidgetPaintsWithoutTouchingFrame) {
  RenderWidget widget(nullptr, 4, nullptr, nullptr);
  widget.renderFrame(testing_support::redFrame(32, 32));
  widget.setFixedSize(0, 0);
  widget.show();
  widget.repaintWidget();
  EXPECT_EQ(widget.frameSize(), QSize(32, 32));
  widget.hide();
}


// A buffer that only claims a size: no pixels behind it.
class ClaimedSizeBuffer : public webrtc::VideoFrameBuffer {
 public:
  ClaimedSizeBuffer(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  const uint8_t* data(webrtc::PlaneType) const override { return nullptr; }
  uint8_t* MutableData(webrtc::PlaneType) override { return nullptr; }
  int stride(webrtc::PlaneType) const override { return w_; }

 private:
  int w_, h_;
};

// A stream of refused frames of each kind writes one line a second, the next with the count held
// back; a good frame after them is still shown.
TEST_F(KestroRenderWidgetTest, RefusedFramesLogALineASecondPerKindAndAGoodFrameStillShows) {
  rtc::ScopedFakeClock clock;
  CountingCallback callback;
  RenderWidget widget(nullptr, 3, &callback, nullptr);
  widget.setFixedSize(160, 90);
  std::vector<uint8_t> pixels(64 * 4 * 4, 200);
  const webrtc::VideoFrame huge(new rtc::RefCountedObject<ClaimedSizeBuffer>(1 << 15, 1 << 15), 0, 0,
                                webrtc::kVideoRotation_0);
  struct Case {
    std::function<void()> refuse;
    std::string line;
  };
  const Case cases[] = {
      {[&] { widget.renderFrame(huge); }, "render: frame 32768x32768 too large"},
      {[&] {
         WrappedFrame f(64, 4, 64 * 4 - 1, pixels.data());
         widget.renderFrameBuffer(&f);
       },
       "render: raw frame 64x4 stride 255 refused"},
      {[&] {
         WrappedFrame f(64, 1 << 24, 64 * 4, pixels.data());  // never read: refused by its size
         widget.renderFrameBuffer(&f);
       },
       "render: raw frame 64x16777216 stride 256 refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    kestro_test::StdoutLog log(1);
    for (int i = 0; i < 30; ++i) {
      c.refuse();
      clock.AdvanceTimeMillis(10);  // 300 ms in all
    }
    clock.AdvanceTimeMillis(700);
    c.refuse();
    EXPECT_EQ(log.count(c.line), 2) << log.text();
    EXPECT_EQ(log.count(c.line + " (29 more since the last line)"), 1) << log.text();
  }
  EXPECT_EQ(callback.repaints.load(), 0);
  EXPECT_EQ(widget.frameSize(), QSize(0, 0));
  widget.renderFrame(testing_support::redFrame(160, 90));
  EXPECT_EQ(callback.repaints.load(), 1);
  EXPECT_EQ(widget.frameSize(), QSize(160, 90));
  EXPECT_TRUE(isRed(grab(widget).pixel(80, 45)));
}

// A shown view and its thumbnail, given a detailed frame on an engine thread, show what the
// painter's smooth scaling of the whole converted frame showed, within the rounding of the weights;
// after a resize, a mode or a mirroring change the paint scales the frame itself until the next one.
TEST_F(KestroRenderWidgetTest, ScaledPicturesMatchThePainterScalingOfTheFrame) {
  struct Case {
    int fw, fh, ww, wh, mode;
    bool mirrored;
  } cases[] = {
      {640, 360, 316, 178, 2, false},   // a grid tile
      {640, 360, 332, 184, 2, false},   // a grid tile, top and bottom cropped
      {640, 360, 400, 400, 0, false},   // bars above and below
      {1280, 720, 213, 120, 2, false},  // six times smaller
      {320, 180, 800, 450, 2, false},   // enlarged
      {320, 180, 427, 241, 2, true},    // enlarged, odd, mirrored
      {480, 640, 400, 300, 2, false},   // bars left and right
      {640, 480, 400, 200, 2, false},   // top and bottom cropped
      {480, 640, 300, 400, 2, true},    // left and right cropped, mirrored
      {641, 361, 333, 187, 2, true},    // odd sizes, mirrored
      {176, 144, 175, 143, 0, true},    // nearly its own size
      {640, 360, 640, 360, 2, false},   // its own size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.ww) + "x" +
                 std::to_string(c.wh) + " mode " + std::to_string(c.mode) + (c.mirrored ? " mirrored" : ""));
    CountingCallback callback;
    RenderWidget widget(nullptr, 4, &callback, nullptr);
    RenderWidget thumb(nullptr, 4, nullptr, &widget);
    const webrtc::VideoFrame frame = detailedFrame(c.fw, c.fh);
    showInViewAndThumbnail(widget, thumb, c.ww, c.wh, c.mode, c.mirrored, frame);
    EXPECT_EQ(callback.repaints.load(), 1);
    const Difference d = compare(grab(widget), painterScaled(frame, c.ww, c.wh, c.mode, c.mirrored));
    std::printf("view %dx%d of %dx%d mode %d%s: max %d mean %.3f\n", c.ww, c.wh, c.fw, c.fh, c.mode,
                c.mirrored ? " mirrored" : "", d.max, d.mean);
    EXPECT_LE(d.max, kMaxDifference);
    EXPECT_LE(d.mean, kMeanDifference);
    const Difference t = compare(grab(thumb), painterScaled(frame, c.ww / 2, c.wh / 2, c.mode, c.mirrored));
    EXPECT_LE(t.max, kMaxDifference) << "thumbnail";
    EXPECT_LE(t.mean, kMeanDifference) << "thumbnail";
    // Resized, or in another mode, before the next frame: the paint scales the frame itself.
    const int rw = c.wh + 10, rh = c.ww + 6, other = c.mode == 2 ? 0 : 2;
    widget.setFixedSize(rw, rh);
    EXPECT_EQ(compare(grab(widget), painterScaled(frame, rw, rh, c.mode, c.mirrored)).max, 0);
    widget.setRenderMode(other);
    EXPECT_EQ(compare(grab(widget), painterScaled(frame, rw, rh, other, c.mirrored)).max, 0);
    widget.setMirrored(!c.mirrored);
    EXPECT_EQ(compare(grab(widget), painterScaled(frame, rw, rh, other, !c.mirrored)).max, 0);
    // The next frame is scaled for the new size, mode and mirroring.
    widget.renderFrame(frame);
    const Difference n = compare(grab(widget), painterScaled(frame, rw, rh, other, !c.mirrored));
    EXPECT_LE(n.max, kMaxDifference) << "after the resize";
    EXPECT_LE(n.mean, kMeanDifference) << "after the resize";
  }
}

// The picture a tile shows is, byte for byte, libyuv's bilinear scale of the converted frame's
// shown part (mirrored after scaling), for the view and for a thumbnail showing its frames.
TEST_F(KestroRenderWidgetTest, TheScaledPictureIsLibyuvsScaleOfTheConvertedFrame) {
  struct Case {
    int fw, fh, ww, wh, mode;
    bool mirrored;
  } cases[] = {
      {640, 360, 316, 178, 2, false},  // a grid tile
      {640, 360, 332, 184, 2, true},   // cropped, mirrored
      {640, 360, 400, 400, 0, false},  // bars above and below
      {641, 361, 333, 187, 2, false},  // odd sizes
      {640, 360, 320, 180, 2, false},  // half: libyuv's own path
      {1280, 720, 213, 120, 2, false}, // six times smaller
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.ww) + "x" +
                 std::to_string(c.wh) + (c.mirrored ? " mirrored" : ""));
    RenderWidget widget(nullptr, 4, nullptr, nullptr);
    RenderWidget thumb(nullptr, 4, nullptr, &widget);
    const webrtc::VideoFrame frame = detailedFrame(c.fw, c.fh);
    showInViewAndThumbnail(widget, thumb, c.ww, c.wh, c.mode, c.mirrored, frame);
    QImage converted(c.fw, c.fh, QImage::Format_RGB32);
    const auto& b = frame.video_frame_buffer();
    libyuv::I420ToARGB(b->DataY(), b->StrideY(), b->DataU(), b->StrideU(), b->DataV(), b->StrideV(), converted.bits(),
                       static_cast<int>(converted.bytesPerLine()), c.fw, c.fh);
    for (RenderWidget* w : {&widget, &thumb}) {
      QRect source, target;
      RenderWidget::placement(c.mode, w->width(), w->height(), c.fw, c.fh, float(c.fh) / c.fw, &source, &target);
      ASSERT_LT(target.width(), source.width());
      QImage expected(target.size(), QImage::Format_RGB32);
      ASSERT_EQ(libyuv::ARGBScale(converted.constScanLine(source.y()) + 4 * source.x(),
                                  static_cast<int>(converted.bytesPerLine()), source.width(), source.height(),
                                  expected.bits(), static_cast<int>(expected.bytesPerLine()), target.width(),
                                  target.height(), libyuv::kFilterBilinear),
                0);
      if (c.mirrored) expected = expected.mirrored(true, false);
      EXPECT_EQ(grab(*w).copy(target), expected) << (w == &thumb ? "thumbnail" : "view");
    }
  }
  // A frame wider than libyuv scales is left to the painter.
  RenderWidget widget(nullptr, 4, nullptr, nullptr);
  RenderWidget thumb(nullptr, 4, nullptr, &widget);
  const webrtc::VideoFrame wide = detailedFrame(40000, 200);
  showInViewAndThumbnail(widget, thumb, 400, 100, 0, false, wide);
  EXPECT_EQ(compare(grab(widget), painterScaled(wide, 400, 100, 0, false)).max, 0);
}

// On a screen of two device pixels per point the painter samples the frame straight into device
// pixels: a picture scaled ahead to the view's size in points would come out enlarged and soft.
TEST_F(KestroRenderWidgetTest, OnAScreenOfTwoPixelsPerPointTheViewPaintsAsThePainterDid) {
  CountingCallback callback;
  RenderWidget widget(nullptr, 4, &callback, nullptr);
  widget.setRenderMode(2);
  widget.show();
  widget.setFixedSize(316, 178);
  const webrtc::VideoFrame frame = detailedFrame(640, 360);
  std::thread engine([&] { widget.renderFrame(frame); });
  engine.join();
  QImage device(2 * 316, 2 * 178, QImage::Format_RGB32);
  device.setDevicePixelRatio(2);
  device.fill(Qt::white);
  widget.render(&device);
  const Difference d = compare(device, painterScaled(frame, 316, 178, 2, false, 2));
  EXPECT_LE(d.max, 1) << "mean " << d.mean;
  // At one pixel per point the picture scaled ahead is the one painted.
  EXPECT_LE(compare(grab(widget), painterScaled(frame, 316, 178, 2, false)).max, kMaxDifference);
}

}  // namespace
}  // namespace kestro_native
