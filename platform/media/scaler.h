// Scales I420 frames from one fixed size to another (libyuv underneath).
#pragma once

#include "platform/media/i420_buffer_pool.h"
#include "platform/media/video_frame.h"
#include "platform/media/webrtc_libyuv.h"

namespace webrtc {

enum ScaleMethod {
  kScalePoint,
  kScaleBilinear,
  kScaleBox,
};

class Scaler {
 public:
  Scaler();
  ~Scaler();

  // Sets the source and destination sizes and types; only I420 to I420 is supported.
  // 0 on success, -1 for bad sizes or types.
  int Set(int src_width, int src_height, int dst_width, int dst_height, VideoType src_video_type,
          VideoType dst_video_type, ScaleMethod method);

  // Scales `src_frame` (of the set source size) into `dst_frame`, which takes a pooled buffer
  // and the source's time stamps and rotation. 0 on success; -1 when not set, -2 when the
  // source does not have the set size.
  int Scale(const VideoFrame& src_frame, VideoFrame* dst_frame);

 private:
  ScaleMethod method_ = kScaleBox;
  int src_width_ = 0;
  int src_height_ = 0;
  int dst_width_ = 0;
  int dst_height_ = 0;
  bool set_ = false;
  I420BufferPool buffer_pool_;
};

}  // namespace webrtc
