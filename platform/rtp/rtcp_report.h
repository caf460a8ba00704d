// RTCP sender and receiver reports with their report blocks (RFC 3550 sections 6.4.1, 6.4.2),
// source descriptions (6.5) and goodbye packets (6.6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtp/rtcp_packet.h"

namespace webrtc {
namespace rtcp {

// One 24-byte reception report block.
class ReportBlock {
 public:
  // Also the stride between blocks in a report, used for size checks, for parsing and for writing.
  static constexpr size_t kLength = 24;

  // `buffer` holds at least kLength bytes.
  void Parse(const uint8_t* buffer);
  // Writes exactly kLength bytes; the caller provides the room and advances its own index.
  void Create(uint8_t* buffer) const;

  void SetMediaSsrc(uint32_t ssrc) { source_ssrc_ = ssrc; }
  // A fixed-point share with 256 standing for the whole: a loss of one quarter is 64.
  void SetFractionLost(uint8_t fraction_lost) { fraction_lost_ = fraction_lost; }
  // Clamped to the signed 24-bit field.
  void SetCumulativeLost(int32_t cumulative_lost);
  // The low 16 bits hold the highest sequence number received, the upper 16 the count of its
  // wraparounds: one wrap and number 5 give 65541.
  void SetExtHighestSeqNum(uint32_t ext_highest_seq_num) { extended_high_seq_num_ = ext_highest_seq_num; }
  void SetJitter(uint32_t jitter) { jitter_ = jitter; }
  void SetLastSr(uint32_t last_sr) { last_sr_ = last_sr; }
  // Counted in units of 1/65536 second, so half a second is 32768.
  void SetDelayLastSr(uint32_t delay_last_sr) { delay_since_last_sr_ = delay_last_sr; }

  uint32_t source_ssrc() const { return source_ssrc_; }
  uint8_t fraction_lost() const { return fraction_lost_; }
  int32_t cumulative_lost() const { return cumulative_lost_; }
  uint32_t extended_high_seq_num() const { return extended_high_seq_num_; }
  uint32_t jitter() const { return jitter_; }
  uint32_t last_sr() const { return last_sr_; }
  uint32_t delay_since_last_sr() const { return delay_since_last_sr_; }

 private:
  uint32_t source_ssrc_ = 0;
  uint8_t fraction_lost_ = 0;
  // Held in 32 bits but kept within the signed 24-bit range by the setter, so that Create loses
  // nothing.
  int32_t cumulative_lost_ = 0;
  uint32_t extended_high_seq_num_ = 0;
  uint32_t jitter_ = 0;
  uint32_t last_sr_ = 0;
  uint32_t delay_since_last_sr_ = 0;
};

// Largest value of the header's 5-bit count field, 31.
constexpr size_t kMaxNumberOfReportBlocks = 0x1F;

// Report of a participant that sends media: its clock and send totals, then up to 31 blocks on
// what it receives. The same object serves both directions: fill it with the setters and call
// Create, or call Parse and read the getters.
class SenderReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypeSr;

  // Expects a header that has already been parsed, and doesn't compare the packet type itself.
  // Returns false when the payload is too short for its count.
  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // Both halves are set together since they form one 64-bit time: whole seconds, and the fraction
  // in units of 2^-32 second.
  void SetNtp(uint32_t seconds, uint32_t fraction) {
    ntp_seconds_ = seconds;
    ntp_fraction_ = fraction;
  }
  void SetRtpTimestamp(uint32_t rtp_timestamp) { rtp_timestamp_ = rtp_timestamp; }
  void SetPacketCount(uint32_t packet_count) { sender_packet_count_ = packet_count; }
  void SetOctetCount(uint32_t octet_count) { sender_octet_count_ = octet_count; }
  // Returns false and ignores the block once the limit is reached.
  bool AddReportBlock(const ReportBlock& block);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint32_t ntp_seconds() const { return ntp_seconds_; }
  uint32_t ntp_fraction() const { return ntp_fraction_; }
  uint32_t rtp_timestamp() const { return rtp_timestamp_; }
  uint32_t sender_packet_count() const { return sender_packet_count_; }  // Read by tests: the report parse tests.
  uint32_t sender_octet_count() const { return sender_octet_count_; }  // Read by tests: as sender_packet_count.
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_; }

  // Size of the whole packet in bytes with its header; grows with each added block.
  size_t BlockLength() const override;
  // Appends the packet at *index. False means that no room could be made for it below max_length.
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  uint32_t ntp_seconds_ = 0;
  uint32_t ntp_fraction_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t sender_packet_count_ = 0;
  uint32_t sender_octet_count_ = 0;
  std::vector<ReportBlock> report_blocks_;
};

// Report of a participant that sends no media: the blocks without the sender's clock and totals.
class ReceiverReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypeRr;

  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  bool AddReportBlock(const ReportBlock& block);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  std::vector<ReportBlock> report_blocks_;
};

// Source description with CNAME items.
class Sdes : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypeSdes;
  // Bounded by the same 5-bit header count as the report blocks.
  static constexpr size_t kMaxNumberOfChunks = 0x1F;

  struct Chunk {
    uint32_t ssrc;
    // Raw bytes with an explicit length; no terminating zero is needed or added here.
    std::string cname;
  };

  // On false, chunks() still returns what it held before the call.
  bool Parse(const CommonHeader& packet);
  // CNAME of at most 255 bytes.
  bool AddCName(uint32_t ssrc, const std::string& cname);
  const std::vector<Chunk>& chunks() const { return chunks_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  // Padded size of one chunk. BlockLength sums it and Create advances by it, so both stay in step.
  static size_t ChunkLength(const Chunk& chunk);
  std::vector<Chunk> chunks_;
};

// Goodbye for the sender SSRC and optional further sources, with an optional text reason.
class Bye : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypeBye;

  // Always overwrites the source list and the reason once the source count fits the payload, so
  // nothing of an earlier packet remains after success.
  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // Test seam: the BYE forms the parser tests build and read back.
  bool SetCsrcs(const std::vector<uint32_t>& csrcs);
  void SetReason(const std::string& reason);  // Test seam: as SetCsrcs

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::string& reason() const { return reason_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  // Sources after the sender SSRC; the header count is this size plus one.
  std::vector<uint32_t> csrcs_;
  // At most 255 bytes on either path: SetReason cuts it, and a parsed length is a single byte.
  std::string reason_;
};

}  // namespace rtcp
}  // namespace webrtc
