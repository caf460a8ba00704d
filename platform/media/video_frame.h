// The engine's video frame: a shared picture buffer with its time stamps and rotation, plus the
// decoder's key-frame flag and the sending stream's SSRC.
#pragma once

#include <cstdint>

#include "platform/media/frame_type.h"
#include "platform/media/video_frame_buffer.h"

namespace webrtc {

class VideoFrame {
 public:
  VideoFrame();
  VideoFrame(const rtc::scoped_refptr<VideoFrameBuffer>& buffer, uint32_t timestamp,
             int64_t render_time_ms, VideoRotation rotation);

  // Copies share the picture buffer.
  VideoFrame(const VideoFrame&) = default;
  VideoFrame& operator=(const VideoFrame&) = default;

  // Test seam: the tests make their pictures in it. A new uninitialised I420 buffer of that size;
  // time stamps are reset.
  void CreateEmptyFrame(int width, int height, int stride_y, int stride_u, int stride_v);
  // A new I420 buffer holding a copy of the given planes.
  void CreateFrame(const uint8_t* buffer_y, const uint8_t* buffer_u, const uint8_t* buffer_v,
                   int width, int height, int stride_y, int stride_u, int stride_v,
                   VideoRotation rotation = kVideoRotation_0);
  // A new I420 buffer from one contiguous I420 picture (tight strides). Used by the codec
  // benchmarks and tests, which read their pictures from files.
  void CreateFrame(const uint8_t* buffer, int width, int height, VideoRotation rotation);
  // Deep copy: own buffer, same pixels and fields.
  void CopyFrame(const VideoFrame& other);
  // Same buffer and fields.
  void ShallowCopy(const VideoFrame& other) { *this = other; }

  int width() const;
  int height() const;
  bool IsZeroSize() const;

  void set_timestamp(uint32_t timestamp) { timestamp_ = timestamp; }
  uint32_t timestamp() const { return timestamp_; }
  void set_ntp_time_ms(int64_t ntp_time_ms) { ntp_time_ms_ = ntp_time_ms; }
  int64_t ntp_time_ms() const { return ntp_time_ms_; }
  void set_render_time_ms(int64_t render_time_ms) { render_time_ms_ = render_time_ms; }
  int64_t render_time_ms() const { return render_time_ms_; }
  VideoRotation rotation() const { return rotation_; }
  // Position of the frame in its source (the file camera's frame number), -1 when unknown.
  void set_frame_index(int32_t index) { frame_index_ = index; }
  int32_t frame_index() const { return frame_index_; }

  const rtc::scoped_refptr<VideoFrameBuffer>& video_frame_buffer() const { return buffer_; }

  // Set by decoders on every decoded picture.
  bool isKeyFrame = false;
  uint32_t ssrc = 0;

 private:
  rtc::scoped_refptr<VideoFrameBuffer> buffer_;
  uint32_t timestamp_ = 0;
  int64_t ntp_time_ms_ = 0;
  int64_t render_time_ms_ = 0;
  VideoRotation rotation_ = kVideoRotation_0;
  int32_t frame_index_ = -1;
};

}  // namespace webrtc
