/*
 * Reads and writes the framing shared by RTCP packets. Parse validates one header and records
 * where its payload lies, so a caller can walk a datagram with NextPacket. For writing, packets
 * share a buffer and an index: OnBufferFull hands a full buffer to the callback and resets the
 * index, while Build and BuildExternalBuffer deliver the remainder left after Create.
 */
#include "platform/rtp/rtcp_packet.h"

#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace rtcp {

bool CommonHeader::Parse(const uint8_t* buffer, size_t size_bytes) {
  if (size_bytes < kHeaderLength) {
    LOG_LIMITED(LS_WARNING, "RTCP packet of " << size_bytes << " bytes is shorter than its header");
    return false;
  }
  const uint8_t version = buffer[0] >> 6;
  if (version != kRtcpVersion) {
    LOG_LIMITED(LS_WARNING, "RTCP packet with version " << static_cast<int>(version) << " dropped");
    return false;
  }
  const bool has_padding = (buffer[0] & 0x20) != 0;
  count_or_format_ = buffer[0] & 0x1F;
  packet_type_ = buffer[1];
  // The length field counts 32-bit words without the header's own word: 6 gives 24 payload bytes,
  // 0 a bare header.
  payload_size_ = ByteReader::ReadU16(buffer + 2) * 4u;
  payload_ = buffer + kHeaderLength;
  padding_size_ = 0;
  if (size_bytes < kHeaderLength + payload_size_) {
    LOG_LIMITED(LS_WARNING, "RTCP packet announces " << payload_size_ << " payload bytes, "
                    << size_bytes - kHeaderLength << " present");
    return false;
  }
  if (has_padding) {
    if (payload_size_ == 0) {
      LOG_LIMITED(LS_WARNING, "RTCP packet with padding bit and no payload");
      return false;
    }
    // The last payload byte holds the padding count, which includes that byte itself, so 0 is
    // malformed.
    padding_size_ = payload_[payload_size_ - 1];
    if (padding_size_ == 0) {
      LOG_LIMITED(LS_WARNING, "RTCP packet with padding bit and a padding count of 0");
      return false;
    }
    if (padding_size_ > payload_size_) {
      LOG_LIMITED(LS_WARNING, "RTCP padding count " << static_cast<int>(padding_size_)
                      << " exceeds the payload of " << payload_size_ << " bytes");
      return false;
    }
    // Handlers see the payload without padding; packet_size() and NextPacket() add it back to
    // reach the true end.
    payload_size_ -= padding_size_;
  }
  return true;
}

std::vector<uint8_t> RtcpPacket::Build(size_t max_length) const {
  struct Collector : PacketReadyCallback {
    void OnPacketReady(uint8_t* data, size_t length) override {
      out.insert(out.end(), data, data + length);
    }
    std::vector<uint8_t> out;
  } collector;
  std::vector<uint8_t> buffer(max_length);
  size_t index = 0;
  if (!Create(buffer.data(), &index, max_length, &collector)) return {};
  // Buffers flushed during Create come first, then the tail that was never flushed.
  collector.out.insert(collector.out.end(), buffer.begin(), buffer.begin() + index);
  return collector.out;
}

bool RtcpPacket::BuildExternalBuffer(uint8_t* buffer, size_t max_length,
                                     PacketReadyCallback* callback) const {
  size_t index = 0;
  if (!Create(buffer, &index, max_length, callback)) return false;
  if (index > 0) callback->OnPacketReady(buffer, index);
  return true;
}

void RtcpPacket::CreateHeader(uint8_t count_or_format, uint8_t packet_type, size_t length,
                              uint8_t* buffer, size_t* pos) {
  buffer[*pos] = static_cast<uint8_t>((kRtcpVersion << 6) | (count_or_format & 0x1F));
  buffer[*pos + 1] = packet_type;
  // Inverse of Parse: a 12-byte packet stores 12 / 4 - 1 = 2, read back as 8 payload bytes.
  ByteWriter::WriteU16(buffer + *pos + 2, static_cast<uint16_t>(length / 4 - 1));
  *pos += kHeaderLength;
}

bool RtcpPacket::OnBufferFull(uint8_t* packet, size_t* index, PacketReadyCallback* callback) const {
  // With nothing written yet, flushing frees no room; failing here keeps a writer from retrying
  // forever.
  if (*index == 0 || !callback) return false;
  callback->OnPacketReady(packet, *index);
  *index = 0;
  return true;
}

size_t CompoundPacket::BlockLength() const {
  size_t length = 0;
  for (const RtcpPacket* p : packets_) length += p->BlockLength();
  return length;
}

bool CompoundPacket::Create(uint8_t* packet, size_t* index, size_t max_length,
                            PacketReadyCallback* callback) const {
  for (const RtcpPacket* p : packets_) {
    // Packets written or flushed before the failure are not taken back.
    if (!p->Create(packet, index, max_length, callback)) return false;
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
