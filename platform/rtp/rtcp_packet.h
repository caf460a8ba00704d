// RTCP packets (RFC 3550 section 6): the common header, the base class that writes packets into a
// bounded buffer (handing full buffers to a callback), and compound packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {
namespace rtcp {

constexpr uint8_t kRtcpVersion = 2;
constexpr size_t kHeaderLength = 4;
// Common header plus sender SSRC and media SSRC of RFC 4585 feedback.
constexpr size_t kFeedbackHeaderLength = 12;

enum RtcpPacketTypes : uint8_t {
  kPacketTypeSr = 200,
  kPacketTypeRr = 201,
  kPacketTypeSdes = 202,
  kPacketTypeBye = 203,
  kPacketTypeApp = 204,
  kPacketTypeRtpfb = 205,
  kPacketTypePsfb = 206,
  kPacketTypeXr = 207,
};

// The 4-byte header of one RTCP packet and where its payload lies.
class CommonHeader {
 public:
  // False (with a logged reason) for a truncated or malformed packet.
  bool Parse(const uint8_t* buffer, size_t size_bytes);

  uint8_t type() const { return packet_type_; }
  uint8_t fmt() const { return count_or_format_; }
  uint8_t count() const { return count_or_format_; }
  size_t payload_size_bytes() const { return payload_size_; }
  const uint8_t* payload() const { return payload_; }
  size_t packet_size() const { return kHeaderLength + payload_size_ + padding_size_; }
  const uint8_t* NextPacket() const { return payload_ + payload_size_ + padding_size_; }

 private:
  uint8_t packet_type_ = 0;
  uint8_t count_or_format_ = 0;
  uint8_t padding_size_ = 0;
  uint32_t payload_size_ = 0;
  const uint8_t* payload_ = nullptr;
};

class RtcpPacket {
 public:
  // Receives each filled buffer when a packet does not fit in what is left of it.
  class PacketReadyCallback {
   public:
    virtual void OnPacketReady(uint8_t* data, size_t length) = 0;

   protected:
    virtual ~PacketReadyCallback() = default;
  };

  virtual ~RtcpPacket() = default;

  // The packet alone (a packet too large for one buffer of `max_length` is split where its
  // format allows).
  // Test seam: the packet's bytes for the wire-format and parser tests (senders write with Create).
  std::vector<uint8_t> Build(size_t max_length = 1500) const;
  // Writes into `buffer`, flushing full buffers to `callback`, then the rest.
  bool BuildExternalBuffer(uint8_t* buffer, size_t max_length, PacketReadyCallback* callback) const;

  // Bytes this packet takes when written whole.
  virtual size_t BlockLength() const = 0;
  // Writes at `*index`, advancing it; calls OnBufferFull when out of room.
  virtual bool Create(uint8_t* packet, size_t* index, size_t max_length,
                      PacketReadyCallback* callback) const = 0;

 protected:
  // Writes the common header for a packet of `length` bytes (a multiple of 4).
  static void CreateHeader(uint8_t count_or_format, uint8_t packet_type, size_t length,
                           uint8_t* buffer, size_t* pos);
  // Hands the written part of the buffer to the callback and restarts at 0; false when there is
  // nothing to flush (the packet can never fit) or no callback.
  bool OnBufferFull(uint8_t* packet, size_t* index, PacketReadyCallback* callback) const;
};

// Several packets written back to back (RFC 3550 section 6.1).
class CompoundPacket : public RtcpPacket {
 public:
  // The packet must outlive this object.
  void Append(RtcpPacket* packet) { packets_.push_back(packet); }
  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  std::vector<RtcpPacket*> packets_;
};

}  // namespace rtcp
}  // namespace webrtc
