// RTCP feedback messages (RFC 4585 section 6): generic NACK and the engine's layered NACK
// (transport layer, PT 205), PLI (payload specific, PT 206, FMT 1), FIR (RFC 5104, FMT 4) and
// REMB (application layer feedback, FMT 15, "REMB").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtp/rtcp_packet.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"

namespace webrtc {
namespace rtcp {

// Common part of RTPFB and PSFB messages: sender SSRC and media source SSRC.
class FeedbackPacket : public RtcpPacket {
 public:
  static constexpr size_t kCommonFeedbackLength = 8;  // the two SSRCs after the common header

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetMediaSsrc(uint32_t ssrc) { media_ssrc_ = ssrc; }
  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint32_t media_ssrc() const { return media_ssrc_; }

 protected:
  // Reads the two SSRCs; false (logged) when the 12-byte feedback header is incomplete.
  bool ParseCommonFeedback(const CommonHeader& packet);
  void CreateCommonFeedback(uint8_t* payload) const;

  uint32_t sender_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
};

class Nack : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypeRtpfb;
  static constexpr uint8_t kFeedbackMessageType = 1;
  static constexpr uint8_t kLayerFeedbackMessageType = kRtcpLayerNackFormat;

  // Parses format 1 (sequence numbers) or format 14 (layered items).
  bool Parse(const CommonHeader& packet);

  void SetPacketIds(const uint16_t* nack_list, size_t length);
  void SetPacketIds(const std::vector<uint16_t>& nack_list);
  const std::vector<uint16_t>& packet_ids() const { return packet_ids_; }

  // With layered items the packet is written in the layered form only.
  void SetLayerItems(const std::vector<LayerNackItem>& items) { layer_items_ = items; }
  const std::vector<LayerNackItem>& layer_items() const { return layer_items_; }
  bool is_layered() const { return !layer_items_.empty(); }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  struct PackedNack {
    uint16_t first_pid;
    uint16_t bitmask;
  };
  void Pack();
  void Unpack();
  bool CreateLayered(uint8_t* packet, size_t* index, size_t max_length,
                     PacketReadyCallback* callback) const;

  std::vector<PackedNack> packed_;
  std::vector<uint16_t> packet_ids_;
  std::vector<LayerNackItem> layer_items_;
};

class Pli : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypePsfb;
  static constexpr uint8_t kFeedbackMessageType = 1;

  bool Parse(const CommonHeader& packet);
  size_t BlockLength() const override { return kFeedbackHeaderLength; }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;
};

class Fir : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypePsfb;
  static constexpr uint8_t kFeedbackMessageType = 4;

  struct Request {
    uint32_t ssrc;
    uint8_t seq_nr;
  };

  bool Parse(const CommonHeader& packet);
  void AddRequestTo(uint32_t ssrc, uint8_t seq_num) { items_.push_back({ssrc, seq_num}); }
  const std::vector<Request>& requests() const { return items_; }

  size_t BlockLength() const override { return kFeedbackHeaderLength + 8 * items_.size(); }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  std::vector<Request> items_;
};

class Remb : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = kPacketTypePsfb;
  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr size_t kMaxNumberOfSsrcs = 0xFF;

  // Parses an application layer feedback message; false when it is not a REMB.
  bool Parse(const CommonHeader& packet);

  bool SetSsrcs(const std::vector<uint32_t>& ssrcs);
  void SetBitrateBps(uint64_t bitrate_bps) { bitrate_bps_ = bitrate_bps; }
  uint64_t bitrate_bps() const { return bitrate_bps_; }
  const std::vector<uint32_t>& ssrcs() const { return ssrcs_; }  // Read by tests: REMB parse and REMB sender tests.

  size_t BlockLength() const override { return kFeedbackHeaderLength + 8 + 4 * ssrcs_.size(); }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;
};

}  // namespace rtcp
}  // namespace webrtc
