// Packetizer and depacketizer classes behind the factories of rtp_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/rtp/rtp_format.h"

namespace webrtc {

// What the H.264 and H.265 packetizers share: the frame's NAL units and the plan of whole,
// aggregated and fragmented units they go out as. Each codec writes its own payload headers.
class NaluPacketizer : public RtpPacketizer {
 public:
  bool NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) override;

 protected:
  struct Packet {
    enum Kind { kSingle, kAggregate, kFragment } kind;
    size_t first_nalu;   // index into nalus_
    size_t nalu_count;   // aggregate
    size_t offset;       // fragment: offset into the NAL unit's payload (after its header)
    size_t length;       // fragment bytes
    bool first_fragment;
    bool last_fragment;
  };
  // Header bytes of the codec: a NAL unit's own header, the headers in front of a fragment, and
  // the payload header of an aggregate.
  struct HeaderSizes {
    size_t nal;
    size_t fragment;
    size_t aggregate;
  };

  NaluPacketizer(size_t max_payload_len, HeaderSizes headers)
      : max_payload_len_(max_payload_len), headers_(headers) {}
  // Takes the frame and finds its NAL units; false (the frame fails) when there are none or the
  // payload is shorter than `min_payload_len`.
  bool Start(const uint8_t* payload_data, size_t payload_size, const RTPFragmentationHeader* fragmentation,
             size_t min_payload_len);
  // A unit larger than the payload goes in nearly equal fragments; with `aggregate`, a run of
  // two or more units that fit together goes in one aggregate; any other unit goes whole.
  void Plan(bool aggregate);
  const uint8_t* Unit(size_t index) const { return data_ + nalus_[index].offset; }
  // The aggregate's payload header and the fragment's headers and bytes; the fragment's size.
  virtual void WriteAggregateHeader(uint8_t* buffer, const Packet& packet) const = 0;
  virtual size_t WriteFragment(uint8_t* buffer, const Packet& packet) const = 0;

  const size_t max_payload_len_;
  const HeaderSizes headers_;
  const uint8_t* data_ = nullptr;
  std::vector<NaluSpan> nalus_;
  std::deque<Packet> packets_;
  bool failed_ = false;
};

// RFC 6184 non-interleaved (or single NAL unit) mode.
class RtpPacketizerH264 : public NaluPacketizer {
 public:
  RtpPacketizerH264(size_t max_payload_len, H264PacketizationMode mode);
  void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader* fragmentation) override;

 private:
  void WriteAggregateHeader(uint8_t* buffer, const Packet& packet) const override;
  size_t WriteFragment(uint8_t* buffer, const Packet& packet) const override;

  const H264PacketizationMode mode_;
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
class RtpPacketizerH265 : public NaluPacketizer {
 public:
  explicit RtpPacketizerH265(size_t max_payload_len);
  void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader* fragmentation) override;

 private:
  void WriteAggregateHeader(uint8_t* buffer, const Packet& packet) const override;
  size_t WriteFragment(uint8_t* buffer, const Packet& packet) const override;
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
