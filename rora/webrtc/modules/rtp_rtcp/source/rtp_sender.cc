#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sender.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "platform/rtp/rtp_sender_audio.h"
#include "platform/rtp/rtp_sender_video.h"
#include "platform/rtp/rtp_video_header.h"
#include "platform/rtp/ssrc_database.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

// Lines the partner's requests raise: a line a second for all senders, on their clock.
rora::LimitedLogGate& NotFoundLog() {
  static rora::LimitedLogGate gate;
  return gate;
}
rora::LimitedLogGate& BudgetLog() {
  static rora::LimitedLogGate gate;
  return gate;
}
rora::LimitedLogGate& ResendFailureLog() {
  static rora::LimitedLogGate gate;
  return gate;
}

}  // namespace
namespace {

constexpr int64_t kSendSideDelayWindowMs = 1000;
constexpr uint32_t kNackWindowMs = 1000;

uint8_t RotationToByte(VideoRotation rotation) {
  switch (rotation) {
    case kVideoRotation_90:
      return 1;
    case kVideoRotation_180:
      return 2;
    case kVideoRotation_270:
      return 3;
    default:
      return 0;
  }
}

// Absolute send time: seconds in 6.18 fixed point, 24 bits.
uint32_t AbsSendTimeOf(int64_t now_ms) {
  return static_cast<uint32_t>(((now_ms << 18) + 500) / 1000) & 0x00FFFFFF;
}

uint16_t RandomSequenceNumber(std::mt19937& random) {
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 32767)(random));
}

}  // namespace

// ---- BitrateAggregator

RTPSender::BitrateAggregator::BitrateAggregator(BitrateStatisticsObserver* callback)
    : callback_(callback), total_(this), retransmit_(this) {}

void RTPSender::BitrateAggregator::set_ssrc(uint32_t ssrc) { ssrc_ = ssrc; }

void RTPSender::BitrateAggregator::BitrateObserver::BitrateUpdated(const BitrateStatistics& stats) {
  {
    rtc::CritScope cs(&lock_);
    statistics_ = stats;
  }
  aggregator_->OnStatsUpdated();
}

BitrateStatistics RTPSender::BitrateAggregator::BitrateObserver::statistics() const {
  rtc::CritScope cs(&lock_);
  return statistics_;
}

void RTPSender::BitrateAggregator::OnStatsUpdated() const {
  if (callback_) callback_->Notify(total_.statistics(), retransmit_.statistics(), ssrc_);
}

// ---- construction

RTPSender::RTPSender(bool audio, const Clock* clock, Transport* transport,
                     RtpAudioFeedback* audio_feedback, RtpPacketSender* paced_sender,
                     TransportSequenceNumberAllocator* sequence_number_allocator,
                     TransportFeedbackObserver* transport_feedback_callback,
                     BitrateStatisticsObserver* bitrate_callback,
                     FrameCountObserver* frame_count_observer,
                     SendSideDelayObserver* send_side_delay_observer,
                     bool always_layered_history)
    : clock_(clock),
      clock_delta_ms_(clock->TimeInMilliseconds() - rtc::TimeMillis()),
      random_(static_cast<uint32_t>(clock->TimeInMicroseconds())),
      bitrates_(bitrate_callback),
      total_bitrate_sent_(clock, bitrates_.total_bitrate_observer()),
      nack_bitrate_(clock, bitrates_.retransmit_bitrate_observer()),
      audio_configured_(audio),
      paced_sender_(paced_sender),
      transport_sequence_number_allocator_(sequence_number_allocator),
      transport_feedback_observer_(transport_feedback_callback),
      transport_(transport),
      rtp_header_extension_map_(clock),
      packet_history_(clock, always_layered_history),
      frame_count_observer_(frame_count_observer),
      send_side_delay_observer_(send_side_delay_observer) {
  if (audio) {
    audio_.reset(new RTPSenderAudio(clock, this, audio_feedback));
  } else {
    video_.reset(new RTPSenderVideo(clock, this));
  }
  ssrc_ = SSRCDatabase::GetSSRCDatabase()->CreateSSRC();
  bitrates_.set_ssrc(ssrc_);
}

RTPSender::~RTPSender() {
  SSRCDatabase* database = SSRCDatabase::GetSSRCDatabase();
  if (remote_ssrc_ != 0) database->ReturnSSRC(remote_ssrc_);
  database->ReturnSSRC(ssrc_);
}

// ---- simple state

uint32_t RTPSender::SSRC() const {
  rtc::CritScope cs(&send_critsect_);
  return ssrc_;
}

uint32_t RTPSender::Timestamp() const {
  rtc::CritScope cs(&send_critsect_);
  return timestamp_;
}

uint16_t RTPSender::AllocateSequenceNumber(uint16_t packets_to_send) {
  rtc::CritScope cs(&send_critsect_);
  uint16_t first = sequence_number_;
  sequence_number_ += packets_to_send;
  return first;
}

uint16_t RTPSender::SequenceNumber() const {
  rtc::CritScope cs(&send_critsect_);
  return sequence_number_;
}

size_t RTPSender::MaxPayloadLength() const {
  rtc::CritScope cs(&send_critsect_);
  return max_payload_length_;
}

size_t RTPSender::MaxDataPayloadLength() const {
  rtc::CritScope cs(&send_critsect_);
  const size_t header = HeaderLengthLocked();
  size_t overhead = header;
  if (!audio_configured_) {
    overhead += video_->FECPacketOverhead();
  }
  return max_payload_length_ > overhead ? max_payload_length_ - overhead : 0;
}

uint16_t RTPSender::PacketOverhead() const {
  rtc::CritScope cs(&send_critsect_);
  return packet_over_head_;
}

uint16_t RTPSender::ActualSendBitrateKbit() const {
  return static_cast<uint16_t>(total_bitrate_sent_.BitrateNow() / 1000);
}

size_t RTPSender::HeaderLengthLocked() const {
  return kRtpHeaderSize + 4 * csrcs_.size() + rtp_header_extension_map_.TotalLength();
}

size_t RTPSender::HeaderLength() const {
  rtc::CritScope cs(&send_critsect_);
  return HeaderLengthLocked();
}

int32_t RTPSender::SetMaxPayloadLength(size_t max_payload_length, uint16_t packet_over_head) {
  if (max_payload_length < 100 || max_payload_length > kIpPacketSize) {
    LOG(LS_ERROR) << "Invalid max payload length: " << max_payload_length;
    return -1;
  }
  rtc::CritScope cs(&send_critsect_);
  max_payload_length_ = max_payload_length;
  packet_over_head_ = packet_over_head;
  return 0;
}

void RTPSender::SetTargetBitrate(uint32_t bitrate) {
  rtc::CritScope cs(&target_bitrate_critsect_);
  target_bitrate_ = bitrate;
}

uint32_t RTPSender::GetTargetBitrate() {
  rtc::CritScope cs(&target_bitrate_critsect_);
  return target_bitrate_;
}

void RTPSender::SetForcedPayloadType(int value) {
  rtc::CritScope cs(&forced_payload_type_critsect_);
  forced_payload_type_ = value;
}

// ---- payloads

int32_t RTPSender::RegisterPayload(const char payload_name[kRtpPayloadNameSize],
                                   int8_t payload_type, uint32_t frequency, size_t channels,
                                   uint32_t rate) {
  rtc::CritScope cs(&send_critsect_);
  auto it = payload_type_map_.find(payload_type);
  if (it != payload_type_map_.end()) {
    Payload* payload = it->second.get();
    if (strncasecmp(payload->name, payload_name, kRtpPayloadNameSize - 1) == 0) {
      if (audio_configured_ && payload->audio &&
          payload->typeSpecific.Audio.frequency == frequency &&
          (payload->typeSpecific.Audio.rate == rate || payload->typeSpecific.Audio.rate == 0 ||
           rate == 0)) {
        payload->typeSpecific.Audio.rate = rate;
        return 0;
      }
      if (!audio_configured_ && !payload->audio) return 0;
    }
    return -1;
  }
  Payload* payload = nullptr;
  if (audio_configured_) {
    if (audio_->RegisterAudioPayload(payload_name, payload_type, frequency, channels, rate,
                                     &payload) != 0) {
      return -1;
    }
  } else {
    payload = RTPSenderVideo::CreateVideoPayload(payload_name, payload_type, rate);
  }
  if (payload) payload_type_map_[payload_type].reset(payload);
  return 0;
}

int32_t RTPSender::DeRegisterSendPayload(int8_t payload_type) {
  rtc::CritScope cs(&send_critsect_);
  auto it = payload_type_map_.find(payload_type);
  if (it == payload_type_map_.end()) return -1;
  payload_type_map_.erase(it);
  return 0;
}

int RTPSender::SendPayloadFrequency(int8_t payload_type) const {
  rtc::CritScope cs(&send_critsect_);
  auto it = payload_type_map_.find(payload_type);
  if (it == payload_type_map_.end()) return -1;
  if (!it->second->audio) return static_cast<int>(kVideoPayloadTypeFrequency);
  const uint32_t hz = it->second->typeSpecific.Audio.frequency;
  return hz > 0 && hz <= 0x7FFFFFFFu ? static_cast<int>(hz) : -1;
}

int32_t RTPSender::CheckPayloadType(int8_t payload_type, RtpVideoCodecTypes* video_type) {
  rtc::CritScope cs(&send_critsect_);
  if (payload_type < 0) {
    LOG(LS_ERROR) << "Invalid payload_type " << static_cast<int>(payload_type);
    return -1;
  }
  if (audio_configured_) {
    int8_t red_pt;
    if (audio_->RED(&red_pt) == 0 && red_pt == payload_type) return 0;
  }
  if (payload_type_ == payload_type) {
    if (!audio_configured_) *video_type = video_->VideoCodecType();
    return 0;
  }
  auto it = payload_type_map_.find(payload_type);
  if (it == payload_type_map_.end()) {
    LOG(LS_WARNING) << "Payload type " << static_cast<int>(payload_type) << " not registered.";
    return -1;
  }
  payload_type_ = payload_type;
  const Payload* payload = it->second.get();
  if (!payload->audio && !audio_configured_) {
    video_->SetVideoCodecType(payload->typeSpecific.Video.videoCodecType);
    *video_type = payload->typeSpecific.Video.videoCodecType;
    video_->SetMaxConfiguredBitrateVideo(payload->typeSpecific.Video.maxRate);
  }
  return 0;
}

int32_t RTPSender::SendOutgoingData(FrameType frame_type, int8_t payload_type,
                                    uint32_t capture_timestamp, int64_t capture_time_ms,
                                    const uint8_t* payload_data, size_t payload_size,
                                    const RTPFragmentationHeader* fragmentation,
                                    const RTPVideoHeader* rtp_hdr) {
  uint32_t ssrc;
  {
    rtc::CritScope cs(&send_critsect_);
    ssrc = ssrc_;
    if (!sending_media_) return 0;
  }
  RtpVideoCodecTypes video_type = kRtpVideoGeneric;
  if (CheckPayloadType(payload_type, &video_type) != 0) {
    LOG(LS_ERROR) << "Don't send data with unknown payload type: "
                  << static_cast<int>(payload_type) << ".";
    return -1;
  }
  int32_t ret_val;
  if (audio_configured_) {
    ret_val = audio_->SendAudio(frame_type, payload_type, capture_timestamp, payload_data,
                                payload_size, fragmentation);
  } else {
    if (frame_type == kEmptyFrame) return 0;
    int8_t wire_type = payload_type;
    const bool key = frame_type == kVideoFrameKey;
    switch (video_type) {
      case kRtpVideoH264:
        wire_type = key ? kH264KeyPayloadType : kH264DeltaPayloadType;
        break;
      case kRtpVideoH265:
        wire_type = key ? kH265KeyPayloadType : kH265DeltaPayloadType;
        break;
      case kRtpVideoOpenH264Svc:
        wire_type = key ? kSvcKeyPayloadType : kSvcDeltaPayloadType;
        break;
      default:
        break;
    }
    {
      rtc::CritScope cs(&forced_payload_type_critsect_);
      if (forced_payload_type_ > 0) wire_type = static_cast<int8_t>(forced_payload_type_);
    }
    ret_val = video_->SendVideo(video_type, frame_type, wire_type, capture_timestamp,
                                capture_time_ms, payload_data, payload_size, fragmentation,
                                rtp_hdr);
  }
  {
    rtc::CritScope cs(&statistics_crit_);
    if (frame_type == kVideoFrameKey) ++frame_counts_.key_frames;
    if (frame_type == kVideoFrameDelta) ++frame_counts_.delta_frames;
    if (frame_count_observer_) frame_count_observer_->FrameCountUpdated(frame_counts_, ssrc);
  }
  return ret_val;
}

// ---- header building

void RTPSender::CountLayer(RtpLayerInfo* layer) {
  const uint8_t s = layer->spatialId;
  const uint8_t t = layer->temporalId;
  if (s >= kMaxSpatialLayers) {
    // No counters exist for this layer: the packet goes out without layer numbering.
    LOG(LS_ERROR) << "Invalid spatial layer " << static_cast<int>(s) << ", layer not counted";
    std::fill(layer->layerCounters, layer->layerCounters + kMaxTemporalLayers, 0);
    return;
  }
  if (t < kMaxTemporalLayers) {
    for (int k = t; k < kMaxTemporalLayers; ++k) ++layer_counters_[s][k];
  }
  std::copy(layer_counters_[s], layer_counters_[s] + kMaxTemporalLayers, layer->layerCounters);
}

size_t RTPSender::BuildExtensionBlock(uint8_t* data, const RtpLayerInfo* layer,
                                      const RapidSyncTime* rapid_sync) {
  if (rtp_header_extension_map_.ActiveCount() == 0) return 0;
  const bool valid_layer = layer && layer->spatialId < kMaxSpatialLayers;
  uint8_t* p = data + kRtpOneByteHeaderLength;
  for (RtpExtensionType type = rtp_header_extension_map_.FirstDue(); type != kRtpExtensionNone;
       type = rtp_header_extension_map_.NextDue(type)) {
    uint8_t id;
    if (rtp_header_extension_map_.GetId(type, &id) != 0) continue;
    switch (type) {
      case kRtpExtensionTransmissionTimeOffset:
        *p++ = static_cast<uint8_t>((id << 4) | 2);
        ByteWriter::WriteU24(p, static_cast<uint32_t>(transmission_time_offset_) & 0xFFFFFF);
        p += 3;
        break;
      case kRtpExtensionAudioLevel:
        *p++ = static_cast<uint8_t>(id << 4);
        *p++ = 0x80;
        break;
      case kRtpExtensionAbsoluteSendTime:
        *p++ = static_cast<uint8_t>((id << 4) | 2);
        ByteWriter::WriteU24(p, absolute_send_time_ & 0xFFFFFF);
        p += 3;
        break;
      case kRtpExtensionVideoRotation:
        *p++ = static_cast<uint8_t>(id << 4);
        *p++ = RotationToByte(rotation_);
        break;
      case kRtpExtensionTransportSequenceNumber:
        *p++ = static_cast<uint8_t>((id << 4) | 1);
        ByteWriter::WriteU16(p, transport_sequence_number_);
        p += 2;
        break;
      case kRtpExtensionSFUShort:
      case kRtpExtensionSFU: {
        const bool short_form = type == kRtpExtensionSFUShort;
        *p++ = static_cast<uint8_t>((id << 4) | (short_form ? 2 : 6));
        const int counters = short_form ? 1 : kMaxTemporalLayers;
        if (valid_layer) {
          const uint8_t hi = static_cast<uint8_t>(layer->spatialId * 3 + layer->temporalId) & 0x0F;
          const uint8_t lo =
              static_cast<uint8_t>(layer->secondSpatialId * 3 + layer->secondTemporalId) & 0x0F;
          *p++ = static_cast<uint8_t>((hi << 4) | lo);
          for (int k = 0; k < counters; ++k) {
            ByteWriter::WriteU16(p, layer->layerCounters[k]);
            p += 2;
          }
        } else {
          std::memset(p, 0, 1 + 2 * counters);
          p += 1 + 2 * counters;
        }
        break;
      }
      case kRtpExtensionRapidSync:
        *p++ = static_cast<uint8_t>((id << 4) | 6);
        if (rapid_sync) {
          ByteWriter::WriteU24(p, rapid_sync->seconds & 0xFFFFFF);
          ByteWriter::WriteU32(p + 3, rapid_sync->fraction);
        } else {
          std::memset(p, 0, 7);
        }
        p += 7;
        break;
      default:
        break;
    }
  }
  size_t elements = static_cast<size_t>(p - (data + kRtpOneByteHeaderLength));
  if (elements == 0) return 0;
  while (elements % 4 != 0) {
    *p++ = 0;
    ++elements;
  }
  ByteWriter::WriteU16(data, kRtpOneByteHeaderExtensionId);
  ByteWriter::WriteU16(data + 2, static_cast<uint16_t>(elements / 4));
  return kRtpOneByteHeaderLength + elements;
}

int32_t RTPSender::BuildRtpHeaderInternal(uint8_t* buffer, int8_t payload_type, bool marker_bit,
                                          uint32_t timestamp, uint32_t ssrc,
                                          uint16_t sequence_number,
                                          const std::vector<uint32_t>& csrcs,
                                          const RtpLayerInfo* layer,
                                          const RapidSyncTime* rapid_sync) {
  const size_t csrc_count = std::min<size_t>(csrcs.size(), kRtpCsrcSize);
  buffer[0] = static_cast<uint8_t>(0x80 | csrc_count);
  buffer[1] = static_cast<uint8_t>(payload_type & 0x7F);
  if (marker_bit) buffer[1] |= 0x80;
  ByteWriter::WriteU16(buffer + 2, sequence_number);
  ByteWriter::WriteU32(buffer + 4, timestamp);
  ByteWriter::WriteU32(buffer + 8, ssrc);
  size_t length = kRtpHeaderSize;
  for (size_t i = 0; i < csrc_count; ++i) {
    ByteWriter::WriteU32(buffer + length, csrcs[i]);
    length += 4;
  }
  const size_t block = BuildExtensionBlock(buffer + length, layer, rapid_sync);
  if (block > 0) buffer[0] |= 0x10;
  return static_cast<int32_t>(length + block);
}

int32_t RTPSender::BuildHeader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                               uint32_t capture_timestamp, int64_t capture_time_ms,
                               bool timestamp_provided, bool /*inc_sequence_number*/,
                               RtpLayerInfo* layer, const RapidSyncTime* rapid_sync) {
  rtc::CritScope cs(&send_critsect_);
  timestamp_ = timestamp_provided ? start_timestamp_ + capture_timestamp : timestamp_ + 1;
  last_timestamp_time_ms_ = clock_->TimeInMilliseconds();
  const uint16_t sequence_number = sequence_number_++;
  if (layer) {
    if (!layered_) {
      layered_ = true;
      packet_history_.SetLayered();
    }
    CountLayer(layer);
  }
  capture_time_ms_ = capture_time_ms;
  last_packet_marker_bit_ = marker_bit;
  return BuildRtpHeaderInternal(data_buffer, payload_type, marker_bit, timestamp_, ssrc_,
                                sequence_number, csrcs_, layer, rapid_sync);
}

bool RTPSender::ParseWithMap(const uint8_t* packet, size_t length, ParsedRtpHeader* header) const {
  ClearRtpHeader(header);
  rtc::CritScope cs(&send_critsect_);
  return ParseRtpHeader(packet, length, header, &rtp_header_extension_map_);
}

// ---- in-place extension updates

int RTPSender::VerifyExtension(RtpExtensionType type, const uint8_t* rtp_packet,
                               size_t rtp_packet_length, const ParsedRtpHeader& rtp_header,
                               size_t extension_length_bytes) const {
  uint8_t id;
  if (rtp_header_extension_map_.GetId(type, &id) != 0) return -1;
  const int32_t before = rtp_header_extension_map_.LengthBeforeElement(type);
  if (before < 0) {
    LOG(LS_WARNING) << "Failed to find extension position for " << type
                    << " as it is not registered.";
    return -1;
  }
  const size_t block_start = kRtpHeaderSize + 4u * rtp_header.numCSRCs;
  const size_t position = block_start + static_cast<size_t>(before);
  if (position + extension_length_bytes > rtp_packet_length ||
      position + extension_length_bytes > static_cast<size_t>(rtp_header.headerLength)) {
    LOG(LS_WARNING) << "Failed to find extension position for " << type
                    << " as the length is invalid.";
    return -1;
  }
  if (block_start + 2 > rtp_packet_length || rtp_packet[block_start] != 0xBE ||
      rtp_packet[block_start + 1] != 0xDE) {
    LOG(LS_WARNING) << "Failed to find extension position for " << type
                    << "as hdr extension not found.";
    return -1;
  }
  const uint8_t expected = static_cast<uint8_t>((id << 4) + extension_length_bytes - 2);
  if (rtp_packet[position] != expected) return -1;
  return static_cast<int>(position);
}

void RTPSender::UpdateTransmissionTimeOffset(uint8_t* rtp_packet, size_t rtp_packet_length,
                                             const ParsedRtpHeader& rtp_header,
                                             int64_t time_diff_ms) const {
  rtc::CritScope cs(&send_critsect_);
  if (!rtp_header_extension_map_.IsRegistered(kRtpExtensionTransmissionTimeOffset)) return;
  int pos = VerifyExtension(kRtpExtensionTransmissionTimeOffset, rtp_packet, rtp_packet_length,
                            rtp_header, kTransmissionTimeOffsetLength);
  if (pos < 0) {
    LOG(LS_WARNING) << "Failed to update transmission time offset.";
    return;
  }
  ByteWriter::WriteU24(rtp_packet + pos + 1, static_cast<uint32_t>(time_diff_ms * 90) & 0xFFFFFF);
}

bool RTPSender::UpdateAudioLevel(uint8_t* rtp_packet, size_t rtp_packet_length,
                                 const ParsedRtpHeader& rtp_header, bool is_voiced,
                                 uint8_t dbov) const {
  rtc::CritScope cs(&send_critsect_);
  if (!rtp_header_extension_map_.IsRegistered(kRtpExtensionAudioLevel)) return false;
  int pos = VerifyExtension(kRtpExtensionAudioLevel, rtp_packet, rtp_packet_length, rtp_header,
                            kAudioLevelLength);
  if (pos < 0) {
    LOG(LS_WARNING) << "Failed to update audio level.";
    return false;
  }
  rtp_packet[pos + 1] = static_cast<uint8_t>((is_voiced ? 0x80 : 0x00) | (dbov & 0x7F));
  return true;
}

void RTPSender::UpdateAbsoluteSendTime(uint8_t* rtp_packet, size_t rtp_packet_length,
                                       const ParsedRtpHeader& rtp_header, int64_t now_ms) const {
  rtc::CritScope cs(&send_critsect_);
  if (!rtp_header_extension_map_.IsRegistered(kRtpExtensionAbsoluteSendTime)) return;
  int pos = VerifyExtension(kRtpExtensionAbsoluteSendTime, rtp_packet, rtp_packet_length,
                            rtp_header, kAbsoluteSendTimeLength);
  if (pos < 0) {
    LOG(LS_WARNING) << "Failed to update absolute send time";
    return;
  }
  ByteWriter::WriteU24(rtp_packet + pos + 1, AbsSendTimeOf(now_ms));
}

bool RTPSender::UpdateVideoRotation(uint8_t* rtp_packet, size_t rtp_packet_length,
                                    const ParsedRtpHeader& rtp_header,
                                    VideoRotation rotation) const {
  rtc::CritScope cs(&send_critsect_);
  if (!rtp_header_extension_map_.IsRegistered(kRtpExtensionVideoRotation)) return false;
  int pos = VerifyExtension(kRtpExtensionVideoRotation, rtp_packet, rtp_packet_length, rtp_header,
                            kVideoRotationLength);
  if (pos < 0) {
    LOG(LS_WARNING) << "Failed to update CVO.";
    return false;
  }
  rtp_packet[pos + 1] = RotationToByte(rotation);
  return true;
}

bool RTPSender::UpdateTransportSequenceNumber(uint8_t* rtp_packet, size_t rtp_packet_length,
                                              const ParsedRtpHeader& rtp_header,
                                              uint16_t number) const {
  uint8_t id;
  if (rtp_header_extension_map_.GetId(kRtpExtensionTransportSequenceNumber, &id) != 0) {
    return false;
  }
  int pos = VerifyExtension(kRtpExtensionTransportSequenceNumber, rtp_packet, rtp_packet_length,
                            rtp_header, kTransportSequenceNumberLength);
  if (pos < 0) {
    LOG(LS_WARNING) << "Failed to update transport sequence number";
    return false;
  }
  rtp_packet[pos] = static_cast<uint8_t>((id << 4) | 1);
  ByteWriter::WriteU16(rtp_packet + pos + 1, number);
  return true;
}

int RTPSender::AssignTransportSequenceNumber(uint8_t* packet, size_t length,
                                             const ParsedRtpHeader& header) {
  uint16_t number = 0;
  {
    rtc::CritScope cs(&send_critsect_);
    if (!rtp_header_extension_map_.IsRegistered(kRtpExtensionTransportSequenceNumber) ||
        !transport_sequence_number_allocator_) {
      return -1;
    }
    // A number is taken only when the element can take it.
    if (VerifyExtension(kRtpExtensionTransportSequenceNumber, packet, length, header,
                        kTransportSequenceNumberLength) >= 0) {
      number = transport_sequence_number_allocator_->AllocateSequenceNumber();
    }
    UpdateTransportSequenceNumber(packet, length, header, number);
  }
  if (transport_feedback_observer_) transport_feedback_observer_->AddPacket(number, length, 1);
  return number;
}

bool RTPSender::IsRtpHeaderExtensionRegistered(RtpExtensionType type) {
  rtc::CritScope cs(&send_critsect_);
  return rtp_header_extension_map_.IsRegistered(type);
}

VideoRotationMode RTPSender::ActivateVideoRotation() {
  rtc::CritScope cs(&send_critsect_);
  if (video_rotation_mode_ == kVideoRotationInactive &&
      rtp_header_extension_map_.SetActive(kRtpExtensionVideoRotation, true)) {
    video_rotation_mode_ = kVideoRotationActive;
  }
  return video_rotation_mode_;
}

int32_t RTPSender::RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) {
  rtc::CritScope cs(&send_critsect_);
  if (type == kRtpExtensionVideoRotation) {
    video_rotation_mode_ = kVideoRotationInactive;
    return rtp_header_extension_map_.RegisterInactive(type, id);
  }
  return rtp_header_extension_map_.Register(type, id);
}

int32_t RTPSender::RegisterRtpHeaderExtensionWithInterval(RtpExtensionType type, uint8_t id,
                                                          int64_t interval_ms) {
  rtc::CritScope cs(&send_critsect_);
  return rtp_header_extension_map_.RegisterWithInterval(type, id, interval_ms);
}

// ---- sending

bool RTPSender::SendPacketToNetwork(const uint8_t* packet, size_t length,
                                    const PacketOptions& options) {
  bool sent = transport_ && transport_->SendRtp(packet, length, options);
  if (!sent) LOG_LIMITED(LS_WARNING, "Transport failed to send packet");
  return sent;
}

int32_t RTPSender::SendToNetwork(uint8_t* buffer, size_t payload_length, size_t rtp_header_length,
                                 int64_t capture_time_ms, StorageType storage,
                                 RtpPacketSender::Priority priority) {
  const size_t length = payload_length + rtp_header_length;
  ParsedRtpHeader header;
  if (!ParseWithMap(buffer, length, &header)) {
    LOG(LS_ERROR) << "Failed to parse built RTP packet of " << length << " bytes";
    return -1;
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (capture_time_ms > 0) {
    UpdateTransmissionTimeOffset(buffer, length, header, now_ms - capture_time_ms);
  }
  UpdateAbsoluteSendTime(buffer, length, header, now_ms);

  int32_t stored;
  if (header.hasLayerInfo) {
    StoredLayerInfo layer;
    layer.spatialId = header.spatialId;
    std::copy(header.layerCounters, header.layerCounters + kMaxTemporalLayers, layer.layerCounters);
    stored = packet_history_.PutLayeredRTPPacket(buffer, length, capture_time_ms, storage, layer);
  } else {
    stored = packet_history_.PutRTPPacket(buffer, length, capture_time_ms, storage);
  }
  if (stored != 0) return -1;

  if (paced_sender_) {
    paced_sender_->InsertPacket(priority, header.ssrc, header.sequenceNumber,
                                capture_time_ms + clock_delta_ms_, payload_length, false,
                                audio_configured_);
    return 0;
  }
  if (capture_time_ms > 0) UpdateDelayStatistics(capture_time_ms, now_ms);
  PacketOptions options;
  options.packet_id = AssignTransportSequenceNumber(buffer, length, header);
  const bool sent = SendPacketToNetwork(buffer, length, options);
  packet_history_.SetSent(header.sequenceNumber);
  {
    rtc::CritScope cs(&send_critsect_);
    last_media_seq_out_ = header.sequenceNumber;
    if (sent) media_has_been_sent_ = true;
  }
  if (!sent) return -1;
  UpdateRtpStats(buffer, length, header, false);
  return 0;
}

bool RTPSender::TimeToSendPacket(uint16_t sequence_number, int64_t capture_time_ms,
                                 bool retransmission) {
  (void)capture_time_ms;
  size_t length = kIpPacketSize;
  uint8_t buffer[kIpPacketSize];
  int64_t stored_time_ms;
  if (!packet_history_.GetPacketAndSetSendTime(sequence_number, 0, retransmission, buffer, &length,
                                               &stored_time_ms)) {
    LOG_LIMITED_BY(NotFoundLog(), clock_->TimeInMilliseconds(), LS_WARNING,
                   "Packet not found : sequence_number=" << sequence_number);
    return true;
  }
  if (!retransmission && stored_time_ms > 0) {
    UpdateDelayStatistics(stored_time_ms, clock_->TimeInMilliseconds());
  }
  return PrepareAndSendPacket(buffer, length, stored_time_ms, retransmission);
}

bool RTPSender::PrepareAndSendPacket(uint8_t* buffer, size_t length, int64_t capture_time_ms,
                                     bool is_retransmit) {
  ParsedRtpHeader header;
  if (!ParseWithMap(buffer, length, &header)) return false;
  const uint16_t media_seq = header.sequenceNumber;
  if (is_retransmit && header.hasLayerInfo) {
    const size_t pos = kRtpHeaderSize + 4u * header.numCSRCs + kRtpOneByteHeaderLength +
                       header.layerExtensionOffset;
    if (pos < length) buffer[pos] = static_cast<uint8_t>((buffer[pos] & 0xF0) | kLayerRetransmittedMark);
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  UpdateTransmissionTimeOffset(buffer, length, header, now_ms - capture_time_ms);
  UpdateAbsoluteSendTime(buffer, length, header, now_ms);
  PacketOptions options;
  options.is_retransmit = is_retransmit;
  options.packet_id = AssignTransportSequenceNumber(buffer, length, header);
  const bool sent = SendPacketToNetwork(buffer, length, options);
  {
    rtc::CritScope cs(&send_critsect_);
    if (!is_retransmit) last_media_seq_out_ = media_seq;
    if (sent) media_has_been_sent_ = true;
  }
  UpdateRtpStats(buffer, length, header, is_retransmit);
  return sent;
}

// ---- retransmission (NACK)

bool RTPSender::IsNackBudgetOpen(uint32_t now, uint32_t target, uint64_t* room_bytes) {
  *room_bytes = UINT64_MAX;
  if (target == 0) return true;
  rtc::CritScope cs(&send_critsect_);
  uint64_t bytes = 0;
  int n = 0;
  for (; n < kNackByteCountSize; ++n) {
    if (now - nack_byte_count_times_[n] > kNackWindowMs) break;
    bytes += nack_byte_count_[n];
  }
  uint32_t window = kNackWindowMs;
  if (n == kNackByteCountSize) {
    const uint32_t oldest = nack_byte_count_times_[kNackByteCountSize - 1];
    const uint32_t span = now - oldest;
    window = span <= kNackWindowMs ? span : kNackWindowMs;
  }
  const uint64_t budget_bits = static_cast<uint64_t>(target / 1000) * window;
  if (bytes * 8 >= budget_bits) return false;
  *room_bytes = (budget_bits - bytes * 8) / 8;
  return true;
}

void RTPSender::UpdateNackHistory(uint32_t now, size_t bytes) {
  rtc::CritScope cs(&send_critsect_);
  for (int i = kNackByteCountSize - 1; i > 0; --i) {
    nack_byte_count_[i] = nack_byte_count_[i - 1];
    nack_byte_count_times_[i] = nack_byte_count_times_[i - 1];
  }
  nack_byte_count_[0] = static_cast<uint32_t>(bytes);
  nack_byte_count_times_[0] = now;
}

bool RTPSender::ResendOne(uint8_t* buffer, size_t length, int64_t stored_time_ms,
                          RtpPacketSender::Priority priority) {
  if (paced_sender_) {
    ParsedRtpHeader header;
    if (!ParseWithMap(buffer, length, &header)) return false;
    paced_sender_->InsertPacket(
        priority, header.ssrc, header.sequenceNumber, stored_time_ms + clock_delta_ms_,
        length - static_cast<size_t>(header.headerLength), true, audio_configured_);
    return true;
  }
  return PrepareAndSendPacket(buffer, length, stored_time_ms, true);
}

template <typename Request, typename Fetch, typename Describe>
void RTPSender::ResendRequested(const std::vector<Request>& requests, int64_t avg_rtt,
                                RtpPacketSender::Priority priority, Fetch fetch, Describe describe) {
  const uint32_t now = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  const uint32_t target = GetTargetBitrate();
  uint64_t room_bytes = 0;
  if (!IsNackBudgetOpen(now, target, &room_bytes)) {
    LOG_LIMITED_BY(BudgetLog(), clock_->TimeInMilliseconds(), LS_INFO,
                   "NACK bitrate reached. Skip sending NACK response. Target " << target);
    return;
  }
  // Each look-up is indexed; a packet goes at most once per request (a second name of it finds it
  // retransmitted 0 ms ago).
  size_t bytes_re_sent = 0;
  for (const Request& request : requests) {
    uint8_t buffer[kIpPacketSize];
    size_t length = kIpPacketSize;
    int64_t stored_time_ms;
    if (!fetch(request, buffer, &length, &stored_time_ms)) continue;
    if (!ResendOne(buffer, length, stored_time_ms, priority)) {
      LOG_LIMITED_BY(ResendFailureLog(), clock_->TimeInMilliseconds(), LS_WARNING,
                     "Failed resending RTP packet " << describe(request) << ", Discard rest of packets");
      break;
    }
    bytes_re_sent += length;
    // Without a round trip nothing below bounds one request: the budget's room does, so that a
    // long request cannot spend more than the window allows.
    if (avg_rtt == 0 && bytes_re_sent >= room_bytes) break;
    if (target != 0 && avg_rtt != 0 &&
        bytes_re_sent > ((static_cast<uint64_t>(target / 1000) * avg_rtt) >> 3)) {
      break;
    }
  }
  if (bytes_re_sent > 0) {
    nack_bitrate_.Update(bytes_re_sent);
    UpdateNackHistory(now, bytes_re_sent);
  }
}

void RTPSender::OnReceivedNACK(const std::vector<uint16_t>& nack_sequence_numbers,
                               int64_t avg_rtt) {
  ResendRequested(
      nack_sequence_numbers, avg_rtt, RtpPacketSender::kNormalPriority,
      [&](uint16_t seq, uint8_t* buffer, size_t* length, int64_t* stored_time_ms) {
        return packet_history_.GetPacketAndSetSendTime(seq, 5 + avg_rtt, true, buffer, length, stored_time_ms);
      },
      [](uint16_t seq) { return seq; });
}

void RTPSender::OnReceivedLayerNACK(const std::vector<LayerNackPair>& layer_nacks,
                                    int64_t avg_rtt) {
  ResendRequested(
      layer_nacks, avg_rtt,
      audio_configured_ ? RtpPacketSender::kHighPriority : RtpPacketSender::kNormalPriority,
      [&](const LayerNackPair& nack, uint8_t* buffer, size_t* length, int64_t* stored_time_ms) {
        return packet_history_.GetLayerPacketAndSetSendTime(nack.first, nack.second, 5 + avg_rtt, true, buffer,
                                                            length, stored_time_ms);
      },
      [](const LayerNackPair& nack) {
        return std::to_string(static_cast<int>(nack.first)) + "_" + std::to_string(nack.second);
      });
}

void RTPSender::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  packet_history_.SetStorePacketsStatus(enable, number_to_store);
}

bool RTPSender::StorePackets() const { return packet_history_.StorePackets(); }

bool RTPSender::Layered() const {
  rtc::CritScope cs(&send_critsect_);
  return layered_;
}

// ---- padding

size_t RTPSender::TimeToSendPadding(size_t bytes) {
  if (audio_configured_ || bytes == 0) return 0;
  {
    rtc::CritScope cs(&send_critsect_);
    if (!sending_media_) return 0;
  }
  return SendPadData(bytes);
}

size_t RTPSender::SendPadData(size_t bytes) {
  const size_t padding_bytes_in_packet = std::min(MaxDataPayloadLength(), kMaxPaddingLength);
  if (padding_bytes_in_packet == 0) return 0;
  size_t total_sent = 0;
  int64_t bytes_left = static_cast<int64_t>(bytes);
  while (bytes_left > 0) {
    uint8_t packet[kIpPacketSize];
    uint32_t ssrc;
    uint16_t sequence_number;
    int payload_type;
    int64_t capture_time_ms;
    uint32_t timestamp;
    int32_t header_length;
    {
      rtc::CritScope cs(&send_critsect_);
      timestamp = timestamp_;
      capture_time_ms = capture_time_ms_;
      // After a whole frame only, and not ahead of a media packet numbered but not yet sent
      // (the pacer found its queue empty before the encoder thread queued it).
      if (!last_packet_marker_bit_ || static_cast<uint16_t>(sequence_number_ - 1) != last_media_seq_out_) break;
      ssrc = ssrc_;
      sequence_number = sequence_number_++;
      last_media_seq_out_ = sequence_number;
      payload_type = payload_type_;
      header_length = BuildRtpHeaderInternal(packet, static_cast<int8_t>(payload_type), false,
                                             timestamp, ssrc, sequence_number, {}, nullptr,
                                             nullptr);
    }
    if (header_length < 0 ||
        static_cast<size_t>(header_length) + padding_bytes_in_packet > sizeof(packet)) {
      break;
    }
    packet[0] |= 0x20;
    uint8_t* padding = packet + header_length;
    for (size_t i = 0; i < padding_bytes_in_packet; i += 4) {
      uint32_t r = static_cast<uint32_t>(random_());
      for (size_t k = 0; k < 4 && i + k < padding_bytes_in_packet; ++k) {
        padding[i + k] = static_cast<uint8_t>(r >> (8 * k));
      }
    }
    // The last octet counts the padding, itself included; there is no payload.
    padding[padding_bytes_in_packet - 1] = static_cast<uint8_t>(padding_bytes_in_packet);
    const size_t length = static_cast<size_t>(header_length) + padding_bytes_in_packet;

    ParsedRtpHeader header;
    ParseWithMap(packet, length, &header);
    header.headerLength = header_length;
    const int64_t now_ms = clock_->TimeInMilliseconds();
    if (capture_time_ms > 0) {
      UpdateTransmissionTimeOffset(packet, length, header, now_ms - capture_time_ms);
    }
    UpdateAbsoluteSendTime(packet, length, header, now_ms);
    PacketOptions options;
    options.packet_id = AssignTransportSequenceNumber(packet, length, header);
    if (!SendPacketToNetwork(packet, length, options)) break;
    total_sent += padding_bytes_in_packet;
    bytes_left -= static_cast<int64_t>(padding_bytes_in_packet);
    header.paddingLength = static_cast<int32_t>(padding_bytes_in_packet);
    UpdateRtpStats(packet, length, header, false);
  }
  return total_sent;
}

// ---- identity and state

void RTPSender::SetSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&send_critsect_);
  if (ssrc_ == ssrc && ssrc_forced_) return;
  ssrc_forced_ = true;
  SSRCDatabase::GetSSRCDatabase()->ReturnSSRC(ssrc_);
  SSRCDatabase::GetSSRCDatabase()->RegisterSSRC(ssrc);
  ssrc_ = ssrc;
  bitrates_.set_ssrc(ssrc_);
  if (!sequence_number_forced_) sequence_number_ = RandomSequenceNumber(random_);
}

void RTPSender::SetRemoteSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&send_critsect_);
  remote_ssrc_ = ssrc;
}

void RTPSender::SetSendingStatus(bool sending) {
  if (sending) {
    const uint32_t frequency = audio_configured_ ? 8000 : kVideoPayloadTypeFrequency;
    const uint32_t rtp_time =
        static_cast<uint32_t>(clock_->TimeInMilliseconds() * (frequency / 1000));
    SetStartTimestamp(rtp_time, false);
    return;
  }
  rtc::CritScope cs(&send_critsect_);
  if (!ssrc_forced_) {
    SSRCDatabase::GetSSRCDatabase()->ReturnSSRC(ssrc_);
    ssrc_ = SSRCDatabase::GetSSRCDatabase()->CreateSSRC();
    bitrates_.set_ssrc(ssrc_);
  }
  if (!sequence_number_forced_ && !ssrc_forced_) sequence_number_ = RandomSequenceNumber(random_);
}

void RTPSender::SetSendingMediaStatus(bool enabled) {
  rtc::CritScope cs(&send_critsect_);
  sending_media_ = enabled;
}

bool RTPSender::SendingMedia() const {
  rtc::CritScope cs(&send_critsect_);
  return sending_media_;
}

void RTPSender::SetSequenceNumber(uint16_t seq) {
  rtc::CritScope cs(&send_critsect_);
  sequence_number_forced_ = true;
  sequence_number_ = seq;
}

void RTPSender::SetStartTimestamp(uint32_t timestamp, bool force) {
  rtc::CritScope cs(&send_critsect_);
  if (force) {
    start_timestamp_forced_ = true;
    start_timestamp_ = timestamp;
  } else if (!start_timestamp_forced_) {
    start_timestamp_ = timestamp;
  }
}

uint32_t RTPSender::StartTimestamp() const {
  rtc::CritScope cs(&send_critsect_);
  return start_timestamp_;
}

void RTPSender::SetRtpState(const RtpState& rtp_state) {
  rtc::CritScope cs(&send_critsect_);
  sequence_number_ = rtp_state.sequence_number;
  sequence_number_forced_ = true;
  start_timestamp_ = rtp_state.start_timestamp;
  start_timestamp_forced_ = true;
  timestamp_ = rtp_state.timestamp;
  capture_time_ms_ = rtp_state.capture_time_ms;
  last_timestamp_time_ms_ = rtp_state.last_timestamp_time_ms;
  media_has_been_sent_ = rtp_state.media_has_been_sent;
}

RtpState RTPSender::GetRtpState() const {
  rtc::CritScope cs(&send_critsect_);
  RtpState state;
  state.sequence_number = sequence_number_;
  state.start_timestamp = start_timestamp_;
  state.timestamp = timestamp_;
  state.capture_time_ms = capture_time_ms_;
  state.last_timestamp_time_ms = last_timestamp_time_ms_;
  state.media_has_been_sent = media_has_been_sent_;
  return state;
}

void RTPSender::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  rtc::CritScope cs(&send_critsect_);
  csrcs_.assign(csrcs.begin(), csrcs.begin() + std::min<size_t>(csrcs.size(), kRtpCsrcSize));
}

// ---- statistics

bool RTPSender::IsFecPacket(const uint8_t* buffer, const ParsedRtpHeader& header) const {
  if (audio_configured_) return false;
  bool fec_enabled;
  uint8_t pt_red;
  uint8_t pt_fec;
  video_->GenericFECStatus(&fec_enabled, &pt_red, &pt_fec);
  return fec_enabled && header.payloadType == pt_red &&
         buffer[header.headerLength] == pt_fec;
}

void RTPSender::UpdateRtpStats(const uint8_t* buffer, size_t packet_length,
                               const ParsedRtpHeader& header, bool is_retransmit) {
  rtc::CritScope cs(&statistics_crit_);
  StreamDataCounters* counters = &rtp_stats_;
  total_bitrate_sent_.Update(packet_length);
  if (counters->first_packet_time_ms == -1) {
    counters->first_packet_time_ms = clock_->TimeInMilliseconds();
  }
  RtpPacketCounter packet;
  packet.header_bytes = static_cast<size_t>(header.headerLength);
  packet.padding_bytes = static_cast<size_t>(header.paddingLength);
  packet.payload_bytes = packet_length - packet.header_bytes - packet.padding_bytes;
  packet.packets = 1;
  if (static_cast<size_t>(header.headerLength) < packet_length && IsFecPacket(buffer, header)) {
    counters->fec.Add(packet);
  }
  if (is_retransmit) counters->retransmitted.Add(packet);
  counters->transmitted.Add(packet);
}

void RTPSender::UpdateDelayStatistics(int64_t capture_time_ms, int64_t now_ms) {
  if (!send_side_delay_observer_) return;
  uint32_t ssrc;
  {
    rtc::CritScope cs(&send_critsect_);
    ssrc = ssrc_;
  }
  int avg_delay_ms = 0;
  int max_delay_ms = 0;
  {
    rtc::CritScope cs(&statistics_crit_);
    send_delays_[now_ms] = static_cast<int>(now_ms - capture_time_ms);
    send_delays_.erase(send_delays_.begin(),
                       send_delays_.lower_bound(now_ms - kSendSideDelayWindowMs));
    int64_t sum = 0;
    int count = 0;
    for (auto it = send_delays_.upper_bound(now_ms - kSendSideDelayWindowMs);
         it != send_delays_.end(); ++it) {
      max_delay_ms = std::max(max_delay_ms, it->second);
      sum += it->second;
      ++count;
    }
    if (count == 0) return;
    avg_delay_ms = static_cast<int>((sum + count / 2) / count);
  }
  send_side_delay_observer_->SendSideDelayUpdated(avg_delay_ms, max_delay_ms, ssrc);
}

void RTPSender::GetDataCounters(StreamDataCounters* rtp_stats) const {
  rtc::CritScope cs(&statistics_crit_);
  *rtp_stats = rtp_stats_;
}

void RTPSender::ProcessBitrate() {
  total_bitrate_sent_.Process();
  nack_bitrate_.Process();
  if (video_) video_->ProcessBitrate();
}

int64_t RTPSender::NextBitrateProcessTimeMs() const {
  int64_t next = std::min(total_bitrate_sent_.NextProcessTimeMs(), nack_bitrate_.NextProcessTimeMs());
  if (video_) next = std::min(next, video_->NextBitrateProcessTimeMs());
  return next;
}

void RTPSender::BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                            uint32_t* nack_rate) const {
  *total_rate = total_bitrate_sent_.BitrateLast();
  *video_rate = video_ ? video_->VideoBitrateSent() : 0;
  *fec_rate = 0;
  *nack_rate = nack_bitrate_.BitrateLast();
}

// ---- forwards

int32_t RTPSender::SetAudioPacketSize(uint16_t packet_size_samples) {
  return audio_ ? audio_->SetAudioPacketSize(packet_size_samples) : -1;
}

int32_t RTPSender::SetAudioLevel(uint8_t level_dbov) {
  return audio_ ? audio_->SetAudioLevel(level_dbov) : -1;
}

int32_t RTPSender::SetRED(int8_t payload_type) {
  return audio_ ? audio_->SetRED(payload_type) : -1;
}

int32_t RTPSender::RED(int8_t* payload_type) const {
  return audio_ ? audio_->RED(payload_type) : -1;
}

void RTPSender::SetGenericFECStatus(bool enable, uint8_t payload_type_red,
                                    uint8_t payload_type_fec) {
  if (video_) video_->SetGenericFECStatus(enable, payload_type_red, payload_type_fec);
}

int32_t RTPSender::SetFecParameters(const FecProtectionParams* delta_params,
                                    const FecProtectionParams* key_params) {
  if (!video_ || !delta_params || !key_params) return -1;
  video_->SetFecParameters(*delta_params, *key_params);
  return 0;
}

void RTPSender::FecParameters(FecProtectionParams* delta_params, FecProtectionParams* key_params) const {
  if (video_) {
    video_->FecParameters(delta_params, key_params);
    return;
  }
  if (delta_params) *delta_params = FecProtectionParams();
  if (key_params) *key_params = FecProtectionParams();
}

void RTPSender::GenericFECStatus(bool* enable, uint8_t* payload_type_red,
                                 uint8_t* payload_type_fec) const {
  if (video_) {
    video_->GenericFECStatus(enable, payload_type_red, payload_type_fec);
  } else {
    *enable = false;
    *payload_type_red = 0;
    *payload_type_fec = 0;
  }
}

int RTPSender::SelectiveRetransmissions() const {
  return video_ ? video_->SelectiveRetransmissions() : -1;
}

int RTPSender::SetSelectiveRetransmissions(uint8_t settings) {
  return video_ ? video_->SetSelectiveRetransmissions(settings) : -1;
}

RtpVideoCodecTypes RTPSender::VideoCodecType() const {
  return video_ ? video_->VideoCodecType() : kRtpVideoNone;
}

}  // namespace webrtc
