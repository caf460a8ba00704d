// H.264 decoder over libavcodec ("h264").
#pragma once

#include "rora/common/refusal_log.h"

#include "platform/media/i420_buffer_pool.h"
#include "rora/webrtc/modules/video_coding/codecs/common/ffmpeg_decoder_core.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"

namespace webrtc {

// Lifecycle: InitDecode and a registered callback before Decode, in either order; Release ends
// decoding, and a new InitDecode starts it again.
class FFmpegH264Decoder : public H264Decoder {
 public:
  FFmpegH264Decoder();
  ~FFmpegH264Decoder() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames, const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  bool PrefersLateDecoding() const override { return false; }
  int decoderKind() const override { return kDecoderKindFFmpegH264; }

 private:
  // Not owned. Release leaves it set, so it need not be registered again after another InitDecode.
  DecodedImageCallback* callback_ = nullptr;
  // True from a successful InitDecode until Release; Decode and Reset refuse to work without it.
  bool initialized_ = false;
  FFmpegDecoderCore core_;
  // Settings of the last InitDecode that succeeded.
  VideoCodec codecSettings_;
  // A partner's bad video fails frame after frame: one line a second.
  rora::RefusalLog failedLog_;
  // Lent to the core for each decode and emptied by Release.
  I420BufferPool bufferPool_;
};

}  // namespace webrtc
