// Layered H.264 decoder over OpenH264: one decoder per spatial layer index; an image is decoded
// from its layers 0 up to the layer the sender targeted.
#pragma once

#include <vector>

#include "platform/media/i420_buffer_pool.h"
#include "rora/common/refusal_log.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/svc_video_codec.h"

class ISVCDecoder;

namespace webrtc {

constexpr int kSvcDecoderCount = 5;

class OpenH264SvcDecoder : public SvcVideoDecoder {
 public:
  OpenH264SvcDecoder();
  ~OpenH264SvcDecoder() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames, const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;

 private:
  DecodedImageCallback* callback_ = nullptr;
  bool initialized_ = false;
  ISVCDecoder* decoders_[kSvcDecoderCount] = {};
  std::vector<uint8_t> bitstream_;
  I420BufferPool bufferPool_;
  // Failures come from the partner's stream: logged at most once a second.
  rora::RefusalLog decodeFailureLog_;
  VideoCodec codecSettings_;
};

}  // namespace webrtc
