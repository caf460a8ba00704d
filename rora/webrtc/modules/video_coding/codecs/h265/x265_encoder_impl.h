// H.265 encoder over x265.
#pragma once

#include <cstdint>
#include <deque>

#include <x265.h>

#include "rora/webrtc/modules/video_coding/codecs/common/encoder_common.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265.h"

namespace webrtc {

// Owns the x265 objects and the output buffer and frees them in Release. The callback is borrowed
// and has to stay valid while frames are encoded.
class X265EncoderImpl : public H265Encoder {
 public:
  X265EncoderImpl();
  ~X265EncoderImpl() override;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores, size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                 const std::vector<FrameType>* frame_types) override;
  int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) override;
  int32_t SetRates(uint32_t bitrate, uint32_t framerate) override;
  void OnDroppedFrame() override {}
  void setPacketMode(int /*mode*/) override {}

  // Effective x265 parameters (for inspection); null before InitEncode.
  const x265_param* params() const { return params_; }

 private:
  // Closes any open encoder and opens one from params_, which must be filled in. Returns 0, or -1
  // with encoder_ null.
  int32_t OpenEncoder();
  void FlushDelayedFrames();
  int32_t DeliverOutput(x265_nal* nals, uint32_t nal_count);

  // Reused for every output: its bytes hold only until the next delivery, so a callback that needs
  // them longer must copy them.
  EncodedImage encodedImage_;
  EncodedImageCallback* callback_ = nullptr;
  VideoCodec codecSettings_;
  bool initialized_ = false;
  // Edited in place on size and rate changes, so it has to live as long as the encoder.
  x265_param* params_ = nullptr;
  x265_encoder* encoder_ = nullptr;
  x265_picture* pictureIn_ = nullptr;
  x265_picture* pictureOut_ = nullptr;
  int64_t frameCounter_ = 0;
  // Frames inside x265 (frame threads delay its output), oldest first.
  std::deque<PendingFrame> pending_;
};

}  // namespace webrtc
