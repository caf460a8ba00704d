/*
 * Feeds synthetic I420 and 32-bit frames to RenderWidget, grabs what it paints and checks single
 * pixels or mean colour differences. Most frames are one flat colour, so a probe point tells at
 * once whether it lies in the picture, a bar, a border or another widget. Detailed frames are
 * compared with a reference image that is converted at full size and then scaled by QPainter. That
 * reference takes its rectangles from RenderWidget::placement, so it can't reveal a wrong
 * placement; the table of hand-computed rectangles does that. The later tests cover lifetime,
 * stacking and threads: mirrors that outlive their source, views overlapping in a real window, and
 * frames arriving from another thread during painting.
 */
#include "orlix_call_process/source/ui/control/renderwidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <libyuv/convert_argb.h>

#include "tests/orlix_call_process/source/ycall/common/call_log_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rora_call;

// Records callbacks in arrival order, so a test can check both how many came and their arguments.
// Tests declare it before the view, which makes it outlive the view that holds its pointer.
struct SizeReports : RenderWidgetCallback {
  void OnRepaintRenderWidget(int) override {}
  void OnClickRenderWidget(int id) override { clicks.push_back(id); }
  void OnSetSizeRenderWidget(int id, int w, int h) override { sizes.push_back({id, w, h}); }
  std::vector<int> clicks;
  std::vector<std::vector<int>> sizes;
};

// An I420 frame of one colour, with the first `bandRows` rows in a second colour.
webrtc::VideoFrame solidFrame(int w, int h, uint8_t y, uint8_t u, uint8_t v, int bandRows = 0, uint8_t bandY = 0) {
  // The strides passed here equal the plane widths, with chroma rounded up for odd sizes. The
  // fills below rely on that: they step by `w` and `cw` instead of asking the buffer for its
  // stride.
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(w, h, w, (w + 1) / 2, (w + 1) / 2);
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  for (int row = 0; row < h; ++row) std::memset(buffer->MutableDataY() + row * w, row < bandRows ? bandY : y, w);
  const int ch = (h + 1) / 2, cw = (w + 1) / 2;
  // One chroma row covers two luma rows, so a band of 40 luma rows takes 20 chroma rows. Chroma
  // 128 is neutral, which makes the band grey whatever colour the rest of the frame has.
  for (int row = 0; row < ch; ++row) {
    std::memset(buffer->MutableDataU() + row * cw, row < bandRows / 2 ? 128 : u, cw);
    std::memset(buffer->MutableDataV() + row * cw, row < bandRows / 2 ? 128 : v, cw);
  }
  return frame;
}

// A frame with smooth detail in luma and, with `colourDetail`, in both chroma planes.
webrtc::VideoFrame texturedFrame(int w, int h, bool colourDetail = true, int phase = 0) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(w, h, w, (w + 1) / 2, (w + 1) / 2);
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  // The amplitude keeps luma between 38 and 218, so the cast to a byte can't wrap and put false
  // edges into the smooth pattern. `phase` moves the pattern sideways.
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      buffer->MutableDataY()[row * w + col] =
          static_cast<uint8_t>(128 + 90 * std::sin((col + phase) / 11.0) * std::cos(row / 9.0));
  const int ch = (h + 1) / 2, cw = (w + 1) / 2;
  // U changes across columns and V down rows, so both scaling directions meet colour detail. The
  // values stay within 68 and 188. Without colour detail both planes are a flat 128, which leaves
  // a grey picture and tests luma alone.
  for (int row = 0; row < ch; ++row)
    for (int col = 0; col < cw; ++col) {
      buffer->MutableDataU()[row * cw + col] = colourDetail ? static_cast<uint8_t>(128 + 60 * std::sin(col / 13.0)) : 128;
      buffer->MutableDataV()[row * cw + col] = colourDetail ? static_cast<uint8_t>(128 + 60 * std::cos(row / 10.0)) : 128;
    }
  return frame;
}

// What a w x h view in `mode` showed when a frame was converted at its own size and scaled
// smoothly while drawn.
QImage convertedThenScaled(const webrtc::VideoFrame& frame, int mode, int w, int h) {
  const auto& b = frame.video_frame_buffer();
  // libyuv's ARGB is B, G, R, A in memory, which is how Format_RGB32 lies on a little-endian
  // machine, so the conversion can write straight into the image.
  QImage full(frame.width(), frame.height(), QImage::Format_RGB32);
  libyuv::I420ToARGB(b->DataY(), b->StrideY(), b->DataU(), b->StrideU(), b->DataV(), b->StrideV(), full.bits(),
                     static_cast<int>(full.bytesPerLine()), frame.width(), frame.height());
  QImage out(w, h, QImage::Format_RGB32);
  // A new QImage has undefined contents, and the area outside the target rectangle is not drawn
  // below, so the bars need this fill.
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const RenderPlacement p = RenderWidget::placement(mode, w, h, frame.width(), frame.height(),
                                                    static_cast<float>(frame.height()) / frame.width());
  painter.drawImage(p.target, full, p.source);
  return out;
}

// The mean shows a general shift in brightness or position; the worst value shows a local error
// that the mean would hide among thousands of good pixels.
struct Difference {
  double mean = 0;
  int worst = 0;
};

// Channel differences inside `area`, leaving out its outermost pixels, where the edge filtering differs.
Difference difference(const QImage& a, const QImage& b, QRect area) {
  Difference d;
  long long sum = 0, count = 0;
  // QRect's bottom() and right() are the last row and column inside the rectangle, so `<` drops
  // those and the `+ 1` drops the first ones. A target with top 2 and height 204 has bottom 205
  // and is compared in rows 3 to 204.
  for (int y = area.top() + 1; y < area.bottom(); ++y)
    for (int x = area.left() + 1; x < area.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int c : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) {
        sum += c;
        d.worst = std::max(d.worst, c);
        ++count;
      }
    }
  // `count` is the number of channels compared, three a pixel. An area too small to have inner
  // pixels gives a mean of 0 instead of a division by zero.
  d.mean = count ? double(sum) / count : 0;
  return d;
}

// grab() paints the widget synchronously into a pixmap, shown or not, so most tests need neither a
// window nor an event loop between a frame and its check.
QImage render(RenderWidget& view) { return view.grab().toImage(); }

// The margins allow for rounding in the YUV conversion and for scaling; the flat test colours lie
// far inside them.
bool isBlack(QColor c) { return c.red() < 10 && c.green() < 10 && c.blue() < 10; }
bool isRed(QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }

// `w` x `h` is the view and `fw` x `fh` the frame. `source` is in frame pixels, `target` in view
// pixels.
struct PlacementCase {
  const char* name;
  int mode, w, h, fw, fh;
  QRect source, target;
};

// Mode 0 shows the whole frame with bars. In mode 2 some shapes are cropped to fill the view,
// while others, such as portrait in landscape, still get bars. Fitting 1280 x 720 into 400 x 300
// gives a height of 400 * 720 / 1280 = 225 and a top of (300 - 225) / 2 = 37, rounded down.
// Cropping 640 x 480 for a 16:9 view keeps 640 * 9 / 16 = 360 rows from row (480 - 360) / 2 = 60.
TEST(RenderWidgetTest, PlacementTable) {
  const std::vector<PlacementCase> cases = {
      {"fit 16:9 to width", 0, 400, 300, 1280, 720, {0, 0, 1280, 720}, {0, 37, 400, 225}},
      {"fit 4:3 to height", 0, 1280, 720, 640, 480, {0, 0, 640, 480}, {160, 0, 960, 720}},
      {"adaptive crop top and bottom", 2, 1280, 720, 640, 480, {0, 60, 640, 360}, {0, 0, 1280, 720}},
      {"adaptive crop left and right", 2, 1280, 1080, 1280, 720, {213, 0, 854, 720}, {0, 0, 1280, 1080}},
      {"adaptive very wide fitted to width", 2, 800, 600, 1920, 800, {0, 0, 1920, 800}, {0, 133, 800, 333}},
      {"adaptive portrait in landscape", 2, 1280, 720, 480, 640, {0, 0, 480, 640}, {370, 0, 540, 720}},
      {"adaptive very tall fitted to height", 2, 1280, 720, 1280, 1000, {0, 0, 1280, 1000}, {179, 0, 921, 720}},
      {"adaptive landscape in portrait", 2, 300, 400, 640, 480, {0, 0, 640, 480}, {0, 87, 300, 225}},
      {"adaptive taller in portrait, crop top and bottom", 2, 300, 400, 480, 720, {0, 40, 480, 640}, {0, 0, 300, 400}},
      {"adaptive portrait in portrait, crop sides", 2, 300, 400, 480, 560, {30, 0, 420, 560}, {0, 0, 300, 400}},
  };
  for (const auto& c : cases) {
    // The last argument is height over width, the inverse of what the view's aspectRatio()
    // returns.
    const RenderPlacement p =
        RenderWidget::placement(c.mode, c.w, c.h, c.fw, c.fh, static_cast<float>(c.fh) / c.fw);
    EXPECT_EQ(p.source, c.source) << c.name;
    EXPECT_EQ(p.target, c.target) << c.name;
  }
}

// coverSize grows the size until both sides reach the box: 200 x 100 over 112 x 112 is scaled by
// 1.12 to 224 x 112. A zero side gives an empty size instead of a division by zero. coverCrop goes
// the other way, taking the largest centred part with the view's shape: for 400 x 300, 1920 * 300
// / 400 = 1440 rows, starting at (1920 - 1440) / 2 = 240.
TEST(RenderWidgetTest, CoverSizeAndCrop) {
  EXPECT_EQ(RenderWidget::coverSize(QSize(200, 100), QSize(112, 112)), QSize(224, 112));
  EXPECT_EQ(RenderWidget::coverSize(QSize(100, 200), QSize(112, 112)), QSize(112, 224));
  EXPECT_EQ(RenderWidget::coverSize(QSize(0, 200), QSize(112, 112)), QSize(0, 0));
  EXPECT_EQ(RenderWidget::coverCrop(QSize(1920, 1920), QSize(400, 300)), QRect(0, 240, 1920, 1440));
  EXPECT_EQ(RenderWidget::coverCrop(QSize(1920, 1920), QSize(300, 400)), QRect(240, 0, 1440, 1920));
}

// The picture covers rows 37 to 261 of the view, as in the first placement case. The probes at 20
// and 280 lie in the bars, and (2, 40) and (397, 259) sit just inside opposite corners, so a
// shifted or shrunken picture fails. No mode is set, so this also pins the starting mode.
TEST(RenderWidgetTest, LetterboxedFramePixels) {
  RenderWidget view(nullptr, 2, nullptr, nullptr);
  view.resize(400, 300);
  view.renderFrame(solidFrame(1280, 720, 81, 90, 240));  // red
  const QImage image = render(view);
  EXPECT_TRUE(isBlack(image.pixelColor(200, 20))) << "bar above";
  EXPECT_TRUE(isBlack(image.pixelColor(200, 280))) << "bar below";
  EXPECT_TRUE(isRed(image.pixelColor(200, 150)));
  EXPECT_TRUE(isRed(image.pixelColor(2, 40)));
  EXPECT_TRUE(isRed(image.pixelColor(397, 259)));
}

TEST(RenderWidgetTest, AdaptiveModeCropsTheTopBand) {
  RenderWidget view(nullptr, 2, nullptr, nullptr);
  view.resize(320, 180);
  view.setRenderMode(2);
  // 640 x 480 with a grey band in its top 40 rows: the crop starts at row 60, so no grey shows.
  view.renderFrame(solidFrame(640, 480, 81, 90, 240, 40, 128));
  // The side probes matter as much as the top one: fitted instead of cropped, the picture would be
  // 240 pixels wide, and columns 0 and 319 would be black.
  const QImage image = render(view);
  EXPECT_TRUE(isRed(image.pixelColor(160, 1)));
  EXPECT_TRUE(isRed(image.pixelColor(0, 90)));
  EXPECT_TRUE(isRed(image.pixelColor(319, 178)));
}

// As in PlacementCase, `w` x `h` is the view and `fw` x `fh` the frame; the expected rectangles
// come from placement() itself.
struct ScaleCase {
  const char* name;
  int mode, w, h, fw, fh;
};

// Cropped and scaled in YUV before the conversion, a frame looks as it did converted at full size
// and scaled while drawn: luma detail within a step or two; colour detail differs a little more,
// as the chroma planes are interpolated before, not after, the conversion.
TEST(RenderWidgetTest, ScaledFramesMatchConvertingAtFullSize) {
  const std::vector<ScaleCase> cases = {
      {"grid tile, fitted", 0, 363, 209, 640, 360},
      {"thumbnail, adaptive", 2, 265, 172, 640, 360},
      {"small layer in a large view", 2, 825, 600, 320, 180},
      {"4:3 cropped top and bottom", 2, 320, 180, 640, 480},
      {"portrait fitted to height", 2, 400, 300, 360, 640},
      {"view of the frame's size", 0, 480, 270, 480, 270},
      {"odd sizes", 2, 301, 171, 479, 269},
  };
  // The grey run holds luma to tight limits; the run with colour detail gets wider ones. One
  // shared limit would have to be the wide one and would let luma errors through.
  for (const auto& c : cases)
    for (const bool colour : {false, true}) {
      RenderWidget view(nullptr, 2, nullptr, nullptr);
      view.resize(c.w, c.h);
      view.setRenderMode(c.mode);
      const webrtc::VideoFrame frame = texturedFrame(c.fw, c.fh, colour);
      view.renderFrame(frame);
      // Both images must have the same pixel format before they are compared, as a grabbed
      // pixmap's own format depends on the platform.
      const QImage shown = render(view).convertToFormat(QImage::Format_RGB32);
      const QImage expected = convertedThenScaled(frame, c.mode, c.w, c.h);
      const RenderPlacement p = RenderWidget::placement(c.mode, c.w, c.h, c.fw, c.fh, float(c.fh) / c.fw);
      const Difference d = difference(shown, expected, p.target);
      EXPECT_LT(d.mean, colour ? 4.0 : 2.0) << c.name << (colour ? ", colour detail" : "");
      EXPECT_LT(d.worst, colour ? 32 : 8) << c.name << (colour ? ", colour detail" : "");
      // Applies to pictures with a bar above them. A 640 x 360 frame in a view of 363 x 209 is 204
      // rows high, so its bar is just 2 rows and row 0 must still be black.
      if (p.target.top() > 0) {
        EXPECT_TRUE(isBlack(shown.pixelColor(c.w / 2, 0))) << c.name << ": the bar stays black";
      }
    }
}

// The converted picture is kept between paints, so each new frame, size and mode must replace it.
TEST(RenderWidgetTest, ConvertedPictureFollowsNewFramesSizesAndModes) {
  RenderWidget view(nullptr, 2, nullptr, nullptr);
  view.resize(320, 180);
  view.renderFrame(solidFrame(640, 360, 81, 90, 240));  // red
  EXPECT_TRUE(isRed(render(view).pixelColor(160, 90)));
  // Same size as the red frame on purpose: a kept picture that is matched by size alone would
  // still show red.
  view.renderFrame(solidFrame(640, 360, 145, 54, 34));  // green, same size
  EXPECT_GT(render(view).pixelColor(160, 90).green(), 200);
  const webrtc::VideoFrame textured = texturedFrame(640, 360, false, 5);
  view.renderFrame(textured);
  // The frame is not sent again in this loop, so a resize or a change of mode must by itself make
  // the view convert anew. The square view has bars in mode 0, and the last size is the frame's
  // own, where no scaling is needed.
  for (const QSize size : {QSize(320, 180), QSize(200, 200), QSize(640, 360)}) {
    view.resize(size);
    for (int mode : {0, 2}) {
      view.setRenderMode(mode);
      const QImage shown = render(view).convertToFormat(QImage::Format_RGB32);
      const RenderPlacement p =
          RenderWidget::placement(mode, size.width(), size.height(), 640, 360, 360.0f / 640);
      const Difference d =
          difference(shown, convertedThenScaled(textured, mode, size.width(), size.height()), p.target);
      EXPECT_LT(d.mean, 2.0) << size.width() << "x" << size.height() << " mode " << mode;
    }
  }
  // A 32-bit frame after an I420 one, and the other way round.
  std::vector<uint8_t> blue(64 * 4 * 36);
  // Bytes are B, G, R, A; green and red stay at the zero the vector starts with.
  for (size_t i = 0; i < blue.size(); i += 4) {
    blue[i] = 220;
    blue[i + 3] = 255;
  }
  // The view is 640 x 360 from the loop's last round, so (320, 180) is its centre. The I420 frame
  // that follows is also 64 x 36, so the size can't tell the two kinds of frame apart.
  view.renderFrameBuffer(RawVideoFrame{64, 36, 64 * 4, blue.data()});
  EXPECT_EQ(render(view).pixelColor(320, 180).blue(), 220);
  view.renderFrame(solidFrame(64, 36, 81, 90, 240));
  EXPECT_TRUE(isRed(render(view).pixelColor(320, 180)));
}

TEST(RenderWidgetTest, MirrorOfAnotherSizeShowsTheFrameAtItsOwnSize) {
  RenderWidget source(nullptr, 2, nullptr, nullptr);
  source.resize(640, 360);
  RenderWidget mirror(nullptr, 2, nullptr, &source);
  mirror.resize(160, 90);
  const webrtc::VideoFrame frame = texturedFrame(640, 360, false);
  source.renderFrame(frame);
  // Painting the source first means a picture made for 640 x 360 can already be kept when the 160
  // x 90 mirror paints.
  render(source);
  const Difference d = difference(render(mirror).convertToFormat(QImage::Format_RGB32),
                                  convertedThenScaled(frame, 0, 160, 90), QRect(0, 0, 160, 90));
  EXPECT_LT(d.mean, 2.0);
  // The mirror gets no call of its own here; it has to notice the source's new frame when it
  // paints.
  source.renderFrame(solidFrame(640, 360, 81, 90, 240));
  EXPECT_TRUE(isRed(render(mirror).pixelColor(80, 45))) << "the mirror follows its source's new frame";
}

TEST(RenderWidgetTest, RawFrameIsCopiedBeforeTheCallReturns) {
  RenderWidget view(nullptr, 1, nullptr, nullptr);
  view.resize(100, 100);
  {
    std::vector<uint8_t> pixels(50 * 4 * 50);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 0;        // B
      pixels[i + 1] = 200;  // G
      pixels[i + 2] = 0;    // R
      pixels[i + 3] = 255;
    }
    view.renderFrameBuffer(RawVideoFrame{50, 50, 200, pixels.data()});
    // Clearing the pixels while the memory is still valid makes a view that reads them late show
    // black from here on, instead of perhaps finding the old green by luck.
    std::fill(pixels.begin(), pixels.end(), 0);
  }  // the engine's buffer is gone
  const QColor c = render(view).pixelColor(50, 50);
  EXPECT_EQ(c.green(), 200);
  EXPECT_EQ(c.red(), 0);
  // One record has no pixels and a stride below 50 * 4, the other has no width. Both must leave
  // the earlier frame in place, not clear it.
  view.renderFrameBuffer(RawVideoFrame{50, 50, 100, nullptr});
  view.renderFrameBuffer(RawVideoFrame{0, 50, 200, nullptr});
  EXPECT_EQ(view.frameSize(), QSize(50, 50)) << "bad records are ignored";
}

TEST(RenderWidgetTest, RawFramesWithAShortStrideOrOverflowingSizesAreRefused) {
  RenderWidget view(nullptr, 1, nullptr, nullptr);
  view.resize(100, 100);
  std::vector<uint8_t> pixels(64 * 4 * 4, 200);
  struct Case {
    int w, h, stride;
  };
  // The first stride is one byte short of a row. In the second, 4 * 2^29 is 2^31, which doesn't
  // fit an int, so a row size computed in 32 bits could pass for smaller than the stride. The last
  // two have a long enough stride, but stride times height is 2^38 and 2^42 bytes, both of which
  // become 0 in 32 bits. The buffer holds just 1024 bytes, so accepting any of these would read
  // far past its end.
  const Case refused[] = {{64, 4, 64 * 4 - 1}, {1 << 29, 4, 64}, {64, 1 << 30, 64 * 4}, {1 << 20, 1 << 20, 1 << 22}};
  for (const auto& c : refused) {
    view.renderFrameBuffer(RawVideoFrame{c.w, c.h, c.stride, pixels.data()});
    EXPECT_EQ(view.frameSize(), QSize(0, 0)) << c.w << "x" << c.h << " stride " << c.stride;
  }
  // The same pixels with a full stride are accepted, which shows that the refusals above came from
  // the sizes and not from the buffer.
  view.renderFrameBuffer(RawVideoFrame{64, 4, 64 * 4, pixels.data()});
  EXPECT_EQ(view.frameSize(), QSize(64, 4));
}

// A buffer that only claims a size: no pixels behind it.
class ClaimedSizeBuffer : public webrtc::VideoFrameBuffer {
 public:
  ClaimedSizeBuffer(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  // With null planes, a view that touches the pixels before it checks the size would crash, so the
  // refusal has to rest on the claimed size alone.
  const uint8_t* data(webrtc::PlaneType) const override { return nullptr; }
  uint8_t* MutableData(webrtc::PlaneType) override { return nullptr; }
  int stride(webrtc::PlaneType) const override { return w_; }

 private:
  int w_, h_;
};

// A stream of refused frames logs one line a second per kind, with the count of those left out.
TEST(RenderWidgetTest, RefusedFramesLogALineASecondPerKind) {
  ycall_test::CallLogCapture log(1);
  RenderWidget view(nullptr, 7, nullptr, nullptr);
  int64_t now = 0;
  // The view takes its time from `now`, so the log's one-second limit is tested without waiting
  // and without depending on the machine's speed.
  view.setClock([&now] { return now; });
  webrtc::VideoFrame huge(new rtc::RefCountedObject<ClaimedSizeBuffer>(1 << 20, 1 << 20), 0, 0,
                          webrtc::kVideoRotation_0);
  std::vector<uint8_t> pixels(64 * 4 * 4, 200);
  // Counts the log lines that contain the text anywhere. The line with a count of left-out frames
  // also contains the shorter text, so the checks on the short form must come before the clock
  // reaches 1000.
  auto count = [&log](const std::string& text) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.find(text) != std::string::npos;
    return n;
  };
  // The two kinds alternate, so a shared limit would let one silence the other. Of the 30 refusals
  // of a kind, the first is logged at 0 ms and the other 29 are counted.
  for (int i = 0; i < 30; ++i) {
    view.renderFrame(huge);
    view.renderFrameBuffer(RawVideoFrame{64, 4, 64 * 4 - 1, pixels.data()});
    now += 10;  // 300 ms in all
  }
  EXPECT_EQ(count("RenderWidget 7: frame 1048576x1048576 refused"), 1);
  EXPECT_EQ(count("RenderWidget 7: raw frame 64x4 stride 255 refused"), 1);
  // Exactly 1000 ms after the first line, so the limit must count a full second as over, not wait
  // for one more millisecond.
  now = 1000;
  view.renderFrame(huge);
  view.renderFrameBuffer(RawVideoFrame{64, 4, 64 * 4 - 1, pixels.data()});
  EXPECT_EQ(count("RenderWidget 7: frame 1048576x1048576 refused (29 more since the last line)"), 1);
  EXPECT_EQ(count("RenderWidget 7: raw frame 64x4 stride 255 refused (29 more since the last line)"), 1);
  EXPECT_EQ(view.frameSize(), QSize(0, 0));
}

TEST(RenderWidgetTest, MirrorKeepsItsLastFrameOnceTheSourceIsGone) {
  // On the heap so that it can be destroyed before the mirror that points to it.
  auto* source = new RenderWidget(nullptr, 1, nullptr, nullptr);
  RenderWidget mirror(nullptr, 1, nullptr, source);
  mirror.resize(160, 90);
  source->renderFrame(solidFrame(160, 90, 81, 90, 240));  // red
  // The frame passed in is black, so the red checks below would fail if the mirror took it instead
  // of its source's.
  mirror.renderFrame(solidFrame(16, 16, 0, 128, 128));   // a mirror copies its source instead
  delete source;
  EXPECT_TRUE(isRed(render(mirror).pixelColor(80, 45)));
  mirror.renderFrame(solidFrame(16, 16, 0, 128, 128));  // does nothing without a source
  EXPECT_TRUE(isRed(render(mirror).pixelColor(80, 45)));
}

TEST(RenderWidgetTest, AutoResizeReportsTheFirstNewAspectRatioOnce) {
  SizeReports reports;
  RenderWidget view(nullptr, 2, &reports, nullptr);
  view.resize(400, 300);
  view.setAutoResize(true);
  view.renderFrame(solidFrame(640, 360, 81, 90, 240));
  // A ratio equal to the current one is no change, so the first frame is silent. The 4:3 frame is
  // the first new ratio and is reported; the portrait frame after it differs too, but must neither
  // be reported nor change aspectRatio().
  EXPECT_TRUE(reports.sizes.empty()) << "16:9 is the starting ratio";
  view.renderFrame(solidFrame(640, 480, 81, 90, 240));
  view.renderFrame(solidFrame(480, 640, 81, 90, 240));
  ASSERT_EQ(reports.sizes.size(), 1u);
  // The report carries the view's id, a width of 0 and the view's own height of 300, not the
  // frame's size.
  EXPECT_EQ(reports.sizes[0], (std::vector<int>{2, 0, 300}));
  EXPECT_FLOAT_EQ(view.aspectRatio(), 640.0f / 480);
}

// Showing the default image saves mode 2, and hiding it restores that. A mode set in between
// doesn't survive, which is why the result is 2 and not 0.
TEST(RenderWidgetTest, DefaultImageRemembersTheVideoMode) {
  RenderWidget view(nullptr, 2, nullptr, nullptr);
  view.setRenderMode(2);
  view.setShowDefaultImage(true);
  EXPECT_TRUE(view.isShowDefaultImage());
  view.setRenderMode(0);
  view.setShowDefaultImage(false);
  EXPECT_EQ(view.renderMode(), 2);
}

TEST(RenderWidgetTest, AvatarHeightAndBackgroundColour) {
  RenderWidget view(nullptr, 2, nullptr, nullptr);
  view.resize(200, 200);
  // The avatar follows the view's size, though not in strict proportion: at 70 for 200, a view 50
  // high would get 17, but 30 is expected.
  EXPECT_EQ(view.avatarHeight(), 70);
  view.resize(200, 50);
  EXPECT_EQ(view.avatarHeight(), 30);
  QPixmap small(40, 60);
  small.fill(Qt::green);
  // With a 40 x 60 picture the result is 40, the picture's shorter side, even in a view 400 high:
  // a small avatar is not enlarged.
  view.setAvatar(small);
  view.resize(200, 400);
  EXPECT_EQ(view.avatarHeight(), 40);
  view.setBackgroundColor(QColor(26, 26, 26, 128));
  // The alpha of 128 is dropped, so the style sheet gets an opaque colour; 26 is 1a in hex.
  EXPECT_EQ(view.styleSheet(), "background-color:#1a1a1a;");
}

TEST(RenderWidgetTest, DefaultImageShowsTheBlurredAvatar) {
  RenderWidget view(nullptr, 2, nullptr, nullptr);
  view.resize(200, 200);
  QPixmap picture(100, 100);
  picture.fill(QColor(0, 0, 255));
  view.setAvatar(picture);
  view.renderFrame(solidFrame(64, 64, 81, 90, 240));
  view.setShowDefaultImage(true);
  const QImage image = render(view);
  // The corner lies outside the round avatar and shows the background made from the same picture.
  // Its blue must be between 80 and 200, clearly darker than the picture's 255 but not black,
  // while the centre keeps nearly full blue.
  const QColor corner = image.pixelColor(5, 5);
  EXPECT_GT(corner.blue(), 80) << "darkened blue background";
  EXPECT_LT(corner.blue(), 200);
  const QColor centre = image.pixelColor(100, 100);
  EXPECT_GT(centre.blue(), 240) << "the round avatar";
  // No frame is sent after this call, so the red must come from the frame received before the
  // default image was shown.
  view.setShowDefaultImage(false);
  EXPECT_TRUE(isRed(render(view).pixelColor(100, 100))) << "the newest frame at once";
}

TEST(RenderWidgetTest, MirrorShowsItsSourceFrames) {
  RenderWidget source(nullptr, 2, nullptr, nullptr);
  source.resize(160, 90);
  source.renderFrame(solidFrame(160, 90, 81, 90, 240));
  // The mirror is made after the source got its frame, so it has to show a frame that was already
  // there and not wait for the next one.
  RenderWidget mirror(nullptr, 2, nullptr, &source);
  mirror.resize(160, 90);
  EXPECT_TRUE(isRed(render(mirror).pixelColor(80, 45)));
  mirror.renderFrame(solidFrame(32, 32, 16, 128, 128));  // ignored: a mirror has no frames of its own
  EXPECT_TRUE(isRed(render(mirror).pixelColor(80, 45)));
}

TEST(RenderWidgetTest, MirroredVideoIsFlippedAndFramed) {
  // Left half green, right half red (B, G, R, A).
  std::vector<uint8_t> pixels(64 * 4 * 36);
  for (int row = 0; row < 36; ++row)
    for (int col = 0; col < 64; ++col) {
      // The frame is drawn at twice its size, so the change from green to red falls at x = 64. The
      // probes at 10 and 118 are far from it and see flat colour, which allows exact comparison
      // even with smooth scaling.
      uint8_t* p = &pixels[static_cast<size_t>(row * 64 + col) * 4];
      p[0] = 0;
      p[1] = col < 32 ? 200 : 0;
      p[2] = col < 32 ? 0 : 200;
      p[3] = 255;
    }
  RenderWidget view(nullptr, 1, nullptr, nullptr);
  view.resize(128, 72);
  view.renderFrameBuffer(RawVideoFrame{64, 36, 64 * 4, pixels.data()});
  QImage image = render(view);
  EXPECT_EQ(image.pixelColor(10, 36).green(), 200);
  EXPECT_EQ(image.pixelColor(118, 36).red(), 200);
  view.setMirrored(true);
  // The probes at 10 and 118 also lie inside the 6-pixel border, so they still see the picture,
  // while the edge probes are 1 pixel in from each side: 126 = 128 - 2 and 70 = 72 - 2.
  view.setBorderWidth(6);
  view.setBorderColor(QColor(0, 0, 255));
  image = render(view);
  EXPECT_EQ(image.pixelColor(10, 36).red(), 200) << "x maps to W - x";
  EXPECT_EQ(image.pixelColor(118, 36).green(), 200);
  for (const QPoint edge : {QPoint(1, 36), QPoint(126, 36), QPoint(64, 1), QPoint(64, 70)})
    EXPECT_EQ(image.pixelColor(edge), QColor(0, 0, 255)) << edge.x() << "," << edge.y();
}

// The view paints all of itself: nothing of the widget beneath it shows through the bars beside
// a picture, mirrored or not, nor while it has no frame.
TEST(RenderWidgetTest, BarsShowTheViewsOwnBackgroundOverAnyParent) {
  QWidget parent;
  parent.resize(420, 320);
  // Bright red, so that a see-through bar can't be mistaken for the view's dark background.
  parent.setStyleSheet("background-color:#ff0000;");
  parent.setAttribute(Qt::WA_StyledBackground);
  const QColor dark(26, 26, 26);
  struct Case {
    const char* name;
    bool frame, mirrored;
    QPoint bar;
  };
  // A 16:9 frame fills rows 37 to 261, so y = 20 and 285 are bars. The portrait frame is about 169
  // pixels wide and centred, so x = 20 and 385 are.
  const std::vector<Case> cases = {
      {"no frame", false, false, QPoint(200, 150)},
      {"16:9 in 4:3, bar above", true, false, QPoint(200, 20)},
      {"16:9 in 4:3, bar below", true, false, QPoint(200, 285)},
      {"mirrored, bar below", true, true, QPoint(200, 285)},
      {"portrait frame, bar left", true, false, QPoint(20, 150)},
      {"portrait frame mirrored, bar right", true, true, QPoint(385, 150)},
  };
  for (const auto& c : cases) {
    // A new view for each case, so no frame or mirror setting carries over from the case before.
    RenderWidget fresh(&parent, 3, nullptr, nullptr);
    fresh.setGeometry(10, 10, 400, 300);
    fresh.setBackgroundColor(dark);
    fresh.setMirrored(c.mirrored);
    // The case's name selects the frame's shape: a case without the word "portrait" in its name
    // gets the landscape frame.
    const bool portrait = std::string(c.name).find("portrait") != std::string::npos;
    if (c.frame) fresh.renderFrame(portrait ? solidFrame(360, 640, 81, 90, 240) : solidFrame(1280, 720, 81, 90, 240));
    fresh.show();
    // Grabs the parent, not the view: a grab of the view alone would not include what the parent
    // paints beneath it.
    const QImage image = parent.grab(QRect(10, 10, 400, 300)).toImage();
    EXPECT_EQ(image.pixelColor(c.bar), dark) << c.name;
    if (c.frame) {
      EXPECT_TRUE(isRed(image.pixelColor(200, 150))) << c.name;
    }
    fresh.hide();
  }
}

// A view with an opaque view stacked above it in another transparent area of the window, as the
// one-to-one window's local view lies over the partner's: the window shows the upper view wherever
// it lies, whichever view got the newest frame, the lower view's picture everywhere else in its own
// rectangle and nowhere outside it (under a half transparent widget too, and where the upper view
// was once it is hidden), and a grab of the lower view all of its own picture.
TEST(RenderWidgetTest, ViewUnderAnOpaqueViewShowsWhereNothingOpaqueCoversIt) {
  // Siblings made later lie on top, so the order of creation sets the stacking: lower view, glass,
  // upper view, pane. In window coordinates the lower view covers (10, 10) to (329, 209) and the
  // upper one (190, 20) to (309, 99); the probe points below depend on these numbers.
  QWidget window;
  window.setGeometry(0, 0, 340, 220);
  auto* lowerArea = new QWidget(&window);
  lowerArea->setGeometry(10, 10, 320, 200);
  auto* lower = new RenderWidget(lowerArea, 2, nullptr, nullptr);
  lower->setGeometry(0, 0, 320, 200);
  auto* glass = new QWidget(&window);  // half transparent, over the lower view only, as a name bar
  glass->setObjectName("glass");
  glass->setStyleSheet("#glass{background: rgba(0,0,0,50%);}");
  glass->setAttribute(Qt::WA_StyledBackground);
  glass->setGeometry(30, 30, 60, 60);
  auto* upperArea = new QWidget(&window);
  upperArea->setGeometry(190, 20, 120, 80);
  auto* upper = new RenderWidget(upperArea, 1, nullptr, nullptr);
  upper->setGeometry(0, 0, 120, 80);
  auto* upperBar = new QWidget(upperArea);  // over the upper view, as its name bar
  upperBar->setGeometry(0, 60, 50, 20);
  auto* pane = new QWidget(&window);  // no background, at odd places of the lower view
  pane->setGeometry(101, 127, 51, 33);
  window.show();
  // The checks read the screen, so the window has to be exposed first; without that there is
  // nothing to compare.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const webrtc::VideoFrame red = solidFrame(320, 200, 81, 90, 240), green = solidFrame(120, 80, 145, 54, 34),
                           blue = solidFrame(320, 200, 41, 240, 110), yellow = solidFrame(120, 80, 210, 16, 146);
  // Delivers the frame from another thread, as an engine does. The join means the call has
  // returned before the next step, though the repaint it asks for may still be waiting in the
  // event queue.
  auto fromEngine = [](RenderWidget* view, const webrtc::VideoFrame& frame) {
    std::thread engine([&] { view->renderFrame(frame); });
    engine.join();
  };
  auto shown = [&] {
    // Several rounds, because handling one event can post another, such as an update that leads to
    // a paint.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
  };
  // Drops alpha, so that a grab and a screen image compare by colour alone. `hex` does the same
  // and gives a readable value when a check fails.
  auto rgb = [](QColor c) { return QColor(c.rgb()); };
  auto hex = [](QColor c) { return QColor(c.rgb()).name().toStdString(); };
  // The colours are what both views must show after `act`, including the view that got no new
  // frame.
  struct Step {
    const char* name;
    std::function<void()> act;
    QColor lowerColour, upperColour;
  };
  // The frames' colours as each view alone shows them.
  fromEngine(lower, red);
  // Expected colours are taken from the views themselves, so the screen checks don't depend on the
  // exact rounding of the YUV conversion.
  const QColor redColour = rgb(render(*lower).pixelColor(160, 100));
  fromEngine(upper, green);
  const QColor greenColour = rgb(render(*upper).pixelColor(60, 40));
  fromEngine(lower, blue);
  const QColor blueColour = rgb(render(*lower).pixelColor(160, 100));
  fromEngine(upper, yellow);
  const QColor yellowColour = rgb(render(*upper).pixelColor(60, 40));
  // Guards the references: if the views painted nothing, the colours could all be equal and the
  // later comparisons would prove little.
  ASSERT_TRUE(isRed(redColour));
  ASSERT_GT(greenColour.green(), 200);
  // The steps build on one another: the blue expected in the third and fourth comes from the frame
  // sent in the second, so they can't be reordered or run alone.
  const std::vector<Step> steps = {
      {"both views get frames", [&] { fromEngine(lower, red); fromEngine(upper, green); }, redColour, greenColour},
      {"the lower view's frame", [&] { fromEngine(lower, blue); }, blueColour, greenColour},
      {"the upper view's frame", [&] { fromEngine(upper, yellow); }, blueColour, yellowColour},
      {"the upper view's next frame", [&] { fromEngine(upper, green); }, blueColour, greenColour},
      {"the lower view's next frame", [&] { fromEngine(lower, red); }, redColour, greenColour},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const QImage image = shown();
    EXPECT_EQ(hex(image.pixelColor(250, 60)), hex(step.upperColour)) << "inside the upper view";
    // Points close to the upper view's left and lower edges, then near the lower view's bottom
    // left corner and on its very last pixel.
    for (const QPoint p : {QPoint(185, 60), QPoint(250, 105), QPoint(15, 205), QPoint(329, 209)})
      EXPECT_EQ(hex(image.pixelColor(p)), hex(step.lowerColour)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(5, 5), QPoint(335, 100), QPoint(100, 215)})
      EXPECT_NE(hex(image.pixelColor(p)), hex(step.lowerColour)) << "outside the lower view: " << p.x() << "," << p.y();
    // Under the glass: the lower view's picture darkened once, however often the glass repaints.
    const QColor underGlass = rgb(image.pixelColor(60, 60));
    // Half transparent black halves the channels, with 2 allowed for rounding. If a repaint
    // blended over the already darkened pixels, a channel of 254 would go from 127 to about 63,
    // which the check after the two repaints catches.
    EXPECT_NEAR(underGlass.red(), step.lowerColour.red() / 2, 2);
    EXPECT_NEAR(underGlass.blue(), step.lowerColour.blue() / 2, 2);
    glass->repaint();
    glass->repaint();
    EXPECT_EQ(hex(shown().pixelColor(60, 60)), hex(underGlass)) << "the glass repainted";
    // Grabs of the lower view, whole and of the part under the upper view.
    EXPECT_EQ(hex(lower->grab().toImage().pixelColor(240, 50)), hex(step.lowerColour)) << "the lower view's own picture";
    // Pixel (25, 20) of this part is (215, 40) in the view and (225, 50) in the window, well under
    // the upper view.
    EXPECT_EQ(hex(lower->grab(QRect(190, 20, 50, 40)).toImage().pixelColor(25, 20)), hex(step.lowerColour))
        << "the lower view's picture under the upper one";
  }
  // A picture with colour detail, painted whole and then again under the pane alone: the window
  // shows what a grab of the view shows, pixel for pixel.
  fromEngine(lower, texturedFrame(320, 200));
  const QImage own = lower->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (const bool paneRepainted : {false, true}) {
    SCOPED_TRACE(paneRepainted ? "under the repainted pane" : "the whole picture");
    // Repainting the pane, which has no background, makes the view paint just the part beneath it.
    // A partial paint that rounds its position or scale differently from a whole one would shift
    // the detail and show as differing pixels.
    if (paneRepainted) pane->repaint();
    const QImage image = shown().convertToFormat(QImage::Format_RGB32);
    int off = 0;
    // The pane covers x 101 to 151 and y 127 to 159; the margin round it also catches a seam at
    // its edges. The 10 taken off turns window coordinates into the view's.
    for (int y = 115; y < 170; ++y)  // round the pane, in window coordinates
      for (int x = 95; x < 160; ++x) off += image.pixel(x, y) != own.pixel(x - 10, y - 10);
    EXPECT_EQ(off, 0);
  }
  // No new frame is sent, so the lower view must fill the uncovered area from the picture it
  // already has.
  upperArea->hide();
  EXPECT_EQ(hex(shown().pixelColor(250, 60)), hex(own.pixelColor(240, 50))) << "the lower view where the upper one was";
  upperArea->show();
  fromEngine(upper, yellow);
  EXPECT_EQ(hex(shown().pixelColor(250, 60)), hex(yellowColour)) << "the upper view again";
}

TEST(RenderWidgetTest, MouseClickReportsTheId) {
  SizeReports reports;
  RenderWidget view(nullptr, 7, &reports, nullptr);
  view.resize(50, 50);
  // The press alone has to report the click; no release follows. sendEvent delivers it before
  // returning, so no event loop is needed.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &press);
  EXPECT_EQ(reports.clicks, std::vector<int>{7});
}

TEST(RenderWidgetTest, FramesFromAnEngineThreadWhilePainting) {
  auto* view = new RenderWidget(nullptr, 2, nullptr, nullptr);
  view->resize(120, 90);
  RenderWidgetWrapper wrapper(view);
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    int i = 0;
    while (!stop) {
      // The width changes with every frame, so buffers of different sizes replace one another
      // while the GUI thread may be painting the previous one.
      wrapper.renderFrame(solidFrame(i % 2 ? 64 : 96, 48, 81, 90, 240));
      ++i;
    }
  });
  QElapsedTimer timer;
  timer.start();
  int paints = 0;
  // The time limit keeps a slow run from going on without end; such a run stops short of 30 paints
  // and fails the last check.
  while (paints < 30 && timer.elapsed() < 10000) {
    render(*view);
    QCoreApplication::processEvents();
    ++paints;
  }
  // The thread uses `wrapper` and `stop` by reference, so it has to be stopped and joined before
  // they go out of scope. The events handled after the join are those its last frames may have
  // queued.
  stop = true;
  engine.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(paints, 30);
}

TEST(RenderWidgetTest, WrapperOfAGoneWidgetDoesNothing) {
  auto* parent = new QWidget;
  RenderWidgetWrapper wrapper(new RenderWidget(parent, 1, nullptr, nullptr));
  EXPECT_TRUE(wrapper.widget());
  // Deleting the parent deletes the view, and the wrapper must notice: its pointer becomes null, a
  // frame is dropped and the ratio reads 0.
  delete parent;
  EXPECT_EQ(wrapper.widget(), nullptr);
  wrapper.renderFrame(solidFrame(16, 16, 81, 90, 240));
  EXPECT_EQ(wrapper.aspectRatio(), 0);
  // A wrapper round a widget that is not a RenderWidget answers with the default value instead of
  // treating it as one.
  RenderWidgetWrapper notAView(new QWidget);
  EXPECT_FALSE(notAView.isShowDefaultImage());
}

}  // namespace
