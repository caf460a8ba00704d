// RTP header parsing (RFC 3550 fixed header, CSRCs, padding) with the engine's one-byte header
// extensions, and the thread-safe parser object the RTP/RTCP sessions hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtc/critical_section.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/common/refusal_log.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"

namespace webrtc {

struct ParsedRtpHeader {
  bool markerBit;
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t ssrc;
  uint32_t originalSsrc;  // the packet's own SSRC when folded, else 0
  uint8_t numCSRCs;
  uint32_t csrcs[kRtpCsrcSize];
  int32_t paddingLength;
  int32_t headerLength;
  int32_t payloadTypeFrequency;

  bool hasTransmissionTimeOffset;
  int32_t transmissionTimeOffset;
  bool hasAbsoluteSendTime;
  uint32_t absoluteSendTime;
  bool hasTransportSequenceNumber;
  uint16_t transportSequenceNumber;
  bool hasAudioLevel;
  bool voiceActivity;
  uint8_t audioLevel;
  bool hasVideoRotation;
  uint8_t videoRotation;

  bool hasLayerInfo;
  uint8_t spatialId;
  uint8_t temporalId;
  uint8_t secondSpatialId;
  uint8_t secondTemporalId;
  uint16_t layerCounters[kMaxTemporalLayers];
  bool retransmitted;
  uint8_t layerExtensionOffset;

  bool hasRapidSync;
  uint32_t rapidSyncSeconds;
  uint32_t rapidSyncFraction;

  // Set by the video receive path, not by the parser.
  bool firstPacketOfFrame;
  bool relayPacketization;

  // The stream a packet belongs to: its own SSRC when folded.
  uint32_t StreamSsrc() const { return originalSsrc != 0 ? originalSsrc : ssrc; }
};
// The kit's name of the record.
using RTPHeader = ParsedRtpHeader;

// Zeroes every field of the record.
void ClearRtpHeader(ParsedRtpHeader* header);

// The warnings of the extension step. A peer's packets can raise them for every packet, so a
// parser of received packets writes at most one line a second of each kind.
class ExtensionWarnings {
 public:
  enum Kind { kReservedId, kUnknownId, kWrongLength, kNotImplemented, kLayerId, kKinds };
  // True when a line of `kind` is to be written now; `suffix` then counts the lines held back.
  bool Allow(Kind kind, std::string* suffix);

 private:
  rora::RefusalLog logs_[kKinds];
};

// Parses the header of `packet` into `header` (without clearing it first). `map` may be null:
// extensions are then skipped. False on a malformed header; extension problems never fail it.
// Without `warnings` every extension warning is written (the sender's own packets).
bool ParseRtpHeader(const uint8_t* packet, size_t length, ParsedRtpHeader* header,
                    const RtpHeaderExtensionMap* map, ExtensionWarnings* warnings = nullptr);

// Reads the elements of a one-byte extension block; `data` is the first element byte.
void ParseOneByteExtensions(const uint8_t* data, size_t length, ParsedRtpHeader* header,
                            const RtpHeaderExtensionMap* map, ExtensionWarnings* warnings = nullptr);

class RtpHeaderParser {
 public:
  static RtpHeaderParser* Create();
  virtual ~RtpHeaderParser() = default;
  // Clears `header` and parses; with `foldSsrc` the SSRC becomes kFoldedSsrc and originalSsrc
  // keeps the packet's own.
  virtual bool Parse(const uint8_t* packet, size_t length, ParsedRtpHeader* header,
                     bool foldSsrc = false) const = 0;
  virtual bool RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) = 0;
  virtual bool DeregisterRtpHeaderExtension(RtpExtensionType type) = 0;
};

class RtpHeaderParserImpl : public RtpHeaderParser {
 public:
  RtpHeaderParserImpl() = default;
  ~RtpHeaderParserImpl() override = default;
  bool Parse(const uint8_t* packet, size_t length, ParsedRtpHeader* header,
             bool foldSsrc = false) const override;
  bool RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) override;
  bool DeregisterRtpHeaderExtension(RtpExtensionType type) override;

 private:
  rtc::CriticalSection lock_;
  RtpHeaderExtensionMap map_;
  mutable ExtensionWarnings warnings_;
};

}  // namespace webrtc
