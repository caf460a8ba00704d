#include "rora/webrtc/modules/video_coding/video_receiver.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/common/video_global_stats.h"
#include "rora/common/stage_trace.h"

namespace webrtc {
namespace vcm {

namespace {
constexpr int64_t kReceiveStatsPeriodMs = 1000;
constexpr int64_t kRetransmissionPeriodMs = 10;
constexpr int64_t kKeyRequestPeriodMs = 500;
}  // namespace

int64_t VCMProcessTimer::TimeUntilProcess() const {
  const int64_t since = clock_->TimeInMilliseconds() - latest_ms_;
  return std::max<int64_t>(period_ms_ - since, 0);
}

VideoReceiver::VideoReceiver(const Clock* clock, EventFactory* event_factory, const ReceiverSettings& settings,
                             CallType call_type, uint32_t partner_ssrc)
    : clock_(clock),
      timing_(clock),
      receiver_(&timing_, clock, event_factory, call_type),
      frame_type_callback_(settings.frame_type_callback),
      receive_stats_callback_(settings.receive_stats_callback),
      decoder_timing_callback_(settings.decoder_timing_callback),
      packet_request_callback_(settings.packet_request_callback),
      render_buffer_callback_(settings.render_buffer_size_callback),
      max_nack_list_size_(settings.max_nack_list_size),
      codec_data_base_(nullptr, nullptr),
      receive_stats_timer_(kReceiveStatsPeriodMs, clock),
      retransmission_timer_(kRetransmissionPeriodMs, clock),
      key_request_timer_(kKeyRequestPeriodMs, clock),
      call_type_(call_type),
      partner_ssrc_(partner_ssrc) {
  if (receive_stats_callback_) receiver_.RegisterStatsCallback(receive_stats_callback_);
  ApplySettings(settings);
  RTC_LOG(LS_INFO) << "Create VideoReceiver: _callType=" << static_cast<int>(call_type)
                   << ", _partnerSsrc=" << partner_ssrc;
}

VideoReceiver::~VideoReceiver() {
  RTC_LOG(LS_INFO) << "Delete VideoReceiver, _partnerSsrc=" << partner_ssrc_.load();
}

void VideoReceiver::ApplySettings(const ReceiverSettings& settings) {
  {
    rtc::CritScope cs(&receive_crit_sect_);
    decoded_frame_callback_.SetUserReceiveCallback(settings.receive_callback);
  }
  SetMinimumPlayoutDelay(settings.min_playout_delay_ms);
  SetMaxJitterEstimateMs(settings.max_jitter_estimate_ms);
  SetRenderDelay(settings.render_delay_ms);
  if (settings.min_receiver_delay_set) (void)SetMinReceiverDelay(settings.min_receiver_delay_ms);
  {
    rtc::CritScope cs(&receive_crit_sect_);
    receiver_.UpdateRtt(settings.rtt_ms);
  }
  (void)SetReceiverRobustnessMode(settings.robustness_mode, settings.robustness_error_mode);
  SetDecodeErrorMode(settings.decode_error_mode);
  if (settings.max_nack_list_size != 0) {
    rtc::CritScope cs(&process_crit_sect_);
    max_nack_list_size_ = settings.max_nack_list_size;
  }
  receiver_.SetNackSettings(settings.max_nack_list_size, settings.max_packet_age_to_nack,
                            settings.max_incomplete_time_ms);
}

void VideoReceiver::reuseForPartner(uint32_t partner_ssrc) {
  partner_ssrc_ = partner_ssrc;
  RTC_LOG(LS_INFO) << "Re-used VideoReceiver: _callType=" << static_cast<int>(call_type_)
                   << ", _partnerSsrc=" << partner_ssrc;
}

bool VideoReceiver::attachToDecodeThread(DecodeThreadLink* thread) {
  DecodeThreadLink* previous = nullptr;
  {
    rtc::CritScope cs(&thread_crit_);
    previous = decode_thread_;
    decode_thread_ = thread;
  }
  if (previous && previous != thread) previous->dropReceiver(shared_from_this());
  return true;
}

bool VideoReceiver::detachFromDecodeThread() {
  DecodeThreadLink* previous = nullptr;
  {
    rtc::CritScope cs(&thread_crit_);
    previous = decode_thread_;
    decode_thread_ = nullptr;
  }
  if (!previous) return false;
  return previous->dropReceiver(shared_from_this());
}

void VideoReceiver::forgetDecodeThread(const DecodeThreadLink* thread) {
  rtc::CritScope cs(&thread_crit_);
  if (decode_thread_ == thread) decode_thread_ = nullptr;
}

int64_t VideoReceiver::NextDecodeWaitMs() const { return receiver_.NextDecodeWaitMs(clock_->TimeInMilliseconds()); }

DecodeThreadLink* VideoReceiver::decodeThread() const {
  rtc::CritScope cs(&thread_crit_);
  return decode_thread_;
}

int32_t VideoReceiver::RegisterReceiveCodec(const VideoCodec* receive_codec, int32_t number_of_cores,
                                            bool require_key_frame) {
  rtc::CritScope cs(&receive_crit_sect_);
  if (!receive_codec) return VCM_PARAMETER_ERROR;
  if (!codec_data_base_.RegisterReceiveCodec(receive_codec, number_of_cores, require_key_frame)) return -1;
  return 0;
}

void VideoReceiver::RegisterExternalDecoder(VideoDecoder* external_decoder, uint8_t payload_type) {
  rtc::CritScope cs(&receive_crit_sect_);
  if (!external_decoder) {
    codec_data_base_.DeregisterExternalDecoder(payload_type);
    decoder_ = nullptr;
    return;
  }
  codec_data_base_.RegisterExternalDecoder(external_decoder, payload_type);
}

int32_t VideoReceiver::RegisterReceiveCallback(VCMReceiveCallback* receive_callback) {
  rtc::CritScope cs(&receive_crit_sect_);
  decoded_frame_callback_.SetUserReceiveCallback(receive_callback);
  return 0;
}

int32_t VideoReceiver::RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receive_stats) {
  rtc::CritScope cs(&process_crit_sect_);
  receiver_.RegisterStatsCallback(receive_stats);
  receive_stats_callback_ = receive_stats;
  return 0;
}

int32_t VideoReceiver::RegisterDecoderTimingCallback(VCMDecoderTimingCallback* decoder_timing) {
  rtc::CritScope cs(&process_crit_sect_);
  decoder_timing_callback_ = decoder_timing;
  return 0;
}

int32_t VideoReceiver::RegisterFrameTypeCallback(VCMFrameTypeCallback* frame_type_callback) {
  rtc::CritScope cs(&process_crit_sect_);
  frame_type_callback_ = frame_type_callback;
  return 0;
}

int32_t VideoReceiver::RegisterPacketRequestCallback(VCMPacketRequestCallback* callback) {
  rtc::CritScope cs(&process_crit_sect_);
  packet_request_callback_ = callback;
  return 0;
}

int VideoReceiver::RegisterRenderBufferSizeCallback(VCMRenderBufferSizeCallback* callback) {
  rtc::CritScope cs(&process_crit_sect_);
  render_buffer_callback_ = callback;
  return 0;
}

// What waits behind the frame just taken, for the statistics: per stream in group calls, the
// engine-wide figure in a one-to-one call (one receive stream).
void VideoReceiver::PublishDecodeQueueSize() {
  const int queued = receiver_.DecodeQueueSize();
  if (!IsGroupCall(call_type_)) {
    rora::VideoGlobalStats::decodeQueueSize = queued;
    return;
  }
  rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
  rora::VideoGlobalStats::streamStatsFor(partner_ssrc_.load()).decodeQueueSize = queued;
}

int32_t VideoReceiver::Decode(uint16_t max_wait_time_ms) {
  bool prefer_late = false;
  {
    rtc::CritScope cs(&receive_crit_sect_);
    prefer_late = codec_data_base_.PrefersLateDecoding();
  }
  int64_t next_render_time_ms = 0;
  int32_t ret = 0;
  if (IsGroupCall(call_type_)) {
    std::shared_ptr<VCMEncodedFrame> frame = receiver_.FrameForDecodingGC(max_wait_time_ms, next_render_time_ms,
                                                                          prefer_late);
    PublishDecodeQueueSize();
    if (!frame) return VCM_FRAME_NOT_READY;
    {
      rtc::CritScope cs(&receive_crit_sect_);
      const int64_t now = clock_->TimeInMilliseconds();
      timing_.UpdateCurrentDelay(frame->RenderTimeMs(), now);
      receiver_.UpdateLayerCurrentDelay(frame->RenderTimeMs(), now);
      ret = DecodeFrame(*frame);
    }
    receiver_.ReleaseFramesBefore(frame->TimeStamp());
  } else {
    VCMEncodedFrame* frame = receiver_.FrameForDecoding(max_wait_time_ms, next_render_time_ms, prefer_late);
    PublishDecodeQueueSize();
    if (!frame) return VCM_FRAME_NOT_READY;
    {
      rtc::CritScope cs(&receive_crit_sect_);
      timing_.UpdateCurrentDelay(frame->RenderTimeMs(), clock_->TimeInMilliseconds());
      ret = DecodeFrame(*frame);
    }
    receiver_.ReleaseFrame(frame);
  }
  if (ret == 0)
    consecutive_count_ = 0;
  else
    ++consecutive_count_;
  return ret;
}

int32_t VideoReceiver::DecodeFrame(VCMEncodedFrame& frame) {
  frame.SetSsrc(partner_ssrc_.load());
  decoder_ = codec_data_base_.GetDecoder(frame, &decoded_frame_callback_);
  if (!decoder_) return VCM_NO_CODEC_REGISTERED;
  const int64_t start = clock_->TimeInMilliseconds();
  rora::markStage("decode", frame.TimeStamp());
  int32_t ret = decoder_->Decode(frame, start);
  rora::markStage("decoded", frame.TimeStamp());
  if (rora::stageTraceEnabled()) {
    int decode = 0, max_decode = 0, current = 0, target = 0, jitter = 0, min_playout = 0, render = 0;
    timing_.GetTimings(&decode, &max_decode, &current, &target, &jitter, &min_playout, &render);
    rora::noteStage("current_delay_ms", current);
    rora::noteStage("target_delay_ms", target);
    rora::noteStage("jitter_estimate_ms", jitter);
    rora::noteStage("required_decode_ms", max_decode);
    rora::noteStage("min_playout_delay_ms", min_playout);
    rora::noteStage("render_delay_ms", render);
    rora::noteStage("render_wait_ms", frame.RenderTimeMs() - clock_->TimeInMilliseconds());
  }
  timing_.StopDecodeTimer(frame.TimeStamp(), static_cast<int32_t>(clock_->TimeInMilliseconds() - start),
                          clock_->TimeInMilliseconds(), frame.RenderTimeMs());
  bool request_key_frame = false;
  // No decoder reports picture ids, so the last one is 0 and a slice-loss request names 1.
  if (ret < 0) {
    if (ret == VCM_ERROR_REQUEST_SLI) return RequestSliceLossIndication(1);
    request_key_frame = true;
  } else if (ret == VCM_REQUEST_SLI) {
    ret = RequestSliceLossIndication(1);
  }
  if (!frame.Complete() || frame.MissingFrame()) {
    request_key_frame = true;
    ret = 0;
  }
  if (request_key_frame) {
    rtc::CritScope cs(&process_crit_sect_);
    schedule_key_request_ = true;
  }
  return ret;
}

int32_t VideoReceiver::ResetDecoder(int reason) {
  bool had_decoder = false;
  {
    rtc::CritScope cs(&receive_crit_sect_);
    if (decoder_) {
      had_decoder = true;
      receiver_.Reset();
      timing_.Reset();
      // The meeting engine drops a decoder whose reset failed as well: one kept in that state
      // would fail every frame of the stream from then on, where a new one is made for the next.
      if (decoder_->Reset() != 0) {
        codec_data_base_.ReleaseCurrentDecoder();
        decoder_ = nullptr;
      }
    }
  }
  if (had_decoder) {
    rtc::CritScope cs(&process_crit_sect_);
    schedule_key_request_ = false;
  }
  consecutive_count_ = 0;
  ++total_reset_decoder_;
  VCMReceiveStatisticsCallback* stats = nullptr;
  {
    rtc::CritScope cs(&process_crit_sect_);
    stats = receive_stats_callback_;
  }
  if (stats) stats->OnDecoderReset(reason, partner_ssrc_.load());
  return 0;
}

int32_t VideoReceiver::IncomingPacket(const uint8_t* incoming_payload, size_t payload_length,
                                      const WebRtcRTPHeader& rtp_info) {
  if (!incoming_payload) payload_length = 0;
  const VCMPacket packet(incoming_payload, payload_length, rtp_info);
  bool progressed = false;
  const int32_t ret =
      IsGroupCall(call_type_)
          ? receiver_.InsertPacketGC(packet, &progressed)
          : receiver_.InsertPacket(packet, rtp_info.type.Video.width, rtp_info.type.Video.height, &progressed);
  if (progressed) {
    rtc::CritScope cs(&thread_crit_);
    if (decode_thread_) decode_thread_->workArrived();
  }
  if (ret == VCM_FLUSH_INDICATOR) {
    RequestKeyFrame();
    ResetDecoder(1);
    return 0;
  }
  if (ret < 0) return ret;
  return 0;
}

int32_t VideoReceiver::SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms) {
  timing_.set_min_playout_delay(min_playout_delay_ms);
  if (IsGroupCall(call_type_)) receiver_.SetLayerMinPlayoutDelay(static_cast<int>(min_playout_delay_ms));
  return 0;
}

int32_t VideoReceiver::SetRenderDelay(uint32_t time_ms) {
  timing_.set_render_delay(time_ms);
  if (IsGroupCall(call_type_)) receiver_.SetLayerRenderDelay(static_cast<int>(time_ms));
  return 0;
}

int32_t VideoReceiver::SetMaxJitterEstimateMs(int32_t max_jitter_ms) {
  receiver_.SetMaxJitterEstimateMs(max_jitter_ms);
  return 0;
}

int32_t VideoReceiver::Delay() const { return static_cast<int32_t>(receiver_.TargetVideoDelayMs()); }


int VideoReceiver::SetReceiverRobustnessMode(VideoCodingModule::ReceiverRobustness robustness_mode,
                                             VCMDecodeErrorMode decode_error_mode) {
  rtc::CritScope cs(&receive_crit_sect_);
  switch (robustness_mode) {
    case VideoCodingModule::kNone:
      receiver_.SetNackMode(kNoNack, -1, -1);
      break;
    case VideoCodingModule::kHardNack:
      receiver_.SetNackMode(kNack, -1, -1);
      break;
    case VideoCodingModule::kSoftNack:
    case VideoCodingModule::kReferenceSelection:
      return VCM_NOT_IMPLEMENTED;
  }
  receiver_.SetDecodeErrorMode(decode_error_mode);
  return 0;
}

void VideoReceiver::SetDecodeErrorMode(VCMDecodeErrorMode decode_error_mode) {
  rtc::CritScope cs(&receive_crit_sect_);
  receiver_.SetDecodeErrorMode(decode_error_mode);
}

void VideoReceiver::SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack,
                                    int max_incomplete_time_ms) {
  if (max_nack_list_size != 0) {
    rtc::CritScope cs(&process_crit_sect_);
    max_nack_list_size_ = static_cast<uint32_t>(max_nack_list_size);
  }
  receiver_.SetNackSettings(max_nack_list_size, max_packet_age_to_nack, max_incomplete_time_ms);
}

int VideoReceiver::SetMinReceiverDelay(int desired_delay_ms) { return receiver_.SetMinReceiverDelay(desired_delay_ms); }

int32_t VideoReceiver::SetReceiveChannelParameters(int64_t rtt) {
  rtc::CritScope cs(&receive_crit_sect_);
  receiver_.UpdateRtt(rtt);
  return 0;
}

int32_t VideoReceiver::SetVideoProtection(VCMVideoProtection video_protection, bool /*enable*/) {
  receiver_.SetDecodeErrorMode(kNoErrors);
  switch (video_protection) {
    case kProtectionNack:
      receiver_.SetNackMode(kNack, -1, -1);
      break;
    case kProtectionNackFEC: {
      rtc::CritScope cs(&receive_crit_sect_);
      receiver_.SetNackMode(kNack, 20, -1);
      receiver_.SetDecodeErrorMode(kNoErrors);
      break;
    }
    case kProtectionNone:
    case kProtectionFEC:
      receiver_.SetNackMode(kNoNack, -1, -1);
      receiver_.SetDecodeErrorMode(kWithErrors);
      break;
  }
  return 0;
}

int64_t VideoReceiver::TimeUntilNextProcess() {
  int64_t next = std::min(receive_stats_timer_.TimeUntilProcess(), key_request_timer_.TimeUntilProcess());
  if (receiver_.NackMode() != kNoNack) next = std::min(next, retransmission_timer_.TimeUntilProcess());
  return next;
}

int32_t VideoReceiver::Process() {
  int32_t result = 0;
  if (receive_stats_timer_.TimeUntilProcess() == 0) {
    receive_stats_timer_.Processed();
    rtc::CritScope cs(&process_crit_sect_);
    if (receive_stats_callback_) {
      uint32_t bitrate = 0, framerate = 0;
      receiver_.ReceiveStatistics(&bitrate, &framerate);
      receive_stats_callback_->OnReceiveRatesUpdated(bitrate, framerate);
      const int failures = consecutive_count_.load();
      if (failures > 0) {
        VCMReceiveStatisticsCallback* stats = receive_stats_callback_;
        // Released so that the observer may reset this receiver.
        process_crit_sect_.Leave();
        stats->OnDecoderError(failures, total_reset_decoder_.load(), partner_ssrc_.load());
        process_crit_sect_.Enter();
      }
    }
    if (decoder_timing_callback_) {
      int decode_ms, max_decode_ms, current_delay_ms, target_delay_ms, jitter_buffer_ms, min_playout_delay_ms,
          render_delay_ms;
      timing_.GetTimings(&decode_ms, &max_decode_ms, &current_delay_ms, &target_delay_ms, &jitter_buffer_ms,
                         &min_playout_delay_ms, &render_delay_ms);
      decoder_timing_callback_->OnDecoderTiming(decode_ms, max_decode_ms, current_delay_ms, target_delay_ms,
                                                jitter_buffer_ms, min_playout_delay_ms, render_delay_ms);
    }
    if (render_buffer_callback_) render_buffer_callback_->RenderBufferSizeMs(receiver_.RenderBufferSizeMs());
  }

  if (key_request_timer_.TimeUntilProcess() == 0) {
    key_request_timer_.Processed();
    bool request = false;
    {
      rtc::CritScope cs(&process_crit_sect_);
      request = schedule_key_request_ && frame_type_callback_;
    }
    if (request) {
      const int32_t ret = RequestKeyFrame();
      if (ret != 0 && result == 0) result = ret;
    }
  }

  if (retransmission_timer_.TimeUntilProcess() == 0) {
    retransmission_timer_.Processed();
    bool registered = false;
    uint16_t length = 0;
    {
      rtc::CritScope cs(&process_crit_sect_);
      registered = packet_request_callback_ != nullptr;
      length = static_cast<uint16_t>(max_nack_list_size_ & 0xffff);
    }
    if (registered && length > 0) {
      if (!IsGroupCall(call_type_)) {
        bool request_key_frame = false;
        std::vector<uint16_t> list = receiver_.NackList(&request_key_frame);
        int32_t ret = 0;
        if (request_key_frame) {
          ret = RequestKeyFrame();
          if (ret != 0 && result == 0) result = ret;
        }
        if (ret == 0 && !list.empty()) {
          rtc::CritScope cs(&process_crit_sect_);
          if (packet_request_callback_)
            packet_request_callback_->ResendPackets(list.data(), static_cast<uint16_t>(list.size()));
        }
      } else {
        LayerNackLists lists;
        bool request_key_frame = false;
        int total = 0;
        receiver_.NackListGC(&lists, &request_key_frame, &total);
        // A layer buffer that gave up on its missing packets asks for a key frame with an empty
        // list: the request goes out, or the stream would wait for the sender's next key frame.
        if (total == 0 && !request_key_frame) return 0;
        int32_t ret = 0;
        if (request_key_frame) {
          ret = RequestKeyFrame();
          if (ret != 0 && result == 0) result = ret;
        }
        if (ret == 0 && total > 0) {
          rtc::CritScope cs(&process_crit_sect_);
          if (packet_request_callback_) packet_request_callback_->ResendPacketsOfLayers(lists, partner_ssrc_.load());
        }
      }
    }
  }
  return result;
}

int32_t VideoReceiver::RequestKeyFrame() {
  rtc::CritScope cs(&process_crit_sect_);
  if (!frame_type_callback_) return VCM_MISSING_CALLBACK;
  const int32_t ret = frame_type_callback_->RequestKeyFrame();
  if (ret < 0) return ret;
  schedule_key_request_ = false;
  return 0;
}

int32_t VideoReceiver::RequestSliceLossIndication(uint64_t picture_id) const {
  rtc::CritScope cs(&process_crit_sect_);
  if (!frame_type_callback_) return VCM_MISSING_CALLBACK;
  const int32_t ret = frame_type_callback_->SliceLossIndicationRequest(picture_id);
  return ret < 0 ? ret : 0;
}


}  // namespace vcm
}  // namespace webrtc
