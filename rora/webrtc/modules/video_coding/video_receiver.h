// The receive side of the coding module for one remote video stream (one partner SSRC): feeds
// packets into its VCMReceiver, decodes frames on the decode thread it is attached to, asks for
// retransmissions and key frames, and reports decode failures and decoder resets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/media/video_decoder.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_video_header.h"
#include "platform/vcm/generic_decoder.h"
#include "platform/vcm/timing.h"
#include "rora/webrtc/modules/video_coding/codec_database.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"
#include "rora/webrtc/modules/video_coding/receiver.h"

namespace webrtc {
namespace vcm {

class VideoReceiver;

// A decode thread as its receivers see it.
class DecodeThreadLink {
 public:
  // True when the receiver was on the thread's list.
  virtual bool dropReceiver(const std::shared_ptr<VideoReceiver>& receiver) = 0;
  // A packet began or completed a frame of one of the thread's receivers.
  virtual void workArrived() {}

 protected:
  virtual ~DecodeThreadLink() = default;
};

// Fixed period timer of the receiver's Process turn.
class VCMProcessTimer {
 public:
  VCMProcessTimer(int64_t period_ms, const Clock* clock)
      : clock_(clock), period_ms_(period_ms), latest_ms_(clock->TimeInMilliseconds()) {}
  int64_t TimeUntilProcess() const;
  void Processed() { latest_ms_ = clock_->TimeInMilliseconds(); }

 private:
  const Clock* clock_;
  const int64_t period_ms_;
  int64_t latest_ms_;
};

class VideoReceiver : public std::enable_shared_from_this<VideoReceiver> {
 public:
  VideoReceiver(const Clock* clock, EventFactory* event_factory, const ReceiverSettings& settings,
                CallType call_type, uint32_t partner_ssrc);
  ~VideoReceiver();
  VideoReceiver(const VideoReceiver&) = delete;
  VideoReceiver& operator=(const VideoReceiver&) = delete;

  void reuseForPartner(uint32_t partner_ssrc);
  uint32_t partnerSsrc() const { return partner_ssrc_.load(); }
  bool attachToDecodeThread(DecodeThreadLink* thread);
  bool detachFromDecodeThread();
  // Called by a decode thread that lets its receivers go (cleared or destroyed): the link is
  // dropped when it is still that thread.
  void forgetDecodeThread(const DecodeThreadLink* thread);
  // Read by the decode thread tests: the link is gone once its thread let the receiver go.
  DecodeThreadLink* decodeThread() const;
  // After a Decode that gave no frame: milliseconds until the waiting frame falls due, or
  // VCMReceiver::kWaitForPackets / kDueUnknown.
  int64_t NextDecodeWaitMs() const;

  int32_t RegisterReceiveCodec(const VideoCodec* receive_codec, int32_t number_of_cores, bool require_key_frame);
  // Used by the decode thread tests to give a receiver their own decoder.
  void RegisterExternalDecoder(VideoDecoder* external_decoder, uint8_t payload_type);
  int32_t RegisterReceiveCallback(VCMReceiveCallback* receive_callback);
  int32_t RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receive_stats);
  int32_t RegisterDecoderTimingCallback(VCMDecoderTimingCallback* decoder_timing);
  int32_t RegisterFrameTypeCallback(VCMFrameTypeCallback* frame_type_callback);
  int32_t RegisterPacketRequestCallback(VCMPacketRequestCallback* callback);
  int RegisterRenderBufferSizeCallback(VCMRenderBufferSizeCallback* callback);

  // 0 after a decoded frame, 3 when no frame was ready, negative on errors.
  int32_t Decode(uint16_t max_wait_time_ms);
  int32_t ResetDecoder(int reason);

  int32_t IncomingPacket(const uint8_t* incoming_payload, size_t payload_length, const WebRtcRTPHeader& rtp_info);
  int32_t SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms);
  int32_t SetRenderDelay(uint32_t time_ms);
  int32_t SetMaxJitterEstimateMs(int32_t max_jitter_ms);
  int32_t Delay() const;

  int SetReceiverRobustnessMode(VideoCodingModule::ReceiverRobustness robustness_mode,
                                VCMDecodeErrorMode decode_error_mode);
  void SetDecodeErrorMode(VCMDecodeErrorMode decode_error_mode);
  void SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack, int max_incomplete_time_ms);
  int SetMinReceiverDelay(int desired_delay_ms);
  int32_t SetReceiveChannelParameters(int64_t rtt);
  int32_t SetVideoProtection(VCMVideoProtection video_protection, bool enable);

  int64_t TimeUntilNextProcess();
  int32_t Process();
  int32_t RequestKeyFrame();
  int32_t RequestSliceLossIndication(uint64_t picture_id) const;

  VCMReceiver& receiver() { return receiver_; }

 private:
  void PublishDecodeQueueSize();
  int32_t DecodeFrame(VCMEncodedFrame& frame);
  void ApplySettings(const ReceiverSettings& settings);

  const Clock* const clock_;
  rtc::CriticalSection process_crit_sect_;
  rtc::CriticalSection receive_crit_sect_;
  VCMTiming timing_;
  VCMReceiver receiver_;
  VCMDecodedFrameCallback decoded_frame_callback_;
  VCMFrameTypeCallback* frame_type_callback_ = nullptr;
  VCMReceiveStatisticsCallback* receive_stats_callback_ = nullptr;
  VCMDecoderTimingCallback* decoder_timing_callback_ = nullptr;
  VCMPacketRequestCallback* packet_request_callback_ = nullptr;
  VCMRenderBufferSizeCallback* render_buffer_callback_ = nullptr;
  VCMGenericDecoder* decoder_ = nullptr;
  std::atomic<int> consecutive_count_{0};
  std::atomic<int> total_reset_decoder_{0};
  bool schedule_key_request_ = false;
  uint32_t max_nack_list_size_ = 0;
  VCMCodecDataBase codec_data_base_;
  VCMProcessTimer receive_stats_timer_;
  VCMProcessTimer retransmission_timer_;
  VCMProcessTimer key_request_timer_;
  const CallType call_type_;
  std::atomic<uint32_t> partner_ssrc_;
  mutable rtc::CriticalSection thread_crit_;
  DecodeThreadLink* decode_thread_ = nullptr;
};

}  // namespace vcm
}  // namespace webrtc
