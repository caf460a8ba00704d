// Transport-wide congestion control feedback (draft-holmer-rmcat-transport-wide-cc-extensions-01
// section 3.1): RTPFB format 15 carrying the arrival status and receive deltas of a range of
// transport-wide sequence numbers.
//
//   sender SSRC | media SSRC | base seq (16) | status count (16) | reference time (24, 64 ms) |
//   feedback packet count (8) | packet chunks (16 each) | receive deltas (8 or 16, 250 us) | pad
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtp/rtcp_feedback.h"

namespace webrtc {
namespace rtcp {

class TransportFeedback : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypeRtpfb;
  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr int64_t kDeltaScaleFactorUs = 250;
  static constexpr int64_t kBaseScaleFactorUs = 64000;
  static constexpr int64_t kTimeWrapPeriodUs = (int64_t{1} << 24) * kBaseScaleFactorUs;
  static constexpr size_t kMaxSizeBytes = 1200;

  class ReceivedPacket {
   public:
    ReceivedPacket(uint16_t sequence_number, int16_t delta_ticks)
        : sequence_number_(sequence_number), delta_ticks_(delta_ticks) {}
    uint16_t sequence_number() const { return sequence_number_; }
    int16_t delta_ticks() const { return delta_ticks_; }
    int64_t delta_us() const { return delta_ticks_ * kDeltaScaleFactorUs; }

   private:
    uint16_t sequence_number_;
    int16_t delta_ticks_;
  };

  TransportFeedback() = default;

  // Building: the base first, then the received packets in increasing (unwrapped) order.
  void SetBase(uint16_t base_sequence, int64_t ref_timestamp_us);
  void SetFeedbackSequenceNumber(uint8_t feedback_sequence) { feedback_seq_ = feedback_sequence; }
  // False when the packet cannot be added (out of order, delta outside 16 bits, packet full).
  bool AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us);

  uint16_t GetBaseSequence() const { return base_seq_; }
  uint16_t GetPacketStatusCount() const { return status_count_; }
  uint8_t GetFeedbackSequenceNumber() const { return feedback_seq_; }  // Read by tests: the feedback parse tests.
  // Reference time in us (24-bit field in 64 ms steps).
  int64_t GetBaseTimeUs() const { return static_cast<int64_t>(base_time_ticks_) * kBaseScaleFactorUs; }
  const std::vector<ReceivedPacket>& GetReceivedPackets() const { return packets_; }

  bool Parse(const CommonHeader& packet);
  // Test seam: parses raw bytes for the feedback tests (the receiver parses through Parse).
  static std::unique_ptr<TransportFeedback> ParseFrom(const uint8_t* buffer, size_t length);

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  enum Symbol : uint8_t { kNotReceived = 0, kSmallDelta = 1, kLargeDelta = 2 };

  static bool IsSmallDelta(int16_t ticks) { return ticks >= 0 && ticks <= 0xFF; }
  // One symbol per sequence number from the base, from the received packets and the count.
  std::vector<uint8_t> Symbols() const;
  void EncodeChunks(std::vector<uint16_t>* chunks) const;
  size_t PayloadLength() const;

  uint16_t base_seq_ = 0;
  uint32_t base_time_ticks_ = 0;
  uint8_t feedback_seq_ = 0;
  uint16_t status_count_ = 0;
  std::vector<ReceivedPacket> packets_;
  int64_t last_timestamp_us_ = 0;
  size_t delta_bytes_ = 0;
};

}  // namespace rtcp
}  // namespace webrtc
