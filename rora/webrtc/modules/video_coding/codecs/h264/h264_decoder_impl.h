// H.264 decoder over OpenH264.
#pragma once

#include "rora/common/refusal_log.h"

#include "platform/media/i420_buffer_pool.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"

class ISVCDecoder;

namespace webrtc {

class H264DecoderImpl : public H264Decoder {
 public:
  H264DecoderImpl();
  ~H264DecoderImpl() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames, const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  bool PrefersLateDecoding() const override { return false; }
  int decoderKind() const override { return kDecoderKindOpenH264; }

 private:
  DecodedImageCallback* callback_ = nullptr;
  bool initialized_ = false;
  ISVCDecoder* decoder_ = nullptr;
  VideoCodec codecSettings_;
  // A partner's bad video fails frame after frame: one line a second.
  rora::RefusalLog failedLog_;
  I420BufferPool bufferPool_;
};

// Creates and initialises an OpenH264 decoder with the adapters' parameters (every layer, no
// error concealment); null on failure.
ISVCDecoder* CreateOpenH264Decoder();
void DestroyOpenH264Decoder(ISVCDecoder* decoder);

}  // namespace webrtc
