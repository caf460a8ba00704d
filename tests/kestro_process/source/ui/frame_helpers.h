// Solid-colour I420 frames for the render tests.
#pragma once

#include <QColor>
#include <QImage>

#include <vector>

#include "platform/media/video_frame.h"

namespace testing_support {

// A w x h frame of one colour given in Y, U, V.
inline webrtc::VideoFrame solidFrame(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> ys(static_cast<size_t>(w) * h, y), us(static_cast<size_t>(cw) * ch, u),
      vs(static_cast<size_t>(cw) * ch, v);
  webrtc::VideoFrame frame;
  frame.CreateFrame(ys.data(), us.data(), vs.data(), w, h, w, cw, cw);
  return frame;
}

// Bright red and pure white in BT.601 limited range.
inline webrtc::VideoFrame redFrame(int w, int h) { return solidFrame(w, h, 81, 90, 240); }
inline webrtc::VideoFrame whiteFrame(int w, int h) { return solidFrame(w, h, 235, 128, 128); }

inline bool isRed(QRgb p) { return qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60; }
inline bool isBlack(QRgb p) { return qRed(p) < 20 && qGreen(p) < 20 && qBlue(p) < 20; }
inline bool isWhite(QRgb p) { return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230; }

}  // namespace testing_support
