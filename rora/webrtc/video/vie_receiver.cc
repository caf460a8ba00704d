#include "rora/webrtc/video/vie_receiver.h"

#include <cstring>
#include <sstream>

#include "platform/media/video_codec.h"
#include "platform/rtc/logging.h"
#include "rora/common/limited_log.h"

namespace webrtc {

bool RemoteNtpTimeEstimator::UpdateRtcpTimestamp(int64_t rtt, uint32_t ntp_secs, uint32_t ntp_frac,
                                                 uint32_t rtcp_timestamp) {
  bool new_sr = false;
  if (!UpdateRtcpList(ntp_secs, ntp_frac, rtcp_timestamp, &rtcp_list_, &new_sr)) return false;
  if (new_sr) rtt_ms_ = rtt;
  return true;
}

int64_t RemoteNtpTimeEstimator::Estimate(uint32_t rtp_timestamp) const {
  int64_t sender_ms = 0;
  if (!RtpToNtpMs(rtp_timestamp, rtcp_list_, &sender_ms)) return -1;
  return sender_ms;
}

ViEReceiver::ViEReceiver(VideoPacketSink* owner, ReceiveEstimatorSource* estimators, RtpFeedback* rtp_feedback,
                         CallType call_type, RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback)
    : owner_(owner),
      clock_(Clock::GetRealTimeClock()),
      rtp_header_parser_(RtpHeaderParser::Create()),
      payload_registry_(RTPPayloadStrategy::CreateStrategy(false)),
      rtp_receiver_(RtpReceiver::CreateVideoReceiver(clock_, this, rtp_feedback, &payload_registry_, sync_callback)),
      receive_statistics_(ReceiveStatistics::Create(clock_)),
      estimators_(estimators),
      call_type_(call_type) {
  RTC_LOG(LS_INFO) << "Create ViEReceiver: _callType=" << static_cast<int>(call_type);
}

ViEReceiver::~ViEReceiver() = default;

bool ViEReceiver::SetReceiveCodec(const VideoCodec& video_codec) {
  int8_t old_pltype = -1;
  if (payload_registry_.ReceivePayloadType(video_codec.plName, kVideoPayloadTypeFrequency, 0,
                                           video_codec.maxBitrate, &old_pltype) != -1 &&
      old_pltype != static_cast<int8_t>(video_codec.plType)) {
    rtp_receiver_->DeRegisterReceivePayload(old_pltype);
  }
  return rtp_receiver_->RegisterReceivePayload(video_codec.plName, static_cast<int8_t>(video_codec.plType),
                                               kVideoPayloadTypeFrequency, 0, video_codec.maxBitrate) == 0;
}

void ViEReceiver::SetNackStatus(bool enable, int max_nack_reordering_threshold) {
  receive_statistics_->SetMaxReorderingThreshold(enable ? max_nack_reordering_threshold
                                                        : kDefaultMaxReorderingThreshold);
}

void ViEReceiver::setPacketizationMode(int mode) { packetization_mode_ = mode; }

void ViEReceiver::SetRtpRtcpModule(RtpRtcp* module) { rtp_rtcp_ = module; }

bool ViEReceiver::SetReceiveExtension(bool enable, RtpExtensionType type, int id) {
  if (enable) return rtp_header_parser_->RegisterRtpHeaderExtension(type, static_cast<uint8_t>(id));
  return rtp_header_parser_->DeregisterRtpHeaderExtension(type);
}

bool ViEReceiver::SetReceiveAbsoluteSendTimeStatus(bool enable, int id) {
  if (enable) {
    if (!SetReceiveExtension(true, kRtpExtensionAbsoluteSendTime, id)) return false;
    receiving_ast_enabled_ = true;
    return true;
  }
  receiving_ast_enabled_ = false;
  return SetReceiveExtension(false, kRtpExtensionAbsoluteSendTime, id);
}

bool ViEReceiver::SetReceiveTransportSequenceNumber(bool enable, int id) {
  if (enable) {
    if (!SetReceiveExtension(true, kRtpExtensionTransportSequenceNumber, id)) return false;
    receiving_tsn_enabled_ = true;
    return true;
  }
  receiving_tsn_enabled_ = false;
  return SetReceiveExtension(false, kRtpExtensionTransportSequenceNumber, id);
}

bool ViEReceiver::SetReceiveRapidSyncStatus(bool enable, int id) {
  return SetReceiveExtension(enable, kRtpExtensionRapidSync, id);
}

void ViEReceiver::StartReceive() {
  rtc::CritScope cs(&receive_cs_);
  receiving_ = true;
}

void ViEReceiver::setCallback(ViEReceiverCb* callback) { packet_callback_ = callback; }

void ViEReceiver::ResetRtpReceiver() { rtp_receiver_->ResetLastReceivedTimeMs(); }

int ViEReceiver::ReceivedRTPPacket(const uint8_t* packet, size_t length, const ArrivalInfo& arrival,
                                   const RTPHeader& header) {
  return InsertRTPPacket(packet, length, arrival, header);
}

void ViEReceiver::ChooseEstimator(const RTPHeader& header) {
  if (remote_bitrate_estimator_ || !estimators_) return;
  switch (estimators_->mode()) {
    case ReceiveEstimatorSource::kModeOrgREMB:
      RTC_LOG(LS_INFO) << "Create REMB rbe because use kModeOrgREMB";
      remote_bitrate_estimator_ = estimators_->estimator(false);
      break;
    case ReceiveEstimatorSource::kModeNewSSCC:
      RTC_LOG(LS_INFO) << "Create SSCC rbe because use kModeNewSSCC";
      remote_bitrate_estimator_ = estimators_->estimator(true);
      break;
    case ReceiveEstimatorSource::kModeHybrid:
      RTC_LOG(LS_INFO) << "Choose rbe by the first packet, kModeHybrid!";
      if (!header.hasTransportSequenceNumber) {
        RTC_LOG(LS_INFO) << "Create REMB rbe because no transport seq found!";
        remote_bitrate_estimator_ = estimators_->estimator(false);
      } else if (header.hasAbsoluteSendTime && header.absoluteSendTime != 0) {
        RTC_LOG(LS_INFO) << "Create REMB rbe because abs-sendtime found!";
        remote_bitrate_estimator_ = estimators_->estimator(false);
      } else if (header.hasAbsoluteSendTime) {
        RTC_LOG(LS_INFO) << "Create SSCC rbe because abs-sendtime is zero !!!";
        remote_bitrate_estimator_ = estimators_->estimator(true);
      } else {
        remote_bitrate_estimator_ = estimators_->estimator(true);
      }
      break;
    default:
      remote_bitrate_estimator_ = estimators_->estimator(true);
      break;
  }
  if (!remote_bitrate_estimator_) remote_bitrate_estimator_ = estimators_->estimator(true);
}

int ViEReceiver::InsertRTPPacket(const uint8_t* packet, size_t length, const ArrivalInfo& arrival,
                                 const RTPHeader& parsed) {
  {
    rtc::CritScope cs(&receive_cs_);
    if (!receiving_) return -1;
  }
  RTPHeader header = parsed;
  header.relayPacketization = packetization_mode_ == kRelayPacketizationMode;
  header.firstPacketOfFrame = false;
  if (header.headerLength < 0 || static_cast<size_t>(header.headerLength) > length) return -1;
  const size_t payload_length = length - static_cast<size_t>(header.headerLength);
  const int64_t now = clock_->TimeInMilliseconds();
  const int64_t arrival_ms = arrival.timestamp_us != -1 ? (arrival.timestamp_us + 500) / 1000 : now;
  {
    rtc::CritScope cs(&receive_cs_);
    if (last_packet_log_ms_ < 0 || now - last_packet_log_ms_ > kPacketLogIntervalMs) {
      std::ostringstream line;
      line << "Packet received on SSRC: " << header.ssrc << " with payload type: " << static_cast<int>(header.payloadType)
           << ", timestamp: " << header.timestamp << ", sequence number: " << header.sequenceNumber
           << ", arrival time: " << arrival_ms;
      if (header.hasTransmissionTimeOffset) line << ", toffset: " << header.transmissionTimeOffset;
      if (header.hasAbsoluteSendTime) line << ", abs send time: " << header.absoluteSendTime;
      RTC_LOG(LS_INFO) << line.str();
      last_packet_log_ms_ = now;
    }
  }
  ChooseEstimator(header);
  if (remote_bitrate_estimator_) remote_bitrate_estimator_->IncomingPacket(arrival_ms, payload_length, header, true);
  header.payloadTypeFrequency = kVideoPayloadTypeFrequency;
  header.firstPacketOfFrame = arrival.first_packet_of_frame;
  const bool in_order = IsPacketInOrder(header);
  payload_registry_.SetIncomingPayloadType(header);
  const bool ok = ReceivePacket(packet, length, header, in_order);
  const bool retransmitted = IsPacketRetransmitted(header, in_order);
  receive_statistics_->IncomingPacket(header, length, retransmitted);
  return ok ? 0 : -1;
}

bool ViEReceiver::ReceivePacket(const uint8_t* packet, size_t length, const RTPHeader& header, bool in_order) {
  if (payload_registry_.IsRed(header)) return ParseAndHandleEncapsulatingHeader(packet, length, header);
  if (packet_callback_) packet_callback_->onIncomingRtpPacket(packet, length, header);
  PayloadUnion specifics;
  if (!payload_registry_.PayloadTypeToPayload(static_cast<int8_t>(header.payloadType), &specifics)) return false;
  const size_t header_length = static_cast<size_t>(header.headerLength);
  return rtp_receiver_->IncomingRtpPacket(header, packet + header_length, length - header_length, specifics, in_order,
                                          packetization_mode_);
}

bool ViEReceiver::ParseAndHandleEncapsulatingHeader(const uint8_t* packet, size_t length, const RTPHeader& header) {
  const size_t header_length = static_cast<size_t>(header.headerLength);
  if (length <= header_length) return false;
  const uint8_t block_type = packet[header_length] & 0x7f;
  if (block_type == static_cast<uint8_t>(payload_registry_.ulpfec_payload_type())) {
    receive_statistics_->FecPacketReceived(header, length);
    // Recovery from the protection data is not done here; the media packets arrive anyway
    // or are asked for again.
    return true;
  }
  // A single primary block: the media packet is the RTP header with the block's payload type.
  if (packet[header_length] & 0x80) return false;  // redundant blocks are not carried
  const size_t media_length = length - 1;
  uint8_t media[kIpPacketSize];
  if (media_length > sizeof(media)) return false;
  std::memcpy(media, packet, header_length);
  media[1] = static_cast<uint8_t>((media[1] & 0x80) | block_type);
  std::memcpy(media + header_length, packet + header_length + 1, length - header_length - 1);
  return OnRecoveredPacket(media, media_length);
}

bool ViEReceiver::OnRecoveredPacket(const uint8_t* packet, size_t packet_length) {
  RTPHeader header;
  if (!rtp_header_parser_->Parse(packet, packet_length, &header, IsGroupCall(call_type_))) return false;
  header.payloadTypeFrequency = kVideoPayloadTypeFrequency;
  const bool in_order = IsPacketInOrder(header);
  return ReceivePacket(packet, packet_length, header, in_order);
}

int32_t ViEReceiver::OnReceivedPayloadData(const uint8_t* payload_data, size_t payload_size,
                                           const WebRtcRTPHeader* rtp_header) {
  if (rtp_header->header.paddingLength > 0 && (!deliver_padded_payloads_ || payload_size == 0)) {
    // A padding-only packet reaches the coding engine empty: its sequence number is no loss,
    // and the frame after it still follows on from the last one.
    if (payload_size == 0 && owner_) owner_->incomingPacket(nullptr, 0, *rtp_header);
    return 1;
  }
  WebRtcRTPHeader header = *rtp_header;
  header.ntp_time_ms = ntp_estimator_.Estimate(header.header.timestamp);
  if (!owner_) return -1;
  return owner_->incomingPacket(payload_data, payload_size, header) >= 0 ? 0 : -1;
}

bool ViEReceiver::IsPacketInOrder(const RTPHeader& header) const {
  StreamStatistician* statistician = receive_statistics_->GetStatistician(header.StreamSsrc());
  return statistician && statistician->IsPacketInOrder(header.sequenceNumber);
}

bool ViEReceiver::IsPacketRetransmitted(const RTPHeader& header, bool in_order) const {
  StreamStatistician* statistician = receive_statistics_->GetStatistician(header.StreamSsrc());
  if (!statistician) return false;
  int64_t min_rtt = 0;
  if (rtp_rtcp_) rtp_rtcp_->RTT(rtp_receiver_->SSRC(), nullptr, nullptr, &min_rtt, nullptr);
  return !in_order && statistician->IsRetransmitOfOldPacket(header, min_rtt);
}

int ViEReceiver::ReceivedRTCPPacket(const uint8_t* packet, size_t length) {
  {
    rtc::CritScope cs(&receive_cs_);
    if (!receiving_) return -1;
  }
  if (!rtp_rtcp_) return 0;
  const int32_t ret = rtp_rtcp_->IncomingRtcpPacket(packet, length);
  if (ret != 0) return ret;
  int64_t rtt = 0;
  rtp_rtcp_->RTT(rtp_receiver_->SSRC(), &rtt, nullptr, nullptr, nullptr);
  if (rtt == 0) return 0;
  uint32_t ntp_secs = 0, ntp_frac = 0, rtp_timestamp = 0;
  if (rtp_rtcp_->RemoteNTP(&ntp_secs, &ntp_frac, nullptr, nullptr, &rtp_timestamp) != 0) return 0;
  ntp_estimator_.UpdateRtcpTimestamp(rtt, ntp_secs, ntp_frac, rtp_timestamp);
  return 0;
}

}  // namespace webrtc
