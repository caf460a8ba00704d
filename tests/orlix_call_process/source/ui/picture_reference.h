// Pictures for the call windows' look tests: a patterned frame that shows scaling and mirroring in
// every pixel, and a per-pixel comparison with a reference picture stored beside the test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>

#include "platform/media/video_frame.h"

namespace picture_reference {

// Diagonal stripes over colour ramps; `seed` shifts them.
inline webrtc::VideoFrame patternFrame(int w, int h, int seed) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(w, h, w, (w + 1) / 2, (w + 1) / 2);
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      buffer->MutableDataY()[y * w + x] = static_cast<uint8_t>(((x + 2 * y + seed) / 7) % 2 ? 40 + x * 150 / w : 220);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      buffer->MutableDataU()[y * cw + x] = static_cast<uint8_t>(64 + (x * 128 / cw + seed) % 128);
      buffer->MutableDataV()[y * cw + x] = static_cast<uint8_t>(64 + y * 128 / ch);
    }
  return frame;
}

// The pixels of `a` and `b` (the same size) that differ by more than `tolerance` in a channel, and
// the rectangle round them.
inline int differingPixels(const QImage& a, const QImage& b, int tolerance, QRect* where) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance) {
        ++count;
        *where |= QRect(x, y, 1, 1);
      }
    }
  return count;
}

// `picture` against `dir`/`name`.png, every pixel within 8 levels a channel (text may be antialiased a
// little differently); CALL_LOOK_WRITE_REFERENCES=1 writes the reference instead.
inline void expectLikeReference(const QImage& picture, const char* dir, const char* name) {
  const QString path = QDir(dir).filePath(QString(name) + ".png");
  if (qEnvironmentVariableIsSet("CALL_LOOK_WRITE_REFERENCES")) {
    ASSERT_TRUE(picture.save(path));
    return;
  }
  const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull()) << path.toStdString();
  ASSERT_EQ(reference.size(), picture.size()) << name;
  QRect where;
  EXPECT_EQ(differingPixels(reference, picture.convertToFormat(QImage::Format_RGB32), 8, &where), 0)
      << name << " at " << where.x() << "," << where.y() << " " << where.width() << "x" << where.height();
}

}  // namespace picture_reference
