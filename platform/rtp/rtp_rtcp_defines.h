// Shared definitions of the kit's RTP/RTCP module: enumerations, payload records, statistics
// records and the observer and transport interfaces the module calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace webrtc {

enum FecMaskType { kFecMaskRandom = 0, kFecMaskBursty = 1 };

struct FecProtectionParams {
  int fec_rate = 0;
  // Test seam: the FEC parameters below are set by the FEC tests; the sessions keep the defaults.
  bool use_uep_protection = false;
  int max_fec_frames = 1;  // Test seam: as above
  FecMaskType fec_mask_type = kFecMaskRandom;  // Test seam: as above
};

namespace rtcp {
class TransportFeedback;
}

constexpr int kRtpCsrcSize = 15;
constexpr size_t kIpPacketSize = 1500;
constexpr size_t kRtpHeaderSize = 12;
constexpr uint32_t kVideoPayloadTypeFrequency = 90000;
// Folded SSRC of the group receive paths: every partner's stream shares it.
constexpr uint32_t kFoldedSsrc = 12345678;

// Storage of a sent packet in the history.
enum StorageType { kDontRetransmit = 0, kAllowRetransmission = 1 };

enum RTCPMethod { kRtcpOff = 0, kRtcpCompound = 1, kRtcpNonCompound = 2 };

enum KeyFrameRequestMethod { kKeyFrameReqPliRtcp = 1, kKeyFrameReqFirRtcp = 2 };

// Flags of the RTCP sender's report types (a compound report may combine several).
enum RTCPPacketType : uint32_t {
  kRtcpReport = 0x0001,
  kRtcpSr = 0x0002,
  kRtcpRr = 0x0004,
  kRtcpSdes = 0x0008,
  kRtcpBye = 0x0010,
  kRtcpPli = 0x0020,
  kRtcpNack = 0x0040,
  kRtcpFir = 0x0080,
  kRtcpRemb = 0x0100,
  kRtcpTransportFeedback = 0x0200,
  kRtcpLayerNack = 0x0400,
  kRtcpSli = 0x0800,
  kRtcpRpsi = 0x1000,
};

// Codec types of the RTP layer.
enum RtpVideoCodecTypes : int32_t {
  kRtpVideoNone = 0,
  kRtpVideoGeneric = 1,
  kRtpVideoVp8 = 2,
  kRtpVideoVp9 = 3,
  kRtpVideoH264 = 4,
  kRtpVideoH265 = 5,
  kRtpVideoOpenH264Svc = 6,
};

// Payload records of the send and receive payload tables. The type-specific part is a 12-byte
// block.
struct AudioPayload {
  uint32_t frequency;
  uint32_t channels;
  uint32_t rate;
};

struct VideoPayload {
  RtpVideoCodecTypes videoCodecType;
  uint32_t maxRate;
};

union PayloadUnion {
  AudioPayload Audio;
  VideoPayload Video;
};
static_assert(sizeof(PayloadUnion) == 12, "type-specific block is 12 bytes");

constexpr size_t kRtpPayloadNameSize = 32;

struct Payload {
  char name[kRtpPayloadNameSize];
  bool audio;
  PayloadUnion typeSpecific;
};

// Options handed with each RTP packet to the transport.
struct PacketOptions {
  int packet_id = -1;  // transport-wide sequence number, -1 when none
  bool is_retransmit = false;
};

class Transport {
 public:
  virtual bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) = 0;
  virtual bool SendRtcp(const uint8_t* packet, size_t length) = 0;
  virtual ~Transport() = default;
};

// The pacer's intake.
class RtpPacketSender {
 public:
  enum Priority { kHighPriority = 0, kNormalPriority = 2, kLowPriority = 3 };
  virtual ~RtpPacketSender() = default;
  // `audio` travels with the packet and selects the module that may send it.
  virtual void InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                            int64_t capture_time_ms, size_t bytes, bool retransmission,
                            bool audio) = 0;
};

class TransportSequenceNumberAllocator {
 public:
  virtual ~TransportSequenceNumberAllocator() = default;
  virtual uint16_t AllocateSequenceNumber() = 0;
};

class TransportFeedbackObserver {
 public:
  virtual ~TransportFeedbackObserver() = default;
  // A packet with a transport-wide number is about to be sent.
  virtual void AddPacket(uint16_t sequence_number, size_t length, int32_t flag) = 0;
  virtual void OnTransportFeedback(const rtcp::TransportFeedback& feedback) = 0;
};

// One report block of a received SR or RR.
struct RTCPReportBlock {
  uint32_t remoteSSRC = 0;  // SSRC of the report's sender
  uint32_t sourceSSRC = 0;  // SSRC the block reports on
  uint8_t fractionLost = 0;
  int32_t cumulativeLost = 0;
  uint32_t extendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t lastSR = 0;
  uint32_t delaySinceLastSR = 0;
};
typedef std::list<RTCPReportBlock> ReportBlockList;

class RtcpBandwidthObserver {
 public:
  virtual void OnReceivedEstimatedBitrate(uint32_t bitrate_bps) = 0;
  virtual void OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt_ms,
                                            int64_t now_ms) = 0;
  virtual ~RtcpBandwidthObserver() = default;
};

class RtcpIntraFrameObserver {
 public:
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc) = 0;
  // Slice-loss and reference-picture indications about `ssrc`.
  virtual void OnReceivedSLI(uint32_t /*ssrc*/, uint8_t /*picture_id*/) {}
  virtual void OnReceivedRPSI(uint32_t /*ssrc*/, uint64_t /*picture_id*/) {}
  virtual void OnLocalSsrcChanged(uint32_t /*old_ssrc*/, uint32_t /*new_ssrc*/) {}
  virtual ~RtcpIntraFrameObserver() = default;
};

// Multi-stream synchronisation notices of the module: a stream (SSRC) and its value.
class MultiSyncCallback {
 public:
  // Test seam: the callback the multi-sync tests observe through their own implementation.
  virtual void OnMultiSyncNotify(uint32_t ssrc, int value) = 0;
  virtual ~MultiSyncCallback() = default;
};

class RtcpRttStats {
 public:
  virtual void OnRttUpdate(int64_t rtt_ms) = 0;
  virtual ~RtcpRttStats() = default;
};

struct RtcpPacketTypeCounter {
  int64_t first_packet_time_ms = -1;
  uint32_t nack_packets = 0;
  uint32_t fir_packets = 0;
  // Test seam: the counters here are counted up by the RTCP receiver; tests also set them to compare.
  uint32_t pli_packets = 0;
  uint32_t nack_requests = 0;
  uint32_t unique_nack_requests = 0;  // Test seam: as pli_packets
};

class RtcpPacketTypeCounterObserver {
 public:
  virtual ~RtcpPacketTypeCounterObserver() = default;
  virtual void RtcpPacketTypesCounterUpdated(uint32_t ssrc,
                                             const RtcpPacketTypeCounter& packet_counter) = 0;
};

// Receive statistics of one stream (RFC 3550 section 6.4.1).
struct RtcpStatistics {
  uint8_t fraction_lost = 0;
  int32_t cumulative_lost = 0;
  uint32_t extended_max_sequence_number = 0;
  uint32_t jitter = 0;
};

class RtcpStatisticsCallback {
 public:
  virtual ~RtcpStatisticsCallback() = default;
  virtual void StatisticsUpdated(const RtcpStatistics& statistics, uint32_t ssrc) = 0;
};

struct RtpPacketCounter {
  size_t header_bytes = 0;
  size_t payload_bytes = 0;
  size_t padding_bytes = 0;
  uint32_t packets = 0;

  void Add(const RtpPacketCounter& other) {
    header_bytes += other.header_bytes;
    payload_bytes += other.payload_bytes;
    padding_bytes += other.padding_bytes;
    packets += other.packets;
  }
};

struct StreamDataCounters {
  int64_t first_packet_time_ms = -1;
  RtpPacketCounter transmitted;     // every packet, retransmissions and FEC included
  RtpPacketCounter retransmitted;
  RtpPacketCounter fec;
};

struct BitrateStatistics {
  uint32_t bitrate_bps = 0;
  uint32_t packet_rate = 0;
  int64_t timestamp_ms = 0;
};

class BitrateStatisticsObserver {
 public:
  virtual ~BitrateStatisticsObserver() = default;
  virtual void Notify(const BitrateStatistics& total_stats, const BitrateStatistics& retransmit_stats,
                      uint32_t ssrc) = 0;
};

struct FrameCounts {
  int key_frames = 0;
  int delta_frames = 0;
};

class FrameCountObserver {
 public:
  virtual ~FrameCountObserver() = default;
  virtual void FrameCountUpdated(const FrameCounts& frame_counts, uint32_t ssrc) = 0;
};

class SendSideDelayObserver {
 public:
  virtual ~SendSideDelayObserver() = default;
  virtual void SendSideDelayUpdated(int avg_delay_ms, int max_delay_ms, uint32_t ssrc) = 0;
};

// What a sender resumes from when a stream is re-created.
struct RtpState {
  uint16_t sequence_number = 0;
  uint32_t start_timestamp = 0;
  uint32_t timestamp = 0;
  int64_t capture_time_ms = -1;
  int64_t last_timestamp_time_ms = -1;
  bool media_has_been_sent = false;
};

// The REMB / transport feedback face of a module, as the packet routers see it.
class RtcpFeedbackSenderInterface {
 public:
  virtual ~RtcpFeedbackSenderInterface() = default;
  virtual uint32_t SSRC() const = 0;
  virtual void SetRemb(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) = 0;
  virtual void UnsetRemb() = 0;
  virtual bool SendFeedbackPacket(const rtcp::TransportFeedback& feedback) = 0;
};

}  // namespace webrtc
