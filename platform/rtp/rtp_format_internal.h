// Packetizer and depacketizer classes behind the factories of rtp_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/rtp/rtp_format.h"

namespace webrtc {

// RFC 6184 non-interleaved (or single NAL unit) mode.
class RtpPacketizerH264 : public RtpPacketizer {
 public:
  RtpPacketizerH264(size_t max_payload_len, H264PacketizationMode mode);
  void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader* fragmentation) override;
  bool NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) override;
  size_t PacketsLeft() const override { return packets_.size(); }

 private:
  struct Packet {
    enum Kind { kSingle, kStapA, kFuA } kind;
    size_t first_nalu;   // index into nalus_
    size_t nalu_count;   // STAP-A
    size_t offset;       // FU-A: offset into the NAL unit's payload (after its header)
    size_t length;       // FU-A: fragment bytes
    bool first_fragment;
    bool last_fragment;
  };

  const size_t max_payload_len_;
  const H264PacketizationMode mode_;
  const uint8_t* data_ = nullptr;
  std::vector<NaluSpan> nalus_;
  std::deque<Packet> packets_;
  bool failed_ = false;
};

class RtpDepacketizerH264 : public RtpDepacketizer {
 public:
  explicit RtpDepacketizerH264(bool svc) : svc_(svc) {}
  bool Parse(ParsedPayload* parsed, const uint8_t* payload, size_t length) override;

 private:
  const bool svc_;
  std::vector<uint8_t> buffer_;
};

// RFC 7798 without DONL.
class RtpPacketizerH265 : public RtpPacketizer {
 public:
  explicit RtpPacketizerH265(size_t max_payload_len);
  void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader* fragmentation) override;
  bool NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) override;
  size_t PacketsLeft() const override { return packets_.size(); }

 private:
  struct Packet {
    enum Kind { kSingle, kAp, kFu } kind;
    size_t first_nalu;
    size_t nalu_count;
    size_t offset;
    size_t length;
    bool first_fragment;
    bool last_fragment;
  };

  const size_t max_payload_len_;
  const uint8_t* data_ = nullptr;
  std::vector<NaluSpan> nalus_;
  std::deque<Packet> packets_;
  bool failed_ = false;
};

class RtpDepacketizerH265 : public RtpDepacketizer {
 public:
  bool Parse(ParsedPayload* parsed, const uint8_t* payload, size_t length) override;

 private:
  std::vector<uint8_t> buffer_;
};

class RtpDepacketizerRelay : public RtpDepacketizer {
 public:
  explicit RtpDepacketizerRelay(bool h265) : h265_(h265) {}
  bool Parse(ParsedPayload* parsed, const uint8_t* payload, size_t length) override;

 private:
  const bool h265_;
};

// Key frame NAL unit types.
bool IsH264KeyNalu(uint8_t nalu_type, const uint8_t* nalu, size_t length);
bool IsH265KeyNalu(uint8_t nalu_type);

}  // namespace webrtc
