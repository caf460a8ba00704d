// The send side of the coding module: the send codec and its encoder (through the codec
// database), frame dropping to the target rate, key-frame requests, and the sent-rate
// statistics reported once a second.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/media/video_encoder.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/vcm/frame_dropper.h"
#include "platform/vcm/generic_encoder.h"
#include "platform/vcm/video_coding_defines.h"
#include "rora/webrtc/modules/video_coding/codec_database.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"

namespace webrtc {
namespace vcm {

class VideoSender : public VCMPacketizationCallback {
 public:
  VideoSender(const Clock* clock, EncodedImageCallback* post_encode_callback,
              VideoEncoderRateObserver* encoder_rate_observer);
  ~VideoSender() override;

  // -4 for no codec; the encoder's initialisation code when it fails.
  int32_t RegisterSendCodec(const VideoCodec* send_codec, uint32_t number_of_cores, uint32_t max_payload_size);
  const VideoCodec& GetSendCodec() const;
  int32_t RegisterExternalEncoder(VideoEncoder* external_encoder, uint8_t payload_type, bool internal_source);
  int32_t SetChannelParameters(uint32_t target_bitrate_bps, uint8_t loss_rate, int64_t rtt);
  int32_t RegisterTransportCallback(VCMPacketizationCallback* transport);
  int32_t RegisterSendStatisticsCallback(VCMSendStatisticsCallback* send_stats);
  int32_t RegisterProtectionCallback(VCMProtectionCallback* protection);
  void SetVideoProtection(VCMVideoProtection protection);
  int32_t AddVideoFrame(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info);
  int32_t IntraFrameRequest(int stream_index);
  int32_t EnableFrameDropper(bool enable);
  bool FrameDropperEnabled() const;
  int32_t ResetEncoder();

  int64_t TimeUntilNextProcess();
  void Process();

  // The encoder's output on its way to the transport.
  int32_t SendData(uint8_t payload_type, const EncodedImage& encoded_image,
                   const RTPFragmentationHeader* fragmentation_header, const RTPVideoHeader* rtp_video_header) override;

 private:
  uint32_t InputFrameRate();

  const Clock* const clock_;
  rtc::CriticalSection send_crit_;
  rtc::CriticalSection output_crit_;
  EncodedImageCallback* const post_encode_callback_;
  VideoEncoderRateObserver* const encoder_rate_observer_;
  VCMEncodedFrameCallback encoded_frame_callback_;
  VCMCodecDataBase codec_data_base_;
  VCMGenericEncoder* encoder_ = nullptr;
  VCMPacketizationCallback* transport_ = nullptr;
  VCMSendStatisticsCallback* send_stats_callback_ = nullptr;
  VCMProtectionCallback* protection_callback_ = nullptr;
  VCMVideoProtection protection_ = kProtectionNone;
  FrameDropper frame_dropper_;
  std::vector<FrameType> next_frame_types_;
  VideoCodec current_codec_;
  uint32_t target_bitrate_bps_ = 0;
  uint8_t loss_rate_ = 0;
  int64_t rtt_ms_ = 0;
  int64_t last_stats_ms_;
  std::deque<int64_t> input_frame_times_;
  // Encoded output since the last statistics turn.
  uint64_t sent_bytes_ = 0;
  uint32_t sent_frames_ = 0;
  unsigned int last_bitrate_ = 0;
  unsigned int last_framerate_ = 0;
};

}  // namespace vcm
}  // namespace webrtc
