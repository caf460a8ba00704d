// RTP header extensions of the engine (one-byte form, RFC 8285 profile 0xBEDE): the extension
// types, the layer identity carried by the engine's own layer extensions, and the map from
// extension ids to types kept by one sender or one parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/media/video_codec.h"
#include "platform/rtc/time_utils.h"

namespace webrtc {

enum RtpExtensionType : int32_t {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAudioLevel = 2,
  kRtpExtensionAbsoluteSendTime = 3,
  kRtpExtensionVideoRotation = 4,
  kRtpExtensionTransportSequenceNumber = 5,
  // 6..11 carry no extension.
  kRtpExtensionSFUShort = 12,
  kRtpExtensionRapidSync = 13,
  kRtpExtensionSFU = 14,
};

// Element lengths (element header byte plus data).
constexpr uint8_t kTransmissionTimeOffsetLength = 4;
constexpr uint8_t kAudioLevelLength = 2;
constexpr uint8_t kAbsoluteSendTimeLength = 4;
constexpr uint8_t kVideoRotationLength = 2;
constexpr uint8_t kTransportSequenceNumberLength = 3;
constexpr uint8_t kSFUShortLength = 4;
constexpr uint8_t kRapidSyncLength = 8;
constexpr uint8_t kSFULength = 8;

constexpr uint16_t kRtpOneByteHeaderExtensionId = 0xBEDE;
constexpr size_t kRtpOneByteHeaderLength = 4;
constexpr uint8_t kRtpExtensionMinId = 1;
constexpr uint8_t kRtpExtensionMaxId = 14;
constexpr uint8_t kRtpExtensionReservedId = 15;

// Layer identity of the layer extensions: spatial index 0..kMaxSpatialLayers - 1 (0..4),
// temporal index 0..2, layer id = spatial * 3 + temporal.
static_assert(kMaxSpatialLayers == 5, "five spatial layers");
constexpr int kMaxTemporalLayers = 3;
constexpr int kMaxLayerIds = kMaxSpatialLayers * kMaxTemporalLayers;  // ids 0..14
// Low nibble of the layer byte of a retransmitted packet.
constexpr uint8_t kLayerRetransmittedMark = 15;

// Layer record of one video packet; the sender fills in the counters. A plain record (it lives
// in the video header's unions): value-initialise it.
struct RtpLayerInfo {
  uint8_t spatialId;
  uint8_t temporalId;
  uint8_t secondSpatialId;
  uint8_t secondTemporalId;
  uint16_t layerCounters[kMaxTemporalLayers];
};

// Sender clock time written into the rapid-sync extension.
struct RapidSyncTime {
  uint32_t seconds = 0;  // NTP seconds (the low 24 bits go on the wire)
  uint32_t fraction = 0;
};

// Element length of a type; 0 for the types without an extension.
uint8_t RtpExtensionElementLength(RtpExtensionType type);

// Limits how often a registered extension is written.
struct ExtensionRateSlot {
  const Clock* clock;
  int64_t last_time_ms;
  int64_t interval_ms;
};

// Map of registered extension ids (1..14) to types, in ascending id order. Not thread-safe:
// its owner guards it.
class RtpHeaderExtensionMap {
 public:
  // `clock` feeds the rate slots; the process's real-time clock when none is given.
  explicit RtpHeaderExtensionMap(const Clock* clock = nullptr);
  RtpHeaderExtensionMap(const RtpHeaderExtensionMap&) = delete;
  RtpHeaderExtensionMap& operator=(const RtpHeaderExtensionMap&) = delete;

  int32_t Register(RtpExtensionType type, uint8_t id);
  int32_t RegisterInactive(RtpExtensionType type, uint8_t id);
  int32_t RegisterWithInterval(RtpExtensionType type, uint8_t id, int64_t interval_ms);
  int32_t Deregister(RtpExtensionType type);
  bool SetActive(RtpExtensionType type, bool active);
  bool IsRegistered(RtpExtensionType type) const;
  int32_t GetType(uint8_t id, RtpExtensionType* type) const;
  int32_t GetId(RtpExtensionType type, uint8_t* id) const;
  size_t TotalLength() const;
  int32_t LengthBeforeElement(RtpExtensionType type) const;
  // Walk of the entries due in this packet, in id order; reporting a rate-limited entry as due
  // restarts its interval.
  RtpExtensionType FirstDue();
  RtpExtensionType NextDue(RtpExtensionType type);
  int32_t ActiveCount() const;

 private:
  struct Entry {
    RtpExtensionType type;
    uint8_t length;
    bool active;
    std::unique_ptr<ExtensionRateSlot> rate_slot;
  };

  int32_t RegisterInternal(RtpExtensionType type, uint8_t id, bool active);
  std::map<uint8_t, Entry>::iterator LowestOf(RtpExtensionType type);
  std::map<uint8_t, Entry>::const_iterator LowestOf(RtpExtensionType type) const;
  bool IsDue(Entry& entry);
  bool IsLowestOfItsType(std::map<uint8_t, Entry>::const_iterator it) const;

  const Clock* clock_;
  std::map<uint8_t, Entry> entries_;
};

}  // namespace webrtc
