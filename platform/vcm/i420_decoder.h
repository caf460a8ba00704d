// "Decodes" raw I420 pictures: the encoded image holds one tightly packed I420 picture of its
// encoded size.
#pragma once

#include "platform/media/i420_buffer_pool.h"
#include "platform/media/video_decoder.h"

namespace webrtc {

class I420Decoder : public VideoDecoder {
 public:
  I420Decoder();
  ~I420Decoder() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                 const RTPFragmentationHeader* fragmentation, const CodecSpecificInfo* codec_specific_info,
                 int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;

 private:
  DecodedImageCallback* callback_ = nullptr;
  bool initialized_ = false;
  int width_ = 0;
  int height_ = 0;
  I420BufferPool buffer_pool_;
};

}  // namespace webrtc
