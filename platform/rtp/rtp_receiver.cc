#include "platform/rtp/rtp_receiver.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/logging.h"
#include "platform/rtp/rtp_format.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

class RtpReceiverImpl : public RtpReceiver {
 public:
  RtpReceiverImpl(bool audio, const Clock* clock, RtpAudioFeedback* audio_feedback,
                  RtpData* data_callback, RtpFeedback* feedback_callback,
                  RTPPayloadRegistry* registry,
                  RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback)
      : audio_(audio),
        clock_(clock),
        audio_feedback_(audio_feedback),
        data_callback_(data_callback),
        feedback_callback_(feedback_callback),
        registry_(registry),
        sync_callback_(sync_callback) {}

  int32_t RegisterReceivePayload(const char payload_name[kRtpPayloadNameSize], int8_t payload_type,
                                 uint32_t frequency, size_t channels, uint32_t rate) override {
    bool created = false;
    int32_t result =
        registry_->RegisterReceivePayload(payload_name, payload_type, frequency, channels, rate,
                                          &created);
    if (result != 0) {
      LOG(LS_ERROR) << "Failed to register receive payload " << payload_name << " / "
                    << static_cast<int>(payload_type);
    }
    return result;
  }

  int32_t DeRegisterReceivePayload(int8_t payload_type) override {
    return registry_->DeRegisterReceivePayload(payload_type);
  }

  bool IncomingRtpPacket(const RTPHeader& rtp_header, const uint8_t* payload,
                         size_t payload_length, PayloadUnion payload_specific, bool in_order,
                         int packetization_mode) override {
    CheckSsrcChanged(rtp_header);
    CheckCsrcs(rtp_header);
    CheckPayloadChanged(rtp_header);

    const size_t padding = static_cast<size_t>(std::max(rtp_header.paddingLength, 0));
    const size_t data_length = payload_length > padding ? payload_length - padding : 0;

    WebRtcRTPHeader webrtc_header;
    std::memset(&webrtc_header, 0, sizeof(webrtc_header));
    webrtc_header.header = rtp_header;
    webrtc_header.ntp_time_ms = -1;

    bool ok;
    if (audio_) {
      ok = DeliverAudio(&webrtc_header, payload, data_length, payload_specific);
    } else {
      ok = DeliverVideo(&webrtc_header, payload, data_length, payload_specific,
                        packetization_mode);
    }
    if (!ok) return false;

    if (in_order) {
      const int64_t now_ms = clock_->TimeInMilliseconds();
      {
        rtc::CritScope cs(&lock_);
        last_received_timestamp_ = rtp_header.timestamp;
        last_received_time_ms_ = now_ms;
        has_timestamp_ = true;
      }
      if (sync_callback_) {
        const uint32_t ssrc = rtp_header.StreamSsrc();
        sync_callback_->OnRtpTiming(ssrc, rtp_header.timestamp, now_ms);
        if (rtp_header.hasRapidSync) {
          uint32_t seconds, fraction;
          clock_->CurrentNtp(seconds, fraction);
          sync_callback_->OnPacketTiming(ssrc, rtp_header.rapidSyncSeconds,
                                         rtp_header.rapidSyncFraction, rtp_header.timestamp,
                                         seconds, fraction);
        }
      }
    }
    return true;
  }

  bool Timestamp(uint32_t* timestamp) const override {
    rtc::CritScope cs(&lock_);
    if (!has_timestamp_) return false;
    *timestamp = last_received_timestamp_;
    return true;
  }

  bool LastReceivedTimeMs(int64_t* receive_time_ms) const override {
    rtc::CritScope cs(&lock_);
    if (last_received_time_ms_ == -1) return false;
    *receive_time_ms = last_received_time_ms_;
    return true;
  }

  void ResetLastReceivedTimeMs() override {
    rtc::CritScope cs(&lock_);
    last_received_time_ms_ = -1;
  }

  uint32_t SSRC() const override {
    rtc::CritScope cs(&lock_);
    return ssrc_;
  }

 private:
  void CheckSsrcChanged(const RTPHeader& header) {
    bool changed = false;
    {
      rtc::CritScope cs(&lock_);
      if (!has_ssrc_ || header.ssrc != ssrc_) {
        changed = has_ssrc_;
        has_ssrc_ = true;
        ssrc_ = header.ssrc;
        last_payload_type_ = -1;
        has_timestamp_ = false;
      }
    }
    if (changed && feedback_callback_) feedback_callback_->OnIncomingSSRCChanged(header.ssrc);
  }

  void CheckCsrcs(const RTPHeader& header) {
    uint32_t old_csrcs[kRtpCsrcSize];
    uint8_t old_count;
    {
      rtc::CritScope cs(&lock_);
      if (header.numCSRCs == num_csrcs_ &&
          std::equal(header.csrcs, header.csrcs + header.numCSRCs, csrcs_)) {
        return;
      }
      old_count = num_csrcs_;
      std::copy(csrcs_, csrcs_ + num_csrcs_, old_csrcs);
      num_csrcs_ = std::min<uint8_t>(header.numCSRCs, kRtpCsrcSize);
      std::copy(header.csrcs, header.csrcs + num_csrcs_, csrcs_);
    }
    if (!feedback_callback_) return;
    for (uint8_t i = 0; i < header.numCSRCs && i < kRtpCsrcSize; ++i) {
      if (std::find(old_csrcs, old_csrcs + old_count, header.csrcs[i]) == old_csrcs + old_count) {
        feedback_callback_->OnIncomingCSRCChanged(header.csrcs[i], true);
      }
    }
    for (uint8_t i = 0; i < old_count; ++i) {
      if (std::find(header.csrcs, header.csrcs + header.numCSRCs, old_csrcs[i]) ==
          header.csrcs + header.numCSRCs) {
        feedback_callback_->OnIncomingCSRCChanged(old_csrcs[i], false);
      }
    }
  }

  // A new payload type tells the owner which decoder it needs. The frame-kind payload types
  // of the engine's video senders have no record of their own and notify nothing.
  void CheckPayloadChanged(const RTPHeader& header) {
    const int8_t payload_type = static_cast<int8_t>(header.payloadType);
    {
      rtc::CritScope cs(&lock_);
      if (payload_type == last_payload_type_) return;
      last_payload_type_ = payload_type;
    }
    if (registry_->IsRed(header)) return;
    const Payload* payload = registry_->PayloadRecord(payload_type);
    if (!payload || !feedback_callback_) return;
    char name[kRtpPayloadNameSize];
    std::strncpy(name, payload->name, kRtpPayloadNameSize);
    name[kRtpPayloadNameSize - 1] = '\0';
    if (payload->audio) {
      feedback_callback_->OnInitializeDecoder(payload_type, name,
                                              static_cast<int>(payload->typeSpecific.Audio.frequency),
                                              payload->typeSpecific.Audio.channels,
                                              payload->typeSpecific.Audio.rate);
    } else {
      feedback_callback_->OnInitializeDecoder(payload_type, name,
                                              static_cast<int>(kVideoPayloadTypeFrequency), 1, 0);
    }
  }

  bool DeliverAudio(WebRtcRTPHeader* header, const uint8_t* payload, size_t length,
                    const PayloadUnion& specific) {
    const Payload* record = registry_->PayloadRecord(static_cast<int8_t>(header->header.payloadType));
    const bool cng = record && strncasecmp(record->name, "CN", 3) == 0;
    header->frameType = length == 0 ? kEmptyFrame : (cng ? kAudioFrameCN : kAudioFrameSpeech);
    header->type.Audio.isCNG = cng;
    header->type.Audio.channel = specific.Audio.channels;
    header->type.Audio.numEnergy = header->header.numCSRCs;
    if (!data_callback_) return true;
    return data_callback_->OnReceivedPayloadData(length ? payload : nullptr, length, header) == 0;
  }

  bool DeliverVideo(WebRtcRTPHeader* header, const uint8_t* payload, size_t length,
                    const PayloadUnion& specific, int packetization_mode) {
    if (length == 0) {
      // Padding only.
      header->frameType = kEmptyFrame;
      if (data_callback_) data_callback_->OnReceivedPayloadData(nullptr, 0, header);
      return true;
    }
    const RtpVideoCodecTypes codec = specific.Video.videoCodecType;
    const bool relay = packetization_mode == kRelayPacketizationMode;
    RtpDepacketizer* depacketizer = GetDepacketizer(codec, relay);
    if (!depacketizer) {
      LOG_LIMITED(LS_WARNING, "No depacketizer for video codec type " << codec);
      return false;
    }
    RtpDepacketizer::ParsedPayload parsed;
    if (!depacketizer->Parse(&parsed, payload, length)) {
      LOG_LIMITED(LS_WARNING, "Failed to depacketize a payload of " << length << " bytes, sequence "
                      << header->header.sequenceNumber);
      return false;
    }
    header->frameType = parsed.frame_type;
    header->type.Video = parsed.type.Video;
    if (relay) {
      header->header.relayPacketization = true;
      header->type.Video.isFirstPacket = header->header.firstPacketOfFrame;
    }
    if (!data_callback_) return true;
    return data_callback_->OnReceivedPayloadData(parsed.payload, parsed.payload_length, header) == 0;
  }

  RtpDepacketizer* GetDepacketizer(RtpVideoCodecTypes codec, bool relay) {
    const int key = relay ? 1000 + codec : codec;
    auto it = depacketizers_.find(key);
    if (it != depacketizers_.end()) return it->second.get();
    RtpDepacketizer* created = relay ? RtpDepacketizer::CreateRelay(codec == kRtpVideoH265)
                                     : RtpDepacketizer::Create(codec);
    if (!created) return nullptr;
    depacketizers_[key].reset(created);
    return created;
  }

  const bool audio_;
  const Clock* clock_;
  RtpAudioFeedback* const audio_feedback_;
  RtpData* const data_callback_;
  RtpFeedback* const feedback_callback_;
  // Test seam: the tests hand in their own registry; the sessions pass theirs through the same constructor.
  RTPPayloadRegistry* const registry_;
  RtpSyncStatistician::RtpSyncStatisticianCallback* const sync_callback_;

  mutable rtc::CriticalSection lock_;
  bool has_ssrc_ = false;
  uint32_t ssrc_ = 0;
  uint8_t num_csrcs_ = 0;
  uint32_t csrcs_[kRtpCsrcSize] = {};
  int8_t last_payload_type_ = -1;
  bool has_timestamp_ = false;
  uint32_t last_received_timestamp_ = 0;
  int64_t last_received_time_ms_ = -1;
  // Used on the receive thread only.
  std::map<int, std::unique_ptr<RtpDepacketizer>> depacketizers_;
};

}  // namespace

RtpReceiver* RtpReceiver::CreateVideoReceiver(
    const Clock* clock, RtpData* incoming_payload_callback, RtpFeedback* incoming_messages_callback,
    RTPPayloadRegistry* rtp_payload_registry,
    RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback) {
  return new RtpReceiverImpl(false, clock, nullptr, incoming_payload_callback,
                             incoming_messages_callback, rtp_payload_registry, sync_callback);
}

RtpReceiver* RtpReceiver::CreateAudioReceiver(
    const Clock* clock, RtpAudioFeedback* incoming_audio_feedback,
    RtpData* incoming_payload_callback, RtpFeedback* incoming_messages_callback,
    RTPPayloadRegistry* rtp_payload_registry,
    RtpSyncStatistician::RtpSyncStatisticianCallback* sync_callback) {
  return new RtpReceiverImpl(true, clock, incoming_audio_feedback, incoming_payload_callback,
                             incoming_messages_callback, rtp_payload_registry, sync_callback);
}

}  // namespace webrtc
