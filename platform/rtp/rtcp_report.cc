/*
 * Writes and parses RTCP sender and receiver reports, source descriptions and goodbye packets.
 * Every Create follows one path: it calls OnBufferFull until the whole packet fits behind *index,
 * writes the header, then the body, and moves *index past the bytes written. The fit test and the
 * header both take their size from BlockLength, so BlockLength and the writing code must agree to
 * the byte. Every Parse tests sizes before it reads the bytes they cover. The two report types
 * share ReportBlock for the block layout and ParseBlocks for reading the list.
 */
#include "platform/rtp/rtcp_report.h"

#include <algorithm>
#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace rtcp {

// ---- report block
//  0: SSRC of source | 4: fraction lost (8) cumulative lost (24) | 8: extended highest sequence
//  number | 12: interarrival jitter | 16: last SR | 20: delay since last SR

void ReportBlock::Parse(const uint8_t* buffer) {
  source_ssrc_ = ByteReader::ReadU32(buffer);
  fraction_lost_ = buffer[4];
  // The field is signed: duplicates can make received packets outnumber the expected ones, so the
  // loss can go below zero.
  cumulative_lost_ = ByteReader::ReadS24(buffer + 5);
  extended_high_seq_num_ = ByteReader::ReadU32(buffer + 8);
  jitter_ = ByteReader::ReadU32(buffer + 12);
  last_sr_ = ByteReader::ReadU32(buffer + 16);
  delay_since_last_sr_ = ByteReader::ReadU32(buffer + 20);
}

void ReportBlock::Create(uint8_t* buffer) const {
  ByteWriter::WriteU32(buffer, source_ssrc_);
  buffer[4] = fraction_lost_;
  // The mask keeps the low 24 bits of the two's complement value, so -1 is written as 0xFFFFFF.
  // The value survives only because it already lies in the range that SetCumulativeLost enforces.
  ByteWriter::WriteU24(buffer + 5, static_cast<uint32_t>(cumulative_lost_) & 0xFFFFFF);
  ByteWriter::WriteU32(buffer + 8, extended_high_seq_num_);
  ByteWriter::WriteU32(buffer + 12, jitter_);
  ByteWriter::WriteU32(buffer + 16, last_sr_);
  ByteWriter::WriteU32(buffer + 20, delay_since_last_sr_);
}

void ReportBlock::SetCumulativeLost(int32_t cumulative_lost) {
  // Saturates instead of wrapping: 9000000 is stored as 8388607. Without the upper bound, 8388608
  // would be written as 0x800000, which is the 24-bit pattern of -8388608.
  cumulative_lost_ = std::max(-(1 << 23), std::min(cumulative_lost, (1 << 23) - 1));
}

namespace {

// Replaces the content of `blocks` with `count` parsed blocks. The length is tested before the
// resize, so on false the old list is untouched; with a count of 0 the list ends up empty.
bool ParseBlocks(const uint8_t* data, size_t available, size_t count,
                 std::vector<ReportBlock>* blocks) {
  if (available < count * ReportBlock::kLength) return false;
  blocks->resize(count);
  for (size_t i = 0; i < count; ++i) (*blocks)[i].Parse(data + i * ReportBlock::kLength);
  return true;
}

}  // namespace

// ---- SR: header | sender SSRC | NTP seconds | NTP fraction | RTP timestamp | packets | octets |
// blocks

constexpr size_t kSenderInfoLength = 24;

bool SenderReport::Parse(const CommonHeader& packet) {
  const size_t count = packet.count();
  // The count comes from the packet, so it is checked against the real payload: two blocks need 24
  // + 2 * 24 = 72 bytes. The test precedes every assignment, so a rejected packet leaves this
  // object as it was. Bytes beyond the last block are accepted and ignored.
  if (packet.payload_size_bytes() < kSenderInfoLength + count * ReportBlock::kLength) {
    LOG_LIMITED(LS_WARNING, "Sender report of " << packet.payload_size_bytes()
                    << " payload bytes too short for " << count << " report blocks");
    return false;
  }
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ByteReader::ReadU32(p);
  ntp_seconds_ = ByteReader::ReadU32(p + 4);
  ntp_fraction_ = ByteReader::ReadU32(p + 8);
  rtp_timestamp_ = ByteReader::ReadU32(p + 12);
  sender_packet_count_ = ByteReader::ReadU32(p + 16);
  sender_octet_count_ = ByteReader::ReadU32(p + 20);
  // The subtraction can't wrap below zero, because the size test above guarantees at least
  // kSenderInfoLength bytes.
  return ParseBlocks(p + kSenderInfoLength, packet.payload_size_bytes() - kSenderInfoLength, count,
                     &report_blocks_);
}

bool SenderReport::AddReportBlock(const ReportBlock& block) {
  // The block count has to fit the header's count field. A block over the limit is dropped and the
  // caller learns it from the result.
  if (report_blocks_.size() >= kMaxNumberOfReportBlocks) return false;
  report_blocks_.push_back(block);
  return true;
}

size_t SenderReport::BlockLength() const {
  return kHeaderLength + kSenderInfoLength + report_blocks_.size() * ReportBlock::kLength;
}

bool SenderReport::Create(uint8_t* packet, size_t* index, size_t max_length,
                          PacketReadyCallback* callback) const {
  // Tested again after each flush, because OnBufferFull gets the index and may change it. When it
  // returns false, this packet has written nothing.
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  CreateHeader(static_cast<uint8_t>(report_blocks_.size()), kPacketType, BlockLength(), packet,
               index);
  uint8_t* p = packet + *index;
  ByteWriter::WriteU32(p, sender_ssrc_);
  ByteWriter::WriteU32(p + 4, ntp_seconds_);
  ByteWriter::WriteU32(p + 8, ntp_fraction_);
  ByteWriter::WriteU32(p + 12, rtp_timestamp_);
  ByteWriter::WriteU32(p + 16, sender_packet_count_);
  ByteWriter::WriteU32(p + 20, sender_octet_count_);
  *index += kSenderInfoLength;
  // The index moves by kLength per block, which together with the header and the sender info adds
  // up to BlockLength().
  for (const ReportBlock& block : report_blocks_) {
    block.Create(packet + *index);
    *index += ReportBlock::kLength;
  }
  return true;
}

// ---- RR: header | sender SSRC | blocks

bool ReceiverReport::Parse(const CommonHeader& packet) {
  const size_t count = packet.count();
  // The 4 bytes are the sender SSRC, the only fixed field here, so a report without blocks is
  // valid with a payload of 4 bytes. As in the sender report, nothing is assigned before this test
  // passes.
  if (packet.payload_size_bytes() < 4 + count * ReportBlock::kLength) {
    LOG_LIMITED(LS_WARNING, "Receiver report of " << packet.payload_size_bytes()
                    << " payload bytes too short for " << count << " report blocks");
    return false;
  }
  sender_ssrc_ = ByteReader::ReadU32(packet.payload());
  return ParseBlocks(packet.payload() + 4, packet.payload_size_bytes() - 4, count,
                     &report_blocks_);
}

bool ReceiverReport::AddReportBlock(const ReportBlock& block) {
  if (report_blocks_.size() >= kMaxNumberOfReportBlocks) return false;
  report_blocks_.push_back(block);
  return true;
}

size_t ReceiverReport::BlockLength() const {
  return kHeaderLength + 4 + report_blocks_.size() * ReportBlock::kLength;
}

bool ReceiverReport::Create(uint8_t* packet, size_t* index, size_t max_length,
                            PacketReadyCallback* callback) const {
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  CreateHeader(static_cast<uint8_t>(report_blocks_.size()), kPacketType, BlockLength(), packet,
               index);
  // Unlike a sender report, the blocks follow directly after this SSRC.
  ByteWriter::WriteU32(packet + *index, sender_ssrc_);
  *index += 4;
  for (const ReportBlock& block : report_blocks_) {
    block.Create(packet + *index);
    *index += ReportBlock::kLength;
  }
  return true;
}

// ---- SDES: chunks of SSRC, items (type, length, text), a terminating zero item type, zero
// padding to 32 bits

constexpr uint8_t kSdesEnd = 0;
// The one item type that Create writes and Parse keeps; Parse steps over other types by their
// length byte.
constexpr uint8_t kSdesCName = 1;

size_t Sdes::ChunkLength(const Chunk& chunk) {
  // SSRC, CNAME item, at least one terminating zero, padded to 32 bits.
  const size_t length = 4 + 2 + chunk.cname.size() + 1;
  // Rounds up to a multiple of 4. A one-byte CNAME gives 4 + 2 + 1 + 1 = 8 and stays 8; a two-byte
  // CNAME gives 9 and becomes 12.
  return (length + 3) & ~static_cast<size_t>(3);
}

bool Sdes::AddCName(uint32_t ssrc, const std::string& cname) {
  // Both limits come from the wire format: the chunk count goes into the header's count field and
  // the CNAME length into a single byte.
  if (chunks_.size() >= kMaxNumberOfChunks || cname.size() > 0xFF) return false;
  chunks_.push_back({ssrc, cname});
  return true;
}

size_t Sdes::BlockLength() const {
  size_t length = kHeaderLength;
  for (const Chunk& chunk : chunks_) length += ChunkLength(chunk);
  return length;
}

bool Sdes::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  CreateHeader(static_cast<uint8_t>(chunks_.size()), kPacketType, BlockLength(), packet, index);
  for (const Chunk& chunk : chunks_) {
    uint8_t* p = packet + *index;
    const size_t length = ChunkLength(chunk);
    // Clearing the whole chunk first supplies the terminating zero item and the padding. The
    // buffer may still hold bytes of an earlier packet, which would otherwise be sent as item
    // data.
    std::memset(p, 0, length);
    ByteWriter::WriteU32(p, chunk.ssrc);
    p[4] = kSdesCName;
    p[5] = static_cast<uint8_t>(chunk.cname.size());
    std::memcpy(p + 6, chunk.cname.data(), chunk.cname.size());
    *index += length;
  }
  return true;
}

bool Sdes::Parse(const CommonHeader& packet) {
  const uint8_t* p = packet.payload();
  const size_t size = packet.payload_size_bytes();
  // Chunks end on 32-bit boundaries, so another size is malformed. The padding step below also
  // relies on this to keep pos within size.
  if (size % 4 != 0) {
    LOG_LIMITED(LS_WARNING, "SDES payload of " << size << " bytes is not a multiple of 4");
    return false;
  }
  // Chunks are gathered locally and moved into chunks_ only at the end, so a packet that fails
  // halfway leaves the earlier result intact.
  std::vector<Chunk> chunks;
  size_t pos = 0;
  for (size_t c = 0; c < packet.count(); ++c) {
    if (pos + 4 > size) {
      LOG_LIMITED(LS_WARNING, "SDES chunk " << c << " truncated");
      return false;
    }
    Chunk chunk{ByteReader::ReadU32(p + pos), std::string()};
    pos += 4;
    bool cname_found = false;
    for (;;) {
      if (pos >= size) {
        LOG_LIMITED(LS_WARNING, "SDES chunk without end item");
        return false;
      }
      const uint8_t type = p[pos];
      // The end byte is always consumed: from pos 14 the next chunk starts at 16, and from an
      // aligned pos 16 it starts at 20.
      if (type == kSdesEnd) {
        // Skip to the next 32-bit boundary.
        pos = (pos + 4) & ~static_cast<size_t>(3);
        break;
      }
      // The order matters: the first test proves that the length byte exists before the second one
      // reads it.
      if (pos + 2 > size || pos + 2 + p[pos + 1] > size) {
        LOG_LIMITED(LS_WARNING, "SDES item runs past the packet");
        return false;
      }
      const uint8_t length = p[pos + 1];
      if (type == kSdesCName) {
        // A repeated CNAME item in the same chunk overwrites the earlier one.
        chunk.cname.assign(reinterpret_cast<const char*>(p + pos + 2), length);
        cname_found = true;
      }
      pos += 2 + length;
    }
    // A chunk without a CNAME is valid but leaves no entry, so chunks() can be shorter than the
    // packet's count.
    if (cname_found) chunks.push_back(chunk);
  }
  chunks_ = std::move(chunks);
  return true;
}

// ---- BYE: header (SC) | SSRC/CSRC list | optional length-prefixed reason, zero padded

bool Bye::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  // The sender SSRC takes one of the 31 places in the count field, which leaves 30 for the list. A
  // longer list is refused and the old one stays.
  if (csrcs.size() > 0x1F - 1) return false;
  csrcs_ = csrcs;
  return true;
}

// Cut to 255 bytes, the most that the one-byte length prefix can express.
void Bye::SetReason(const std::string& reason) { reason_ = reason.substr(0, 0xFF); }

size_t Bye::BlockLength() const {
  size_t length = kHeaderLength + 4 * (1 + csrcs_.size());
  // The length byte counts towards the padding: a 3-byte reason takes 4 bytes, a 4-byte reason
  // takes 8. An empty reason takes none, not even the length byte.
  if (!reason_.empty()) length += (1 + reason_.size() + 3) & ~static_cast<size_t>(3);
  return length;
}

bool Bye::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  const size_t start = *index;
  CreateHeader(static_cast<uint8_t>(1 + csrcs_.size()), kPacketType, BlockLength(), packet, index);
  ByteWriter::WriteU32(packet + *index, sender_ssrc_);
  *index += 4;
  for (uint32_t csrc : csrcs_) {
    ByteWriter::WriteU32(packet + *index, csrc);
    *index += 4;
  }
  if (!reason_.empty()) {
    // Measured from the packet's start, so the index lands exactly where the header's length says
    // the packet ends, padding included.
    const size_t end = start + BlockLength();
    std::memset(packet + *index, 0, end - *index);
    packet[*index] = static_cast<uint8_t>(reason_.size());
    std::memcpy(packet + *index + 1, reason_.data(), reason_.size());
    *index = end;
  }
  return true;
}

bool Bye::Parse(const CommonHeader& packet) {
  const size_t src_count = packet.count();
  const size_t size = packet.payload_size_bytes();
  if (size < 4 * src_count) {
    LOG_LIMITED(LS_WARNING, "BYE of " << size << " payload bytes too short for " << src_count
                    << " sources");
    return false;
  }
  const uint8_t* p = packet.payload();
  // A count of 0 is legal and yields SSRC 0. The first source is the sender; the loop below starts
  // at 1 for the rest.
  sender_ssrc_ = src_count > 0 ? ByteReader::ReadU32(p) : 0;
  csrcs_.clear();
  for (size_t i = 1; i < src_count; ++i) csrcs_.push_back(ByteReader::ReadU32(p + 4 * i));
  reason_.clear();
  const size_t reason_pos = 4 * src_count;
  // Bytes after the source list mean that a reason is present; without them it stays empty.
  if (size > reason_pos) {
    const size_t length = p[reason_pos];
    // At this point the SSRC and the list are already replaced and the reason is cleared, so after
    // a false result the fields hold a mix of new and empty values.
    if (reason_pos + 1 + length > size) {
      LOG_LIMITED(LS_WARNING, "BYE reason runs past the packet");
      return false;
    }
    reason_.assign(reinterpret_cast<const char*>(p + reason_pos + 1), length);
  }
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
