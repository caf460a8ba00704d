// A frame for the meeting view benchmarks: ramps in the luma, steps in the chroma.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/video_frame.h"

namespace kestro_bench {

inline webrtc::VideoFrame patternFrame(int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>((r * 3 + c * 5) & 0xff);
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(i * 7);
    v[i] = static_cast<uint8_t>(i * 11);
  }
  webrtc::VideoFrame frame;
  frame.CreateFrame(y.data(), u.data(), v.data(), w, h, w, cw, cw);
  return frame;
}

}  // namespace kestro_bench
