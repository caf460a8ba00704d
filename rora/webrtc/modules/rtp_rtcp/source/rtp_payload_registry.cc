#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"

#include <strings.h>

#include <cstring>

#include "platform/media/payload_type_alias.h"
#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

size_t BoundedLength(const char* name) { return strnlen(name, kRtpPayloadNameSize - 1); }

bool SameName(const char* a, size_t a_len, const char* b) {
  return BoundedLength(b) == a_len && strncasecmp(a, b, a_len) == 0;
}

class RTPPayloadAudioStrategy : public RTPPayloadStrategy {
 public:
  bool CodecsMustBeUnique() const override { return true; }
  bool PayloadIsCompatible(const Payload& payload, uint32_t frequency, size_t channels,
                           uint32_t rate) const override {
    return payload.audio && payload.typeSpecific.Audio.frequency == frequency &&
           static_cast<uint8_t>(payload.typeSpecific.Audio.channels) ==
               static_cast<uint8_t>(channels) &&
           (payload.typeSpecific.Audio.rate == rate || payload.typeSpecific.Audio.rate == 0 ||
            rate == 0);
  }
  void UpdatePayloadRate(Payload* payload, uint32_t rate) const override {
    payload->typeSpecific.Audio.rate = rate;
  }
  Payload* CreatePayloadType(const char name[kRtpPayloadNameSize], int8_t, uint32_t frequency,
                             size_t channels, uint32_t rate) const override {
    Payload* payload = new Payload();
    std::memset(payload, 0, sizeof(*payload));
    std::strncpy(payload->name, name, kRtpPayloadNameSize - 1);
    payload->audio = true;
    payload->typeSpecific.Audio.frequency = frequency;
    payload->typeSpecific.Audio.channels = static_cast<uint32_t>(channels);
    payload->typeSpecific.Audio.rate = rate;
    return payload;
  }
  int GetPayloadTypeFrequency(const Payload& payload) const override {
    return static_cast<int>(payload.typeSpecific.Audio.frequency);
  }
};

class RTPPayloadVideoStrategy : public RTPPayloadStrategy {
 public:
  bool CodecsMustBeUnique() const override { return false; }
  bool PayloadIsCompatible(const Payload& payload, uint32_t, size_t, uint32_t) const override {
    return !payload.audio;
  }
  void UpdatePayloadRate(Payload* payload, uint32_t rate) const override {
    payload->typeSpecific.Video.maxRate = rate;
  }
  Payload* CreatePayloadType(const char name[kRtpPayloadNameSize], int8_t, uint32_t, size_t,
                             uint32_t rate) const override {
    Payload* payload = new Payload();
    std::memset(payload, 0, sizeof(*payload));
    std::strncpy(payload->name, name, kRtpPayloadNameSize - 1);
    payload->audio = false;
    payload->typeSpecific.Video.videoCodecType = ReceiveVideoCodecTypeByName(name);
    payload->typeSpecific.Video.maxRate = rate;
    return payload;
  }
  int GetPayloadTypeFrequency(const Payload&) const override {
    return static_cast<int>(kVideoPayloadTypeFrequency);
  }
};

}  // namespace

RtpVideoCodecTypes ReceiveVideoCodecTypeByName(const char* name) {
  struct Entry {
    const char* name;
    size_t chars;
    RtpVideoCodecTypes type;
  };
  static const Entry kTable[] = {
      {"VP8", 3, kRtpVideoVp8},           {"VP9", 3, kRtpVideoVp9},
      {"H264", 4, kRtpVideoH264},         {"H265", 4, kRtpVideoH265},
      {"I420", 4, kRtpVideoGeneric},      {"ULPFEC", 6, kRtpVideoNone},
      {"RED", 3, kRtpVideoNone},          {"OpenH264SVC", 11, kRtpVideoOpenH264Svc},
  };
  for (const Entry& e : kTable) {
    if (strncasecmp(name, e.name, e.chars) == 0) return e.type;
  }
  return kRtpVideoGeneric;
}

RTPPayloadStrategy* RTPPayloadStrategy::CreateStrategy(bool handling_audio) {
  if (handling_audio) return new RTPPayloadAudioStrategy();
  return new RTPPayloadVideoStrategy();
}

RTPPayloadRegistry::RTPPayloadRegistry(RTPPayloadStrategy* strategy)
    : rtp_payload_strategy_(strategy) {}

RTPPayloadRegistry::~RTPPayloadRegistry() = default;

int32_t RTPPayloadRegistry::RegisterReceivePayload(const char name[kRtpPayloadNameSize],
                                                   int8_t payload_type, uint32_t frequency,
                                                   size_t channels, uint32_t rate,
                                                   bool* created_new_payload_type) {
  *created_new_payload_type = false;
  // 64 and 72..79 collide with RTCP packet types when the marker bit is set.
  if (payload_type == 64 || (payload_type >= 72 && payload_type <= 79)) {
    LOG(LS_ERROR) << "Can't register invalid receiver payload type: "
                  << static_cast<int>(payload_type);
    return -1;
  }
  const size_t name_length = BoundedLength(name);
  rtc::CritScope cs(&lock_);
  auto it = payload_type_map_.find(payload_type);
  if (it != payload_type_map_.end()) {
    Payload* payload = it->second.get();
    if (SameName(name, name_length, payload->name) &&
        rtp_payload_strategy_->PayloadIsCompatible(*payload, frequency, channels, rate)) {
      rtp_payload_strategy_->UpdatePayloadRate(payload, rate);
      return 0;
    }
    LOG(LS_ERROR) << "Payload type already registered: " << static_cast<int>(payload_type);
    return -1;
  }
  if (rtp_payload_strategy_->CodecsMustBeUnique()) {
    DeregisterAudioCodecOrRedTypeRegardlessOfPayloadType(name, name_length, frequency, channels,
                                                         rate);
  }
  Payload* payload =
      rtp_payload_strategy_->CreatePayloadType(name, payload_type, frequency, channels, rate);
  payload_type_map_[payload_type].reset(payload);
  *created_new_payload_type = true;
  if (strncasecmp(name, "red", 3) == 0) {
    red_payload_type_ = payload_type;
  } else if (strncasecmp(name, "ulpfec", 6) == 0) {
    ulpfec_payload_type_ = payload_type;
  }
  return 0;
}

void RTPPayloadRegistry::DeregisterAudioCodecOrRedTypeRegardlessOfPayloadType(
    const char name[kRtpPayloadNameSize], size_t name_length, uint32_t frequency, size_t channels,
    uint32_t rate) {
  for (auto it = payload_type_map_.begin(); it != payload_type_map_.end(); ++it) {
    Payload* payload = it->second.get();
    if (!SameName(name, name_length, payload->name)) continue;
    if (payload->audio) {
      if (rtp_payload_strategy_->PayloadIsCompatible(*payload, frequency, channels, rate)) {
        payload_type_map_.erase(it);
        return;
      }
    } else if (strncasecmp(name, "red", 3) == 0) {
      payload_type_map_.erase(it);
      return;
    }
  }
}

int32_t RTPPayloadRegistry::DeRegisterReceivePayload(int8_t payload_type) {
  rtc::CritScope cs(&lock_);
  payload_type_map_.erase(payload_type);
  return 0;
}

int32_t RTPPayloadRegistry::ReceivePayloadType(const char name[kRtpPayloadNameSize],
                                               uint32_t frequency, size_t channels, uint32_t rate,
                                               int8_t* payload_type) const {
  const size_t name_length = BoundedLength(name);
  rtc::CritScope cs(&lock_);
  for (const auto& kv : payload_type_map_) {
    const Payload* payload = kv.second.get();
    if (!SameName(name, name_length, payload->name)) continue;
    if (!payload->audio) {
      *payload_type = kv.first;
      return 0;
    }
    if (payload->typeSpecific.Audio.frequency == frequency &&
        payload->typeSpecific.Audio.channels == channels &&
        (rate == 0 || payload->typeSpecific.Audio.rate == rate)) {
      *payload_type = kv.first;
      return 0;
    }
  }
  return -1;
}

bool RTPPayloadRegistry::PayloadTypeToPayload(int8_t payload_type, PayloadUnion* specifics) const {
  rtc::CritScope cs(&lock_);
  auto it = payload_type_map_.find(FoldPayloadTypeAlias(payload_type));
  if (it == payload_type_map_.end()) return false;
  *specifics = it->second->typeSpecific;
  return true;
}

const Payload* RTPPayloadRegistry::PayloadRecord(int8_t payload_type) const {
  rtc::CritScope cs(&lock_);
  auto it = payload_type_map_.find(payload_type);
  return it == payload_type_map_.end() ? nullptr : it->second.get();
}

int RTPPayloadRegistry::GetPayloadTypeFrequency(int8_t payload_type) const {
  rtc::CritScope cs(&lock_);
  auto it = payload_type_map_.find(FoldPayloadTypeAlias(payload_type));
  if (it == payload_type_map_.end()) return -1;
  return rtp_payload_strategy_->GetPayloadTypeFrequency(*it->second);
}

bool RTPPayloadRegistry::IsRed(const ParsedRtpHeader& header) const {
  rtc::CritScope cs(&lock_);
  return red_payload_type_ == static_cast<int8_t>(header.payloadType);
}

void RTPPayloadRegistry::SetIncomingPayloadType(const ParsedRtpHeader& header) {
  rtc::CritScope cs(&lock_);
  incoming_payload_type_ = static_cast<int8_t>(header.payloadType);
}

int8_t RTPPayloadRegistry::red_payload_type() const {
  rtc::CritScope cs(&lock_);
  return red_payload_type_;
}

int8_t RTPPayloadRegistry::ulpfec_payload_type() const {
  rtc::CritScope cs(&lock_);
  return ulpfec_payload_type_;
}

}  // namespace webrtc
