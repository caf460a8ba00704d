/*
 * Converts NACK, PLI, FIR and REMB feedback between objects and RTCP bytes. Parse reads the two
 * SSRCs through ParseCommonFeedback and then the message's own entries; apart from the layered
 * NACK format and the REMB identifier it does not check the message kind, so the caller has to
 * pick the class by packet type and format. Create writes at *index, where max_length is an offset
 * from the start of the buffer, and calls OnBufferFull when room runs out. A NACK can be split
 * over several packets, while the other messages are written whole.
 */
#include "platform/rtp/rtcp_feedback.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace rtcp {

bool FeedbackPacket::ParseCommonFeedback(const CommonHeader& packet) {
  if (packet.payload_size_bytes() < kCommonFeedbackLength) {
    LOG_LIMITED(LS_WARNING, "Invalid RTCP packet: Too little data (" << packet.packet_size()
                                << " bytes) left in buffer to parse a 12 byte RTPFB/PSFB message.");
    return false;
  }
  sender_ssrc_ = ByteReader::ReadU32(packet.payload());
  media_ssrc_ = ByteReader::ReadU32(packet.payload() + 4);
  return true;
}

void FeedbackPacket::CreateCommonFeedback(uint8_t* payload) const {
  ByteWriter::WriteU32(payload, sender_ssrc_);
  ByteWriter::WriteU32(payload + 4, media_ssrc_);
}

// ---- generic NACK (RFC 4585 section 6.2.1): FCI entries of PID (16) and BLP (16)

constexpr size_t kNackItemLength = 4;

void Nack::SetPacketIds(const uint16_t* nack_list, size_t length) {
  packet_ids_.assign(nack_list, nack_list + length);
  Pack();
}

void Nack::SetPacketIds(const std::vector<uint16_t>& nack_list) {
  SetPacketIds(nack_list.data(), nack_list.size());
}

// Folds the list into items of one number plus a mask for the 16 numbers after it. The list 10,
// 12, 26, 27 becomes {10, 0x8002} and {27, 0}: 12 sets bit 1, 26 sets bit 15, and 27 would need
// bit 16. The 16-bit subtraction carries across the wrap, so 0 after 65535 is bit 0. A repeated or
// smaller number gives a large shift and starts a new item.
void Nack::Pack() {
  packed_.clear();
  auto it = packet_ids_.begin();
  while (it != packet_ids_.end()) {
    PackedNack item{*it, 0};
    for (++it; it != packet_ids_.end(); ++it) {
      const uint16_t shift = static_cast<uint16_t>(*it - item.first_pid - 1);
      if (shift > 15) break;
      item.bitmask |= static_cast<uint16_t>(1u << shift);
    }
    packed_.push_back(item);
  }
}

void Nack::Unpack() {
  packet_ids_.clear();
  for (const PackedNack& item : packed_) {
    packet_ids_.push_back(item.first_pid);
    for (int k = 0; k < 16; ++k) {
      if (item.bitmask & (1u << k)) {
        packet_ids_.push_back(static_cast<uint16_t>(item.first_pid + k + 1));
      }
    }
  }
}

bool Nack::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet)) return false;
  const uint8_t* fci = packet.payload() + kCommonFeedbackLength;
  const size_t fci_size = packet.payload_size_bytes() - kCommonFeedbackLength;
  // All three lists are emptied, since a leftover layer item in a reused object would make
  // is_layered() true for a plain NACK.
  packed_.clear();
  layer_items_.clear();
  packet_ids_.clear();
  if (packet.fmt() == kLayerFeedbackMessageType) {
    // Bytes at the end that are too few for an item are ignored, which also covers short padding.
    // A layered message without items is accepted.
    for (size_t pos = 0; pos + kLayerNackItemLength <= fci_size; pos += kLayerNackItemLength) {
      layer_items_.push_back(ReadLayerNackItem(fci + pos));
    }
    return true;
  }
  if (fci_size < kNackItemLength) {
    LOG_LIMITED(LS_WARNING, "NACK without items (" << packet.payload_size_bytes() << " payload bytes)");
    return false;
  }
  for (size_t pos = 0; pos + kNackItemLength <= fci_size; pos += kNackItemLength) {
    packed_.push_back({ByteReader::ReadU16(fci + pos), ByteReader::ReadU16(fci + pos + 2)});
  }
  Unpack();
  return true;
}

// This is the size as a single packet. When Create has to split the items, each further packet
// adds its own header, so the total is larger.
size_t Nack::BlockLength() const {
  if (is_layered()) return LayerNackPacketLength(layer_items_.size());
  return kFeedbackHeaderLength + packed_.size() * kNackItemLength;
}

bool Nack::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  if (is_layered()) return CreateLayered(packet, index, max_length, callback);
  if (packed_.empty()) return false;
  size_t next = 0;
  while (next < packed_.size()) {
    // The comparison keeps the unsigned subtraction from wrapping when *index is already past
    // max_length. The room is worked out again on each round because OnBufferFull receives the
    // index by pointer. With 30 bytes left, (30 - 12) / 4 = 4 items go into this packet and the
    // rest wait for the next.
    size_t room = max_length > *index ? max_length - *index : 0;
    if (room < kFeedbackHeaderLength + kNackItemLength) {
      if (!OnBufferFull(packet, index, callback)) return false;
      continue;
    }
    const size_t count =
        std::min((room - kFeedbackHeaderLength) / kNackItemLength, packed_.size() - next);
    const size_t length = kFeedbackHeaderLength + count * kNackItemLength;
    CreateHeader(kFeedbackMessageType, kPacketType, length, packet, index);
    CreateCommonFeedback(packet + *index);
    *index += kCommonFeedbackLength;
    for (size_t i = next; i < next + count; ++i) {
      ByteWriter::WriteU16(packet + *index, packed_[i].first_pid);
      ByteWriter::WriteU16(packet + *index + 2, packed_[i].bitmask);
      *index += kNackItemLength;
    }
    next += count;
  }
  return true;
}

bool Nack::CreateLayered(uint8_t* packet, size_t* index, size_t max_length,
                         PacketReadyCallback* callback) const {
  size_t next = 0;
  while (next < layer_items_.size()) {
    const size_t room = max_length > *index ? max_length - *index : 0;
    size_t count = 0;
    while (next + count < layer_items_.size() && LayerNackPacketLength(count + 1) <= room) ++count;
    if (count == 0) {
      if (!OnBufferFull(packet, index, callback)) return false;
      continue;
    }
    const size_t length = LayerNackPacketLength(count);
    // The end is fixed before CreateHeader moves *index. The padding loop below fills up to it, so
    // the bytes written match the length announced in the header.
    const size_t end = *index + length;
    CreateHeader(kLayerFeedbackMessageType, kPacketType, length, packet, index);
    CreateCommonFeedback(packet + *index);
    *index += kCommonFeedbackLength;
    for (size_t i = next; i < next + count; ++i) {
      WriteLayerNackItem(layer_items_[i], packet + *index);
      *index += kLayerNackItemLength;
    }
    while (*index < end) packet[(*index)++] = kLayerNackPaddingByte;
    next += count;
  }
  return true;
}

// ---- PLI (RFC 4585 section 6.3.1): no FCI

bool Pli::Parse(const CommonHeader& packet) { return ParseCommonFeedback(packet); }

bool Pli::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  CreateHeader(kFeedbackMessageType, kPacketType, BlockLength(), packet, index);
  CreateCommonFeedback(packet + *index);
  *index += kCommonFeedbackLength;
  return true;
}

// ---- FIR (RFC 5104 section 4.3.1): media SSRC 0, entries of SSRC (32), seq nr (8), reserved (24)

bool Fir::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet)) return false;
  const size_t fci_size = packet.payload_size_bytes() - kCommonFeedbackLength;
  // At least one whole 8-byte entry is required: 20 bytes are refused because 4 are left over. The
  // earlier requests stay in place on failure.
  if (fci_size < 8 || fci_size % 8 != 0) {
    LOG_LIMITED(LS_WARNING, "FIR with " << fci_size << " FCI bytes is invalid");
    return false;
  }
  items_.clear();
  const uint8_t* fci = packet.payload() + kCommonFeedbackLength;
  for (size_t pos = 0; pos < fci_size; pos += 8) {
    items_.push_back({ByteReader::ReadU32(fci + pos), fci[pos + 4]});
  }
  return true;
}

bool Fir::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  if (items_.empty()) return false;
  // The requests are not split, so this repeats until the whole message fits or OnBufferFull gives
  // up.
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  CreateHeader(kFeedbackMessageType, kPacketType, BlockLength(), packet, index);
  ByteWriter::WriteU32(packet + *index, sender_ssrc_);
  ByteWriter::WriteU32(packet + *index + 4, 0);
  *index += kCommonFeedbackLength;
  for (const Request& request : items_) {
    ByteWriter::WriteU32(packet + *index, request.ssrc);
    packet[*index + 4] = request.seq_nr;
    packet[*index + 5] = 0;
    packet[*index + 6] = 0;
    packet[*index + 7] = 0;
    *index += 8;
  }
  return true;
}

// ---- REMB: unique identifier "REMB" | Num SSRC (8) | BR Exp (6) | BR Mantissa (18) | SSRCs

constexpr uint32_t kRembIdentifier = 0x52454D42;  // "REMB"
constexpr uint32_t kMaxMantissa = 0x3FFFF;

// The count travels in one byte, hence the limit of 255. A longer list is refused and the old one
// kept.
bool Remb::SetSsrcs(const std::vector<uint32_t>& ssrcs) {
  if (ssrcs.size() > kMaxNumberOfSsrcs) return false;
  ssrcs_ = ssrcs;
  return true;
}

bool Remb::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet)) return false;
  const size_t size = packet.payload_size_bytes();
  const uint8_t* p = packet.payload();
  if (size < kCommonFeedbackLength + 8) {
    LOG_LIMITED(LS_WARNING, "REMB of " << size << " payload bytes is too short");
    return false;
  }
  // Other application layer feedback can share this format number, so a different identifier is no
  // error and is not logged.
  if (ByteReader::ReadU32(p + 8) != kRembIdentifier) return false;
  const size_t count = p[12];
  if (size != kCommonFeedbackLength + 8 + 4 * count) {
    LOG_LIMITED(LS_WARNING, "REMB of " << size << " payload bytes does not hold " << count << " SSRCs");
    return false;
  }
  const uint8_t exponent = p[13] >> 2;
  const uint64_t mantissa = (static_cast<uint32_t>(p[13] & 0x03) << 16) | ByteReader::ReadU16(p + 14);
  // Shifting back reveals lost high bits: mantissa 3 with exponent 63 comes back as 1 and is
  // refused. bitrate_bps_ is written before that check, so it is meaningful only after a true
  // return.
  bitrate_bps_ = mantissa << exponent;
  if (exponent >= 64 || (bitrate_bps_ >> exponent) != mantissa) {
    LOG_LIMITED(LS_WARNING, "REMB bitrate " << mantissa << "*2^" << static_cast<int>(exponent)
                    << " overflows");
    return false;
  }
  ssrcs_.clear();
  for (size_t i = 0; i < count; ++i) ssrcs_.push_back(ByteReader::ReadU32(p + 16 + 4 * i));
  return true;
}

bool Remb::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  CreateHeader(kFeedbackMessageType, kPacketType, BlockLength(), packet, index);
  ByteWriter::WriteU32(packet + *index, sender_ssrc_);
  ByteWriter::WriteU32(packet + *index + 4, 0);
  *index += kCommonFeedbackLength;
  ByteWriter::WriteU32(packet + *index, kRembIdentifier);
  // Takes the smallest exponent that brings the bitrate down to 18 bits. For 1000000 that is 2
  // with mantissa 250000; 1000001 gives the same pair, as the bits shifted out are dropped and the
  // value is rounded down. Even a full 64-bit bitrate needs only exponent 46, which fits the 6-bit
  // field.
  uint8_t exponent = 0;
  while ((bitrate_bps_ >> exponent) > kMaxMantissa) ++exponent;
  const uint32_t mantissa = static_cast<uint32_t>(bitrate_bps_ >> exponent);
  packet[*index + 4] = static_cast<uint8_t>(ssrcs_.size());
  // The exponent shares this byte with the top two mantissa bits: 2 and 250000 (0x3D090) give
  // 0x0B, followed by 0xD090.
  packet[*index + 5] = static_cast<uint8_t>((exponent << 2) | (mantissa >> 16));
  ByteWriter::WriteU16(packet + *index + 6, static_cast<uint16_t>(mantissa));
  *index += 8;
  for (uint32_t ssrc : ssrcs_) {
    ByteWriter::WriteU32(packet + *index, ssrc);
    *index += 4;
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
