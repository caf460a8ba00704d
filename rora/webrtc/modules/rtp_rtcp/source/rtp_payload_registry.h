// The receive side's table of RTP payload types for one audio or video stream: codec records,
// the engine's codec names, folding of the frame-kind payload types back onto the registered
// type and RED recognition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

namespace webrtc {

// Codec type of a video payload name, as the receive registry reads it.
RtpVideoCodecTypes ReceiveVideoCodecTypeByName(const char* name);

class RTPPayloadStrategy {
 public:
  static RTPPayloadStrategy* CreateStrategy(bool handling_audio);
  virtual ~RTPPayloadStrategy() = default;
  virtual bool CodecsMustBeUnique() const = 0;
  virtual bool PayloadIsCompatible(const Payload& payload, uint32_t frequency, size_t channels,
                                   uint32_t rate) const = 0;
  virtual void UpdatePayloadRate(Payload* payload, uint32_t rate) const = 0;
  virtual Payload* CreatePayloadType(const char name[kRtpPayloadNameSize], int8_t payload_type,
                                     uint32_t frequency, size_t channels, uint32_t rate) const = 0;
  virtual int GetPayloadTypeFrequency(const Payload& payload) const = 0;
};

class RTPPayloadRegistry {
 public:
  // Takes ownership of the strategy.
  explicit RTPPayloadRegistry(RTPPayloadStrategy* strategy);
  ~RTPPayloadRegistry();

  int32_t RegisterReceivePayload(const char name[kRtpPayloadNameSize], int8_t payload_type,
                                 uint32_t frequency, size_t channels, uint32_t rate,
                                 bool* created_new_payload_type);
  int32_t DeRegisterReceivePayload(int8_t payload_type);
  int32_t ReceivePayloadType(const char name[kRtpPayloadNameSize], uint32_t frequency,
                             size_t channels, uint32_t rate, int8_t* payload_type) const;
  // With the frame-kind aliases.
  bool PayloadTypeToPayload(int8_t payload_type, PayloadUnion* specifics) const;
  // Exactly that type (no aliases); null when absent. The record stays owned by the registry
  // and valid until the type is deregistered.
  const Payload* PayloadRecord(int8_t payload_type) const;
  int GetPayloadTypeFrequency(int8_t payload_type) const;

  bool IsRed(const ParsedRtpHeader& header) const;
  void SetIncomingPayloadType(const ParsedRtpHeader& header);

  // Test seam: the RED type a registration took, which the registration tests check.
  int8_t red_payload_type() const;
  int8_t ulpfec_payload_type() const;

 private:
  void DeregisterAudioCodecOrRedTypeRegardlessOfPayloadType(const char name[kRtpPayloadNameSize],
                                                            size_t name_length, uint32_t frequency,
                                                            size_t channels, uint32_t rate);

  rtc::CriticalSection lock_;
  std::map<int8_t, std::unique_ptr<Payload>> payload_type_map_;
  std::unique_ptr<RTPPayloadStrategy> rtp_payload_strategy_;
  int8_t red_payload_type_ = -1;
  int8_t ulpfec_payload_type_ = -1;
  int8_t incoming_payload_type_ = -1;
};

}  // namespace webrtc
