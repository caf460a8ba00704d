/*
 * Checks and stores a conversion once, then applies it to frame after frame with libyuv, writing
 * into buffers from its own pool. Set must succeed before Scale will work.
 */
#include "platform/media/scaler.h"

#include <libyuv/scale.h>

namespace webrtc {

Scaler::Scaler() = default;
Scaler::~Scaler() = default;

int Scaler::Set(int src_width, int src_height, int dst_width, int dst_height, VideoType src_video_type,
                VideoType dst_video_type, ScaleMethod method) {
  // Cleared first, so a rejected Set does not leave the earlier sizes in force; Scale returns -1
  // until a later Set succeeds.
  set_ = false;
  if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1) return -1;
  if (src_video_type != VideoType::kI420 || dst_video_type != VideoType::kI420) return -1;
  src_width_ = src_width;
  src_height_ = src_height;
  dst_width_ = dst_width;
  dst_height_ = dst_height;
  method_ = method;
  set_ = true;
  return 0;
}

int Scaler::Scale(const VideoFrame& src_frame, VideoFrame* dst_frame) {
  if (!set_ || !dst_frame) return -1;
  // IsZeroSize also covers a frame without a buffer, which makes the dereference of
  // video_frame_buffer() below valid.
  if (src_frame.IsZeroSize() || src_frame.width() != src_width_ || src_frame.height() != src_height_) {
    return -2;
  }
  // If a caller still holds the previous result, that buffer is not free and the pool supplies
  // another, so earlier output is not overwritten.
  rtc::scoped_refptr<I420Buffer> dst = buffer_pool_.CreateBuffer(dst_width_, dst_height_);
  libyuv::FilterMode filter = libyuv::kFilterBox;
  if (method_ == kScalePoint) filter = libyuv::kFilterNone;
  if (method_ == kScaleBilinear) filter = libyuv::kFilterBilinear;
  const VideoFrameBuffer& src = *src_frame.video_frame_buffer();
  int result = libyuv::I420Scale(src.DataY(), src.StrideY(), src.DataU(), src.StrideU(), src.DataV(),
                                 src.StrideV(), src_width_, src_height_, dst->MutableDataY(),
                                 dst->StrideY(), dst->MutableDataU(), dst->StrideU(),
                                 dst->MutableDataV(), dst->StrideV(), dst_width_, dst_height_, filter);
  if (result != 0) return -1;
  // The result is built apart and assigned last, so a failed call leaves dst_frame untouched and
  // source and destination may be the same frame.
  VideoFrame scaled(dst, src_frame.timestamp(), src_frame.render_time_ms(), src_frame.rotation());
  scaled.set_ntp_time_ms(src_frame.ntp_time_ms());
  scaled.set_frame_index(src_frame.frame_index());
  scaled.isKeyFrame = src_frame.isKeyFrame;
  scaled.ssrc = src_frame.ssrc;
  *dst_frame = scaled;
  return 0;
}

}  // namespace webrtc
