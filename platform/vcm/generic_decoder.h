// The coding module's wrapper around one decoder and the callback that hands decoded frames to
// the receiver's user callback.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "platform/media/video_decoder.h"
#include "platform/rtc/critical_section.h"
#include "platform/vcm/encoded_frame.h"
#include "platform/vcm/video_coding_defines.h"

namespace webrtc {

class VCMDecodedFrameCallback : public DecodedImageCallback {
 public:
  VCMDecodedFrameCallback() = default;

  void SetUserReceiveCallback(VCMReceiveCallback* receive_callback);
  VCMReceiveCallback* UserReceiveCallback();

  // Hands the frame to the user callback's FrameToRender; 0 without one.
  int32_t Decoded(VideoFrame& decoded_image) override;
  // Remembers the render time of the frame with that RTP time stamp; a decoded picture of that
  // time stamp takes it.
  void Map(uint32_t timestamp, int64_t render_time_ms);

 private:
  static constexpr size_t kMaxMapped = 32;
  rtc::CriticalSection lock_;
  VCMReceiveCallback* receive_callback_ = nullptr;
  std::deque<std::pair<uint32_t, int64_t>> render_times_;
};

// Does not own the decoder; the owner deletes an internal decoder after the wrapper.
class VCMGenericDecoder {
 public:
  explicit VCMGenericDecoder(VideoDecoder* decoder, bool is_external = false);
  ~VCMGenericDecoder();

  int32_t InitDecode(const VideoCodec* settings, int32_t number_of_cores);
  // Decodes one frame with its codec type as codec-specific info.
  int32_t Decode(const VCMEncodedFrame& frame, int64_t now_ms);
  int32_t Release();
  int32_t Reset();
  int32_t RegisterDecodeCompleteCallback(VCMDecodedFrameCallback* callback);
  bool PrefersLateDecoding() const;
  int decoderKind() const;
  VideoDecoder* decoder() const { return decoder_; }

 private:
  VideoDecoder* const decoder_;
  const bool is_external_;
  VCMDecodedFrameCallback* callback_ = nullptr;
  VideoCodecType codec_type_ = kVideoCodecNone;
};

}  // namespace webrtc
