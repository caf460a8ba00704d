// The coding module of one peer: the kit's send side, and one VideoReceiver per remote SSRC in a
// map shared with the engine. Every receive setting is remembered and handed to receivers
// created later, so a receiver that joins mid-call behaves like the first ones.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"
#include "rora/webrtc/modules/video_coding/video_receiver.h"
#include "rora/webrtc/modules/video_coding/video_sender.h"

namespace webrtc {

class VideoCodingModuleImpl : public VideoCodingModule {
 public:
  using ReceiverPtr = std::shared_ptr<vcm::VideoReceiver>;

  static VideoCodingModuleImpl* Create(const Clock* clock, VideoEncoderRateObserver* encoder_rate_observer,
                                       CallType call_type);
  VideoCodingModuleImpl(const Clock* clock, EventFactory* event_factory, bool owns_event_factory,
                        VideoEncoderRateObserver* encoder_rate_observer, CallType call_type);
  ~VideoCodingModuleImpl() override;

  int64_t TimeUntilNextProcess() override;
  void Process() override;

  // ---- send side
  int32_t RegisterSendCodec(const VideoCodec* send_codec, uint32_t number_of_cores, uint32_t max_payload_size);
  const VideoCodec& GetSendCodec() const;
  int32_t RegisterExternalEncoder(VideoEncoder* external_encoder, uint8_t payload_type, bool internal_source);
  int32_t SetChannelParameters(uint32_t target_bitrate, uint8_t loss_rate, int64_t rtt);
  int32_t RegisterTransportCallback(VCMPacketizationCallback* transport);
  int32_t RegisterSendStatisticsCallback(VCMSendStatisticsCallback* send_stats);
  int32_t RegisterProtectionCallback(VCMProtectionCallback* protection);
  int32_t AddVideoFrame(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info = nullptr);
  int32_t IntraFrameRequest(int stream_index);
  int32_t EnableFrameDropper(bool enable);
  bool FrameDropperEnabled() const;
  int32_t ResetEncoder();

  // ---- receive side (SSRC 0: every receiver for settings, the first one for queries)
  int32_t SetReceiveChannelParameters(int64_t rtt, uint32_t ssrc = 0);
  int32_t SetVideoProtection(VCMVideoProtection protection, bool enable, uint32_t ssrc = 0);
  int32_t RegisterReceiveCodec(const VideoCodec* receive_codec, int32_t number_of_cores,
                               bool require_key_frame = false, uint32_t ssrc = 0);
  int32_t RegisterReceiveCallback(VCMReceiveCallback* receive_callback, uint32_t ssrc = 0);
  int32_t RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receive_stats, uint32_t ssrc = 0);
  int32_t RegisterDecoderTimingCallback(VCMDecoderTimingCallback* decoder_timing, uint32_t ssrc = 0);
  int32_t RegisterFrameTypeCallback(VCMFrameTypeCallback* frame_type_callback, uint32_t ssrc = 0);
  int32_t RegisterPacketRequestCallback(VCMPacketRequestCallback* callback, uint32_t ssrc = 0);
  int32_t RegisterRenderBufferSizeCallback(VCMRenderBufferSizeCallback* callback, uint32_t ssrc = 0);
  int32_t ResetDecoder(uint32_t ssrc, int reason);
  int32_t IncomingPacket(const uint8_t* incoming_payload, size_t payload_length, const WebRtcRTPHeader& rtp_info,
                         uint32_t ssrc = 0);
  int32_t SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms, uint32_t ssrc) override;
  int32_t SetMaxJitterEstimateMs(int32_t max_jitter_ms, uint32_t ssrc = 0);
  int32_t SetRenderDelay(uint32_t time_ms, uint32_t ssrc = 0);
  int32_t Delay(uint32_t ssrc) override;
  ReceiverPtr getOrCreateReceiver(uint32_t ssrc);
  void removeReceiver(uint32_t ssrc);
  ReceiverPtr findReceiver(uint32_t ssrc) const;
  void pushOrUpdate(uint32_t ssrc, const ReceiverPtr& receiver);
  void SetDecodeErrorMode(VCMDecodeErrorMode decode_error_mode, uint32_t ssrc = 0);
  void SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack, int max_incomplete_time_ms,
                       uint32_t ssrc = 0);
  int SetMinReceiverDelay(int desired_delay_ms, uint32_t ssrc = 0);

 private:
  ReceiverPtr first() const;
  // The receiver of `ssrc`, or the first one for 0.
  ReceiverPtr one(uint32_t ssrc) const;
  // Calls `op` on every receiver of `ssrc` (every receiver for 0): 0 when all accepted, -1 when
  // some refused, -2 when all refused, -3 when none matched.
  int32_t matching(uint32_t ssrc, const std::function<int32_t(vcm::VideoReceiver&)>& op) const;

  vcm::VideoSender sender_;
  mutable RWLockWrapper lock_;
  std::unordered_map<uint32_t, ReceiverPtr> receivers_;
  std::unique_ptr<EventFactory> own_event_factory_;
  EventFactory* const event_factory_;
  const Clock* const clock_;
  std::vector<VideoCodec> receive_codecs_;
  std::map<VCMVideoProtection, bool> video_protections_;
  ReceiverSettings settings_;
  const CallType call_type_;
};

}  // namespace webrtc
