// A frame with detail and the picture the meeting's painter view made of it by scaling it while
// painting, for comparing what a view shows now.
#pragma once

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kestro_process/source/ui/control/renderwidget.h"
#include "platform/media/video_frame.h"

namespace testing_support {

// A frame with hard edges, one-pixel lines and gradients in luma and chroma.
inline webrtc::VideoFrame detailedFrame(int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      int value = 16 + (c * 200) / w;                                  // horizontal ramp
      if (((c / 24) + (r / 24)) % 2 == 0 && r < h / 2) value = 235 - value / 3;  // checkerboard
      if (r > h / 2 && c % 7 == 0) value = 235;                          // thin vertical lines
      if (std::abs(c - r * w / h) < 2) value = 16;                       // a diagonal
      y[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(value);
    }
  for (int r = 0; r < ch; ++r)
    for (int c = 0; c < cw; ++c) {
      u[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(16 + (r * 224) / ch);
      v[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(c < cw / 3 ? 240 : 16 + (c * 224) / cw);
    }
  webrtc::VideoFrame frame;
  frame.CreateFrame(y.data(), u.data(), v.data(), w, h, w, cw, cw);
  return frame;
}

// What the view painted before it scaled frames ahead of the paint: the whole frame converted to
// 32-bit pixels, drawn by a smooth-scaling painter into the placement's target.
inline QImage painterScaled(const webrtc::VideoFrame& frame, int ww, int wh, int mode, bool mirrored, int ratio = 1) {
  const int fw = frame.width(), fh = frame.height();
  const auto& b = frame.video_frame_buffer();
  QImage full(fw, fh, QImage::Format_RGB32);
  libyuv::I420ToARGB(b->DataY(), b->StrideY(), b->DataU(), b->StrideU(), b->DataV(), b->StrideV(), full.bits(),
                     static_cast<int>(full.bytesPerLine()), fw, fh);
  QImage out(ww * ratio, wh * ratio, QImage::Format_RGB32);
  out.setDevicePixelRatio(ratio);
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QRect source, target;
  kestro_native::RenderWidget::placement(mode, ww, wh, fw, fh, static_cast<float>(fh) / fw, &source, &target);
  if (mirrored) {
    QTransform t;
    t.scale(-1, 1);
    t.translate(-ww, 0);
    painter.setTransform(t);
  }
  painter.drawImage(target, full, source);
  return out;
}

struct Difference {
  int max = 0;
  double mean = 0;
};

inline Difference compare(const QImage& a, const QImage& b) {
  Difference d;
  if (a.size() != b.size()) return {255, 255};
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int delta : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        d.max = std::max(d.max, std::abs(delta));
        sum += std::abs(delta);
      }
    }
  d.mean = sum / (3.0 * a.width() * a.height());
  return d;
}

// Reducing, the view's bilinear scaling and the painter's sample the frame at the same pixel
// centres and differ only in the rounding of their weights: a few levels on this pattern's hard
// edges (9 at most), about one on average. Enlarged pictures are the painter's own.
constexpr int kMaxDifference = 12;
constexpr double kMeanDifference = 1.5;

}  // namespace testing_support
