#include "rora/webrtc/modules/video_coding/video_coding_impl.h"

#include <algorithm>

#include "platform/rtc/logging.h"

namespace webrtc {

VideoCodingModuleImpl* VideoCodingModuleImpl::Create(const Clock* clock,
                                                     VideoEncoderRateObserver* encoder_rate_observer,
                                                     CallType call_type) {
  RTC_LOG(LS_INFO) << "Create VideoCodingModule: _callType=" << static_cast<int>(call_type);
  return new VideoCodingModuleImpl(clock, new EventFactoryImpl(), true, encoder_rate_observer, call_type);
}

VideoCodingModuleImpl::VideoCodingModuleImpl(const Clock* clock, EventFactory* event_factory,
                                             bool owns_event_factory, VideoEncoderRateObserver* encoder_rate_observer,
                                             CallType call_type)
    : sender_(clock, nullptr, encoder_rate_observer),
      own_event_factory_(owns_event_factory ? event_factory : nullptr),
      event_factory_(event_factory),
      clock_(clock),
      call_type_(call_type) {}

VideoCodingModuleImpl::~VideoCodingModuleImpl() {
  video_protections_.clear();
  receive_codecs_.clear();
  WriteLockScoped lock(lock_);
  receivers_.clear();
}

VideoCodingModuleImpl::ReceiverPtr VideoCodingModuleImpl::first() const {
  ReadLockScoped lock(lock_);
  return receivers_.empty() ? nullptr : receivers_.begin()->second;
}

VideoCodingModuleImpl::ReceiverPtr VideoCodingModuleImpl::findReceiver(uint32_t ssrc) const {
  ReadLockScoped lock(lock_);
  auto it = receivers_.find(ssrc);
  return it == receivers_.end() ? nullptr : it->second;
}

VideoCodingModuleImpl::ReceiverPtr VideoCodingModuleImpl::one(uint32_t ssrc) const {
  return ssrc != 0 ? findReceiver(ssrc) : first();
}

int32_t VideoCodingModuleImpl::matching(uint32_t ssrc, const std::function<int32_t(vcm::VideoReceiver&)>& op) const {
  ReadLockScoped lock(lock_);
  int accepted = 0, refused = 0;
  for (const auto& entry : receivers_) {
    if ((ssrc != 0 && entry.first != ssrc) || !entry.second) continue;
    if (op(*entry.second) == 0)
      ++accepted;
    else
      ++refused;
  }
  if (accepted == 0 && refused == 0) return VCM_NO_RECEIVER;
  if (refused == 0) return 0;
  return accepted > 0 ? -1 : -2;
}

int64_t VideoCodingModuleImpl::TimeUntilNextProcess() {
  int64_t next = sender_.TimeUntilNextProcess();
  ReadLockScoped lock(lock_);
  for (const auto& entry : receivers_)
    if (entry.second) next = std::min(next, entry.second->TimeUntilNextProcess());
  return next;
}

void VideoCodingModuleImpl::Process() {
  sender_.Process();
  // The due receivers run without the map's lock: a receiver's decoder-error report makes the
  // engine reset that receiver through this module, which would take the lock again on this
  // thread (undefined for a shared lock, and a hang once a writer waits in between).
  std::vector<ReceiverPtr> due;
  {
    ReadLockScoped lock(lock_);
    for (const auto& entry : receivers_)
      if (entry.second && entry.second->TimeUntilNextProcess() == 0) due.push_back(entry.second);
  }
  for (const ReceiverPtr& receiver : due) receiver->Process();
}

// ---- send side

int32_t VideoCodingModuleImpl::RegisterSendCodec(const VideoCodec* send_codec, uint32_t number_of_cores,
                                                 uint32_t max_payload_size) {
  return sender_.RegisterSendCodec(send_codec, number_of_cores, max_payload_size);
}
const VideoCodec& VideoCodingModuleImpl::GetSendCodec() const { return sender_.GetSendCodec(); }
int32_t VideoCodingModuleImpl::RegisterExternalEncoder(VideoEncoder* external_encoder, uint8_t payload_type,
                                                       bool internal_source) {
  return sender_.RegisterExternalEncoder(external_encoder, payload_type, internal_source);
}
int32_t VideoCodingModuleImpl::SetChannelParameters(uint32_t target_bitrate, uint8_t loss_rate, int64_t rtt) {
  return sender_.SetChannelParameters(target_bitrate, loss_rate, rtt);
}
int32_t VideoCodingModuleImpl::RegisterTransportCallback(VCMPacketizationCallback* transport) {
  return sender_.RegisterTransportCallback(transport);
}
int32_t VideoCodingModuleImpl::RegisterSendStatisticsCallback(VCMSendStatisticsCallback* send_stats) {
  return sender_.RegisterSendStatisticsCallback(send_stats);
}
int32_t VideoCodingModuleImpl::RegisterProtectionCallback(VCMProtectionCallback* protection) {
  return sender_.RegisterProtectionCallback(protection);
}
int32_t VideoCodingModuleImpl::AddVideoFrame(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info) {
  return sender_.AddVideoFrame(frame, codec_specific_info);
}
int32_t VideoCodingModuleImpl::IntraFrameRequest(int stream_index) { return sender_.IntraFrameRequest(stream_index); }
int32_t VideoCodingModuleImpl::EnableFrameDropper(bool enable) { return sender_.EnableFrameDropper(enable); }
bool VideoCodingModuleImpl::FrameDropperEnabled() const { return sender_.FrameDropperEnabled(); }
int32_t VideoCodingModuleImpl::ResetEncoder() { return sender_.ResetEncoder(); }
// ---- receive side

int32_t VideoCodingModuleImpl::SetReceiveChannelParameters(int64_t rtt, uint32_t ssrc) {
  {
    WriteLockScoped lock(lock_);
    settings_.rtt_ms = rtt;
  }
  return matching(ssrc, [rtt](vcm::VideoReceiver& r) { return r.SetReceiveChannelParameters(rtt); });
}

int32_t VideoCodingModuleImpl::SetVideoProtection(VCMVideoProtection protection, bool enable, uint32_t ssrc) {
  if (enable) sender_.SetVideoProtection(protection);
  {
    WriteLockScoped lock(lock_);
    video_protections_[protection] = enable;
  }
  return matching(ssrc, [protection, enable](vcm::VideoReceiver& r) { return r.SetVideoProtection(protection, enable); });
}

int32_t VideoCodingModuleImpl::RegisterReceiveCodec(const VideoCodec* receive_codec, int32_t number_of_cores,
                                                    bool require_key_frame, uint32_t ssrc) {
  if (receive_codec) {
    WriteLockScoped lock(lock_);
    receive_codecs_.push_back(*receive_codec);
  }
  return matching(ssrc, [&](vcm::VideoReceiver& r) {
    return r.RegisterReceiveCodec(receive_codec, number_of_cores, require_key_frame);
  });
}

#define RORA_REMEMBER_AND_APPLY(field, value, call)        \
  {                                                        \
    WriteLockScoped lock(lock_);                           \
    settings_.field = value;                               \
  }                                                        \
  return matching(ssrc, [&](vcm::VideoReceiver& r) { return r.call; })

int32_t VideoCodingModuleImpl::RegisterReceiveCallback(VCMReceiveCallback* receive_callback, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(receive_callback, receive_callback, RegisterReceiveCallback(receive_callback));
}
int32_t VideoCodingModuleImpl::RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receive_stats,
                                                                 uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(receive_stats_callback, receive_stats, RegisterReceiveStatisticsCallback(receive_stats));
}
int32_t VideoCodingModuleImpl::RegisterDecoderTimingCallback(VCMDecoderTimingCallback* decoder_timing, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(decoder_timing_callback, decoder_timing, RegisterDecoderTimingCallback(decoder_timing));
}
int32_t VideoCodingModuleImpl::RegisterFrameTypeCallback(VCMFrameTypeCallback* frame_type_callback, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(frame_type_callback, frame_type_callback, RegisterFrameTypeCallback(frame_type_callback));
}
int32_t VideoCodingModuleImpl::RegisterPacketRequestCallback(VCMPacketRequestCallback* callback, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(packet_request_callback, callback, RegisterPacketRequestCallback(callback));
}
int32_t VideoCodingModuleImpl::RegisterRenderBufferSizeCallback(VCMRenderBufferSizeCallback* callback, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(render_buffer_size_callback, callback, RegisterRenderBufferSizeCallback(callback));
}
int32_t VideoCodingModuleImpl::SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(min_playout_delay_ms, min_playout_delay_ms, SetMinimumPlayoutDelay(min_playout_delay_ms));
}
int32_t VideoCodingModuleImpl::SetMaxJitterEstimateMs(int32_t max_jitter_ms, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(max_jitter_estimate_ms, max_jitter_ms, SetMaxJitterEstimateMs(max_jitter_ms));
}
int32_t VideoCodingModuleImpl::SetRenderDelay(uint32_t time_ms, uint32_t ssrc) {
  RORA_REMEMBER_AND_APPLY(render_delay_ms, time_ms, SetRenderDelay(time_ms));
}
int VideoCodingModuleImpl::SetMinReceiverDelay(int desired_delay_ms, uint32_t ssrc) {
  {
    WriteLockScoped lock(lock_);
    settings_.min_receiver_delay_set = true;
  }
  RORA_REMEMBER_AND_APPLY(min_receiver_delay_ms, desired_delay_ms, SetMinReceiverDelay(desired_delay_ms));
}

#undef RORA_REMEMBER_AND_APPLY

void VideoCodingModuleImpl::SetDecodeErrorMode(VCMDecodeErrorMode decode_error_mode, uint32_t ssrc) {
  {
    WriteLockScoped lock(lock_);
    settings_.decode_error_mode = decode_error_mode;
  }
  matching(ssrc, [&](vcm::VideoReceiver& r) {
    r.SetDecodeErrorMode(decode_error_mode);
    return 0;
  });
}

void VideoCodingModuleImpl::SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack,
                                            int max_incomplete_time_ms, uint32_t ssrc) {
  {
    WriteLockScoped lock(lock_);
    settings_.max_nack_list_size = static_cast<uint32_t>(max_nack_list_size);
    settings_.max_packet_age_to_nack = max_packet_age_to_nack;
    settings_.max_incomplete_time_ms = max_incomplete_time_ms;
  }
  matching(ssrc, [&](vcm::VideoReceiver& r) {
    r.SetNackSettings(max_nack_list_size, max_packet_age_to_nack, max_incomplete_time_ms);
    return 0;
  });
}

int32_t VideoCodingModuleImpl::ResetDecoder(uint32_t ssrc, int reason) {
  ReceiverPtr receiver = findReceiver(ssrc);
  if (!receiver) return 0;
  return receiver->ResetDecoder(reason);
}

int32_t VideoCodingModuleImpl::IncomingPacket(const uint8_t* incoming_payload, size_t payload_length,
                                              const WebRtcRTPHeader& rtp_info, uint32_t ssrc) {
  ReceiverPtr receiver = one(ssrc);
  if (!receiver) {
    RTC_LOG(LS_ERROR) << "No receiver for ssrc: " << ssrc;
    return -1;
  }
  return receiver->IncomingPacket(incoming_payload, payload_length, rtp_info);
}

int32_t VideoCodingModuleImpl::Delay(uint32_t ssrc) {
  ReceiverPtr receiver = one(ssrc);
  return receiver ? receiver->Delay() : VCM_NO_RECEIVER;
}

VideoCodingModuleImpl::ReceiverPtr VideoCodingModuleImpl::getOrCreateReceiver(uint32_t ssrc) {
  if (ReceiverPtr existing = one(ssrc)) {
    RTC_LOG(LS_ERROR) << "Receiver for ssrc=" << ssrc << " is exist !!!!";
    return existing;
  }
  ReceiverSettings settings;
  std::vector<VideoCodec> codecs;
  std::map<VCMVideoProtection, bool> protections;
  {
    WriteLockScoped lock(lock_);
    settings = settings_;
    codecs = receive_codecs_;
    protections = video_protections_;
  }
  auto receiver = std::make_shared<vcm::VideoReceiver>(clock_, event_factory_, settings, call_type_, ssrc);
  for (const VideoCodec& codec : codecs) receiver->RegisterReceiveCodec(&codec, 1, false);
  for (const auto& protection : protections) receiver->SetVideoProtection(protection.first, protection.second);
  {
    WriteLockScoped lock(lock_);
    receivers_[ssrc] = receiver;
  }
  RTC_LOG(LS_INFO) << "Push ssrc=" << ssrc << " to map !!!";
  return receiver;
}

void VideoCodingModuleImpl::removeReceiver(uint32_t ssrc) {
  if (ReceiverPtr receiver = findReceiver(ssrc)) receiver->detachFromDecodeThread();
  {
    WriteLockScoped lock(lock_);
    receivers_.erase(ssrc);
  }
  RTC_LOG(LS_INFO) << "Remove receiver: ssrc=" << ssrc;
}

void VideoCodingModuleImpl::pushOrUpdate(uint32_t ssrc, const ReceiverPtr& receiver) {
  {
    WriteLockScoped lock(lock_);
    receivers_[ssrc] = receiver;
  }
  RTC_LOG(LS_INFO) << "pushOrUpdate ssrc=" << ssrc << " to map !!!";
}

}  // namespace webrtc
