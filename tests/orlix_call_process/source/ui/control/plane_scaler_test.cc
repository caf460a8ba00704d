#include "orlix_call_process/source/ui/control/plane_scaler.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <QImage>

#include <random>
#include <vector>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "platform/media/video_frame.h"
#include "platform/media/video_frame_buffer.h"

namespace rora_call {
namespace {

struct Plane {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bytes;
};

Plane noisePlane(int w, int h, int extraStride, std::mt19937& rng) {
  Plane p;
  p.width = w, p.height = h, p.stride = w + extraStride;
  p.bytes.resize(static_cast<size_t>(p.stride) * h);
  // Mostly smooth with hard edges and the extremes, so every weight and rounding case shows.
  std::uniform_int_distribution<int> any(0, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < p.stride; ++x) {
      const int r = any(rng);
      p.bytes[size_t(y) * p.stride + x] = static_cast<uint8_t>(r < 16 ? 0 : r > 239 ? 255 : (x * 7 + y * 3 + r / 8) & 255);
    }
  return p;
}

struct Geometry {
  int sw, sh, dw, dh;
  bool tables;  // the fast path takes it
};

// Every geometry gives libyuv's bytes; the small steps take the table path.
TEST(PlaneScalerTest, GivesLibyuvsBilinearBytes) {
  const Geometry cases[] = {
      {618, 360, 600, 350, true},    // the call's partner view, luma
      {309, 180, 300, 175, true},    // and chroma
      {640, 360, 363, 204, true},    // a grid tile
      {320, 178, 256, 142, true},    // a meeting tile's layer
      {479, 269, 301, 171, true},    // odd sizes
      {33, 17, 17, 9, true},         // tiny, partial last group
      {640, 360, 343, 193, true},    // just below half
      {100, 50, 99, 49, true},       // almost the same size
      {1280, 716, 170, 95, false},   // the local preview: large steps go to libyuv
      {640, 360, 320, 180, false},   // half: libyuv's own path
      {640, 480, 480, 360, false},   // three quarters
      {640, 480, 240, 180, false},   // three eighths
      {640, 360, 600, 360, false},   // same height (linear)
      {640, 360, 600, 120, false},   // a third of the height (linear)
      {640, 360, 640, 300, false},   // same width
      {640, 360, 640, 360, false},   // copy
      {320, 180, 640, 360, false},   // enlarging
      {1, 40, 1, 20, false},         // one column
  };
  std::mt19937 rng(7);
  for (const Geometry& g : cases) {
    for (int extra : {0, 13}) {
      SCOPED_TRACE(testing::Message() << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh << " stride +" << extra);
      const Plane src = noisePlane(g.sw, g.sh, extra, rng);
      const int dstStride = g.dw + 5;
      std::vector<uint8_t> expected(size_t(dstStride) * g.dh, 0xaa), got(expected);
      libyuv::ScalePlane(src.bytes.data(), src.stride, g.sw, g.sh, expected.data(), dstStride, g.dw, g.dh,
                         libyuv::kFilterBilinear);
      PlaneScaler scaler;
      // Twice: the second run reuses the tables.
      for (int run = 0; run < 2; ++run) {
        std::fill(got.begin(), got.end(), 0xaa);
        scaler.scale(src.bytes.data(), src.stride, g.sw, g.sh, got.data(), dstStride, g.dw, g.dh);
        EXPECT_EQ(scaler.lastUsedTables(), g.tables && __builtin_cpu_supports("avx2"));
        for (int y = 0; y < g.dh; ++y)
          for (int x = 0; x < dstStride; ++x)
            ASSERT_EQ(got[size_t(y) * dstStride + x], expected[size_t(y) * dstStride + x])
                << "at " << x << "," << y << " run " << run;
      }
    }
  }
}

// One scaler taking a new geometry makes new tables.
TEST(PlaneScalerTest, ANewSizeGetsItsOwnTables) {
  std::mt19937 rng(3);
  PlaneScaler scaler;
  for (const Geometry& g : {Geometry{618, 360, 600, 350, true}, Geometry{640, 360, 500, 300, true},
                            Geometry{618, 360, 600, 350, true}, Geometry{1280, 720, 170, 95, false},
                            Geometry{618, 360, 601, 351, true}}) {
    SCOPED_TRACE(testing::Message() << g.dw << "x" << g.dh);
    const Plane src = noisePlane(g.sw, g.sh, 0, rng);
    std::vector<uint8_t> expected(size_t(g.dw) * g.dh), got(expected.size());
    libyuv::ScalePlane(src.bytes.data(), src.stride, g.sw, g.sh, expected.data(), g.dw, g.dw, g.dh,
                       libyuv::kFilterBilinear);
    scaler.scale(src.bytes.data(), src.stride, g.sw, g.sh, got.data(), g.dw, g.dw, g.dh);
    EXPECT_TRUE(got == expected);
  }
}

// 32-bit pixels: every geometry gives libyuv's ARGBScale bytes; its general bilinear downscale
// takes the table path, whatever the step.
TEST(ArgbScalerTest, GivesLibyuvsBilinearBytes) {
  const Geometry cases[] = {
      {640, 360, 363, 204, true},   // a meeting tile
      {640, 360, 256, 144, true},   // a smaller tile: two and a half pixels a step
      {618, 360, 600, 350, true},   // a little smaller
      {479, 269, 301, 171, true},   // odd sizes
      {33, 17, 17, 9, true},        // tiny, partial last group
      {640, 360, 150, 84, true},    // large steps
      {640, 360, 3, 2, true},       // fewer pixels than a group
      {640, 360, 1, 7, true},       // one column
      {640, 361, 7, 1, true},       // one row
      {640, 360, 320, 170, true},   // whole steps across, not down
      {640, 480, 480, 360, true},   // three quarters: no special path for these pixels
      {640, 360, 320, 180, false},  // half: libyuv's own path
      {640, 360, 160, 90, false},   // a quarter
      {600, 360, 200, 120, false},  // a third both ways
      {640, 360, 600, 360, false},  // same height (linear)
      {640, 360, 600, 120, false},  // a third of the height (linear)
      {640, 360, 640, 300, false},  // same width
      {320, 180, 640, 360, false},  // enlarging
      {640, 180, 600, 360, false},  // enlarging in height only
      {1, 40, 1, 20, false},        // one column
  };
  std::mt19937 rng(5);
  for (const Geometry& g : cases) {
    for (int extra : {0, 13}) {
      SCOPED_TRACE(testing::Message() << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh << " stride +" << extra);
      // Four bytes a pixel; the stride's extra bytes a whole pixel or more so rows stay pixel-aligned.
      const Plane src = noisePlane(4 * g.sw, g.sh, 4 * extra, rng);
      const int dstStride = 4 * g.dw + 20;
      std::vector<uint8_t> expected(size_t(dstStride) * g.dh, 0xaa), got(expected);
      ASSERT_EQ(libyuv::ARGBScale(src.bytes.data(), src.stride, g.sw, g.sh, expected.data(), dstStride, g.dw, g.dh,
                                  libyuv::kFilterBilinear),
                0);
      ArgbScaler scaler;
      for (int run = 0; run < 2; ++run) {
        std::fill(got.begin(), got.end(), 0xaa);
        EXPECT_TRUE(scaler.scale(src.bytes.data(), src.stride, g.sw, g.sh, got.data(), dstStride, g.dw, g.dh));
        EXPECT_EQ(scaler.lastUsedTables(), g.tables && __builtin_cpu_supports("avx2"));
        for (int y = 0; y < g.dh; ++y)
          for (int x = 0; x < dstStride; ++x)
            ASSERT_EQ(got[size_t(y) * dstStride + x], expected[size_t(y) * dstStride + x])
                << "at byte " << x << ", row " << y << " run " << run;
      }
    }
  }
}

// One scaler taking a new geometry makes new tables.
TEST(ArgbScalerTest, ANewSizeGetsItsOwnTables) {
  std::mt19937 rng(9);
  ArgbScaler scaler;
  for (const Geometry& g : {Geometry{640, 360, 363, 204, true}, Geometry{640, 360, 320, 180, false},
                            Geometry{640, 360, 363, 204, true}, Geometry{640, 360, 362, 203, true},
                            Geometry{480, 270, 362, 203, true}}) {
    SCOPED_TRACE(testing::Message() << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh);
    const Plane src = noisePlane(4 * g.sw, g.sh, 0, rng);
    std::vector<uint8_t> expected(size_t(4 * g.dw) * g.dh), got(expected.size());
    libyuv::ARGBScale(src.bytes.data(), src.stride, g.sw, g.sh, expected.data(), 4 * g.dw, g.dw, g.dh,
                      libyuv::kFilterBilinear);
    scaler.scale(src.bytes.data(), src.stride, g.sw, g.sh, got.data(), 4 * g.dw, g.dw, g.dh);
    EXPECT_EQ(scaler.lastUsedTables(), g.tables && __builtin_cpu_supports("avx2"));
    EXPECT_TRUE(got == expected);
  }
  // Sizes and pointers libyuv refuses are refused.
  std::vector<uint8_t> wide(size_t(4) * 40000 * 2), out(size_t(4) * 30000);
  EXPECT_FALSE(scaler.scale(wide.data(), 4 * 40000, 40000, 2, out.data(), 4 * 30000, 30000, 1));
  EXPECT_FALSE(scaler.scale(nullptr, 4 * 640, 640, 360, out.data(), 4 * 363, 363, 204));
  EXPECT_FALSE(scaler.scale(wide.data(), 4 * 640, 640, 2, nullptr, 4 * 363, 363, 1));
}

// Through the call's video view: the picture it shows is, byte for byte, libyuv's bilinear I420
// scale of the frame's shown part converted to RGB.
TEST(PlaneScalerTest, TheVideoViewShowsLibyuvsScaledPicture) {
  struct Case {
    int w, h, fw, fh;
  } cases[] = {{600, 350, 640, 360}, {363, 204, 640, 360}, {170, 95, 1280, 720}, {301, 171, 479, 269}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " in " << c.w << "x" << c.h);
    auto buffer = webrtc::I420Buffer::Create(c.fw, c.fh);
    const Plane y = noisePlane(c.fw, c.fh, 0, rng), u = noisePlane((c.fw + 1) / 2, (c.fh + 1) / 2, 0, rng),
                v = noisePlane((c.fw + 1) / 2, (c.fh + 1) / 2, 0, rng);
    libyuv::CopyPlane(y.bytes.data(), y.stride, buffer->MutableDataY(), buffer->StrideY(), c.fw, c.fh);
    libyuv::CopyPlane(u.bytes.data(), u.stride, buffer->MutableDataU(), buffer->StrideU(), u.width, u.height);
    libyuv::CopyPlane(v.bytes.data(), v.stride, buffer->MutableDataV(), buffer->StrideV(), v.width, v.height);
    webrtc::VideoFrame frame(buffer, 0, 0, webrtc::kVideoRotation_0);
    RenderWidget view(nullptr, 2, nullptr, nullptr);
    view.resize(c.w, c.h);
    view.setRenderMode(2);
    view.renderFrame(frame);
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const RenderPlacement p = RenderWidget::placement(2, c.w, c.h, c.fw, c.fh, float(c.fh) / c.fw);
    const QRect s = p.source;
    const int tw = p.target.width(), th = p.target.height(), cw = (tw + 1) / 2, ch = (th + 1) / 2;
    std::vector<uint8_t> yuv(size_t(tw) * th + 2 * size_t(cw) * ch);
    uint8_t *dy = yuv.data(), *du = dy + size_t(tw) * th, *dv = du + size_t(cw) * ch;
    libyuv::I420Scale(buffer->DataY() + s.y() * buffer->StrideY() + s.x(), buffer->StrideY(),
                      buffer->DataU() + s.y() / 2 * buffer->StrideU() + s.x() / 2, buffer->StrideU(),
                      buffer->DataV() + s.y() / 2 * buffer->StrideV() + s.x() / 2, buffer->StrideV(), s.width(),
                      s.height(), dy, tw, du, cw, dv, cw, tw, th, libyuv::kFilterBilinear);
    QImage expected(tw, th, QImage::Format_RGB32);
    libyuv::I420ToARGB(dy, tw, du, cw, dv, cw, expected.bits(), static_cast<int>(expected.bytesPerLine()), tw, th);
    ASSERT_EQ(shown.copy(p.target), expected);
  }
}

}  // namespace
}  // namespace rora_call
