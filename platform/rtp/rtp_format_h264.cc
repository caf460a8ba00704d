// H.264 (RFC 6184) and H.265 (RFC 7798) payload formats, and the relay's raw chunks.
#include <algorithm>
#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtp_format_internal.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

constexpr uint8_t kH264TypeMask = 0x1F;
constexpr uint8_t kH264FBit = 0x80;
constexpr uint8_t kH264NriMask = 0x60;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kStapB = 25;
constexpr uint8_t kMtap16 = 26;
constexpr uint8_t kMtap24 = 27;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kFuB = 29;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr size_t kNaluSizeLength = 2;

constexpr uint8_t kH264Idr = 5;
constexpr uint8_t kH264Sps = 7;
constexpr uint8_t kH264Prefix = 14;
constexpr uint8_t kH264SubsetSps = 15;
constexpr uint8_t kH264SliceExtension = 20;

constexpr uint8_t kH265Ap = 48;
constexpr uint8_t kH265Fu = 49;
constexpr uint8_t kH265Paci = 50;
constexpr uint8_t kH265Vps = 32;
constexpr uint8_t kH265Sps = 33;
constexpr size_t kH265NalHeaderLength = 2;

uint8_t H265Type(const uint8_t* nal) { return (nal[0] >> 1) & 0x3F; }
uint8_t H265LayerId(const uint8_t* nal) {
  return static_cast<uint8_t>(((nal[0] & 0x01) << 5) | (nal[1] >> 3));
}
uint8_t H265Tid(const uint8_t* nal) { return nal[1] & 0x07; }

// Splits `size` bytes into `count` nearly equal pieces; returns piece `index`'s (offset, length).
void EqualPiece(size_t size, size_t count, size_t index, size_t* offset, size_t* length) {
  const size_t base = size / count;
  const size_t extra = size % count;
  *offset = index * base + std::min(index, extra);
  *length = base + (index < extra ? 1 : 0);
}

void SetH264Header(RtpDepacketizer::ParsedPayload* parsed, RtpVideoCodecTypes codec,
                   H264PacketizationTypes type, uint8_t nalu_type, bool first) {
  RTPVideoHeader& video = parsed->type.Video;
  video.width = 0;
  video.height = 0;
  video.codec = codec;
  video.isFirstPacket = first;
  video.codecHeader.H264.packetization_type = type;
  video.codecHeader.H264.nalu_type = nalu_type;
  video.codecHeader.H264.has_sps = false;
  video.codecHeader.H264.has_idr = false;
}

void NoteH264Nalu(RtpDepacketizer::ParsedPayload* parsed, const uint8_t* nalu, size_t length) {
  const uint8_t type = nalu[0] & kH264TypeMask;
  RTPVideoHeaderH264& h = parsed->type.Video.codecHeader.H264;
  if (type == kH264Sps || type == kH264SubsetSps) h.has_sps = true;
  if (type == kH264Idr) h.has_idr = true;
  if (IsH264KeyNalu(type, nalu, length)) parsed->frame_type = kVideoFrameKey;
}

void NoteH265Nalu(RtpDepacketizer::ParsedPayload* parsed, uint8_t type) {
  RTPVideoHeaderH264& h = parsed->type.Video.codecHeader.H264;
  if (type == kH265Sps) h.has_sps = true;
  if (type >= 16 && type <= 21) h.has_idr = true;
  if (IsH265KeyNalu(type)) parsed->frame_type = kVideoFrameKey;
}

// Checks the 16-bit size / NAL unit sequence of an aggregate and calls `note` for each unit.
template <typename Note>
bool WalkAggregate(const uint8_t* data, size_t length, size_t min_nal, Note note) {
  size_t pos = 0;
  size_t count = 0;
  while (pos < length) {
    if (pos + kNaluSizeLength > length) return false;
    const size_t nal = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
    pos += kNaluSizeLength;
    if (nal < min_nal || pos + nal > length) return false;
    note(data + pos, nal);
    pos += nal;
    ++count;
  }
  return count > 0;
}

}  // namespace

bool IsH264KeyNalu(uint8_t nalu_type, const uint8_t* nalu, size_t length) {
  switch (nalu_type) {
    case kH264Idr:
    case kH264Sps:
    case kH264SubsetSps:
      return true;
    case kH264Prefix:
    case kH264SliceExtension:
      // SVC extension: svc_extension_flag and idr_flag (RFC 6190 section 1.1.3).
      return length >= 2 && (nalu[1] & 0x80) && (nalu[1] & 0x40);
    default:
      return false;
  }
}

bool IsH265KeyNalu(uint8_t nalu_type) {
  return (nalu_type >= 16 && nalu_type <= 21) || nalu_type == kH265Vps || nalu_type == kH265Sps;
}

// ---- NAL unit packetizers

bool NaluPacketizer::Start(const uint8_t* payload_data, size_t payload_size,
                           const RTPFragmentationHeader* fragmentation, size_t min_payload_len) {
  data_ = payload_data;
  nalus_ = FindNaluSpans(payload_data, payload_size, fragmentation);
  packets_.clear();
  failed_ = nalus_.empty() || max_payload_len_ < min_payload_len;
  return !failed_;
}

void NaluPacketizer::Plan(bool aggregate) {
  size_t i = 0;
  while (i < nalus_.size()) {
    const size_t size = nalus_[i].length;
    if (size > max_payload_len_) {
      const size_t fragment_room = max_payload_len_ - headers_.fragment;
      const size_t data = size - headers_.nal;
      const size_t count = (data + fragment_room - 1) / fragment_room;
      for (size_t k = 0; k < count; ++k) {
        size_t offset, length;
        EqualPiece(data, count, k, &offset, &length);
        packets_.push_back({Packet::kFragment, i, 1, offset, length, k == 0, k + 1 == count});
      }
      ++i;
      continue;
    }
    size_t j = i;
    if (aggregate) {
      size_t total = headers_.aggregate;
      while (j < nalus_.size() && total + kNaluSizeLength + nalus_[j].length <= max_payload_len_) {
        total += kNaluSizeLength + nalus_[j].length;
        ++j;
      }
    }
    if (j - i >= 2) {
      packets_.push_back({Packet::kAggregate, i, j - i, 0, 0, true, true});
      i = j;
    } else {
      packets_.push_back({Packet::kSingle, i, 1, 0, size, true, true});
      ++i;
    }
  }
}

bool NaluPacketizer::NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) {
  if (failed_ || packets_.empty()) return false;
  const Packet packet = packets_.front();
  packets_.pop_front();
  const NaluSpan& first = nalus_[packet.first_nalu];
  switch (packet.kind) {
    case Packet::kSingle:
      std::memcpy(buffer, data_ + first.offset, first.length);
      *bytes_to_send = first.length;
      break;
    case Packet::kAggregate: {
      // Each unit with its 16-bit size, after the payload header.
      size_t pos = headers_.aggregate;
      for (size_t k = 0; k < packet.nalu_count; ++k) {
        const NaluSpan& span = nalus_[packet.first_nalu + k];
        buffer[pos] = static_cast<uint8_t>(span.length >> 8);
        buffer[pos + 1] = static_cast<uint8_t>(span.length);
        std::memcpy(buffer + pos + 2, data_ + span.offset, span.length);
        pos += kNaluSizeLength + span.length;
      }
      WriteAggregateHeader(buffer, packet);
      *bytes_to_send = pos;
      break;
    }
    case Packet::kFragment:
      *bytes_to_send = WriteFragment(buffer, packet);
      break;
  }
  *last_packet = packets_.empty();
  return true;
}

// ---- H.264 packetizer

// A one-byte NAL header; FU indicator and FU header; the STAP-A NAL header.
RtpPacketizerH264::RtpPacketizerH264(size_t max_payload_len, H264PacketizationMode mode)
    : NaluPacketizer(max_payload_len, {1, 2, 1}), mode_(mode) {}

void RtpPacketizerH264::SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                       const RTPFragmentationHeader* fragmentation) {
  if (!Start(payload_data, payload_size, fragmentation, 3)) return;
  if (mode_ == kH264SingleNalUnitMode) {
    for (const NaluSpan& span : nalus_) {
      if (span.length <= max_payload_len_) continue;
      LOG(LS_ERROR) << "NAL unit of " << span.length << " bytes does not fit a payload of "
                    << max_payload_len_ << " bytes in single NAL unit mode";
      failed_ = true;
      return;
    }
  }
  Plan(mode_ == kH264NonInterleaved);
}

void RtpPacketizerH264::WriteAggregateHeader(uint8_t* buffer, const Packet& packet) const {
  uint8_t f = 0;
  uint8_t nri = 0;
  for (size_t k = 0; k < packet.nalu_count; ++k) {
    const uint8_t* unit = Unit(packet.first_nalu + k);
    f |= unit[0] & kH264FBit;
    nri = std::max<uint8_t>(nri, unit[0] & kH264NriMask);
  }
  buffer[0] = static_cast<uint8_t>(f | nri | kStapA);
}

size_t RtpPacketizerH264::WriteFragment(uint8_t* buffer, const Packet& packet) const {
  const uint8_t* nal = Unit(packet.first_nalu);
  buffer[0] = static_cast<uint8_t>((nal[0] & (kH264FBit | kH264NriMask)) | kFuA);
  buffer[1] = static_cast<uint8_t>((packet.first_fragment ? kFuStart : 0) | (packet.last_fragment ? kFuEnd : 0) |
                                   (nal[0] & kH264TypeMask));
  std::memcpy(buffer + 2, nal + 1 + packet.offset, packet.length);
  return 2 + packet.length;
}

// ---- H.264 depacketizer

bool RtpDepacketizerH264::Parse(ParsedPayload* parsed, const uint8_t* payload, size_t length) {
  if (length == 0) {
    LOG_LIMITED(LS_WARNING, "Empty H.264 payload");
    return false;
  }
  const RtpVideoCodecTypes codec = svc_ ? kRtpVideoOpenH264Svc : kRtpVideoH264;
  parsed->frame_type = kVideoFrameDelta;
  const uint8_t type = payload[0] & kH264TypeMask;
  if (type == kStapA) {
    SetH264Header(parsed, codec, kH264StapA, 0, true);
    bool first_unit = true;
    bool ok = WalkAggregate(payload + 1, length - 1, 1, [&](const uint8_t* unit, size_t len) {
      if (first_unit) parsed->type.Video.codecHeader.H264.nalu_type = unit[0] & kH264TypeMask;
      first_unit = false;
      NoteH264Nalu(parsed, unit, len);
    });
    if (!ok) {
      LOG_LIMITED(LS_WARNING, "STAP-A packet with incorrect NAL unit lengths");
      return false;
    }
    parsed->payload = payload + 1;
    parsed->payload_length = length - 1;
    return true;
  }
  if (type == kFuA) {
    if (length < 3) {
      LOG_LIMITED(LS_WARNING, "FU-A packet of " << length << " bytes is too short");
      return false;
    }
    const bool start = (payload[1] & kFuStart) != 0;
    const bool end = (payload[1] & kFuEnd) != 0;
    if (start && end) {
      LOG_LIMITED(LS_WARNING, "FU-A packet with both start and end bits");
      return false;
    }
    const uint8_t original_type = payload[1] & kH264TypeMask;
    const uint8_t original_header = static_cast<uint8_t>((payload[0] & (kH264FBit | kH264NriMask)) |
                                                         original_type);
    SetH264Header(parsed, codec, kH264FuA, original_type, start);
    if (start) {
      buffer_.resize(length - 1);
      buffer_[0] = original_header;
      std::memcpy(buffer_.data() + 1, payload + 2, length - 2);
      parsed->payload = buffer_.data();
      parsed->payload_length = buffer_.size();
      NoteH264Nalu(parsed, buffer_.data(), buffer_.size());
    } else {
      parsed->payload = payload + 2;
      parsed->payload_length = length - 2;
      // Later fragments still tell the unit's type.
      if (original_type == kH264Idr) parsed->frame_type = kVideoFrameKey;
    }
    return true;
  }
  if (type == 0 || type == kStapB || type == kMtap16 || type == kMtap24 || type == kFuB ||
      type > kFuB) {
    LOG_LIMITED(LS_WARNING, "Unsupported H.264 NAL unit type " << static_cast<int>(type));
    return false;
  }
  SetH264Header(parsed, codec, kH264SingleNalu, type, true);
  NoteH264Nalu(parsed, payload, length);
  parsed->payload = payload;
  parsed->payload_length = length;
  return true;
}

// ---- H.265 packetizer

// A two-byte NAL header; PayloadHdr and FU header; the aggregation packet's PayloadHdr.
RtpPacketizerH265::RtpPacketizerH265(size_t max_payload_len)
    : NaluPacketizer(max_payload_len, {kH265NalHeaderLength, 3, kH265NalHeaderLength}) {}

void RtpPacketizerH265::SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                       const RTPFragmentationHeader* fragmentation) {
  if (!Start(payload_data, payload_size, fragmentation, 4)) return;
  for (const NaluSpan& span : nalus_) {
    if (span.length < kH265NalHeaderLength) {
      LOG(LS_ERROR) << "H.265 NAL unit of " << span.length << " bytes has no header";
      failed_ = true;
      return;
    }
  }
  Plan(true);
}

void RtpPacketizerH265::WriteAggregateHeader(uint8_t* buffer, const Packet& packet) const {
  uint8_t f = 0;
  uint8_t layer_id = 0x3F;
  uint8_t tid = 0x07;
  for (size_t k = 0; k < packet.nalu_count; ++k) {
    const uint8_t* unit = Unit(packet.first_nalu + k);
    f |= unit[0] & 0x80;
    layer_id = std::min(layer_id, H265LayerId(unit));
    tid = std::min(tid, H265Tid(unit));
  }
  buffer[0] = static_cast<uint8_t>(f | (kH265Ap << 1) | (layer_id >> 5));
  buffer[1] = static_cast<uint8_t>(((layer_id & 0x1F) << 3) | tid);
}

size_t RtpPacketizerH265::WriteFragment(uint8_t* buffer, const Packet& packet) const {
  const uint8_t* nal = Unit(packet.first_nalu);
  buffer[0] = static_cast<uint8_t>((nal[0] & 0x81) | (kH265Fu << 1));
  buffer[1] = nal[1];
  buffer[2] = static_cast<uint8_t>((packet.first_fragment ? kFuStart : 0) | (packet.last_fragment ? kFuEnd : 0) |
                                   H265Type(nal));
  std::memcpy(buffer + 3, nal + kH265NalHeaderLength + packet.offset, packet.length);
  return 3 + packet.length;
}

// ---- H.265 depacketizer

bool RtpDepacketizerH265::Parse(ParsedPayload* parsed, const uint8_t* payload, size_t length) {
  if (length < kH265NalHeaderLength) {
    LOG_LIMITED(LS_WARNING, "H.265 payload of " << length << " bytes is too short");
    return false;
  }
  parsed->frame_type = kVideoFrameDelta;
  const uint8_t type = H265Type(payload);
  if (type == kH265Ap) {
    SetH264Header(parsed, kRtpVideoH265, kH264StapA, 0, true);
    bool first_unit = true;
    bool ok = WalkAggregate(payload + kH265NalHeaderLength, length - kH265NalHeaderLength,
                            kH265NalHeaderLength, [&](const uint8_t* unit, size_t) {
                              if (first_unit) {
                                parsed->type.Video.codecHeader.H264.nalu_type = H265Type(unit);
                              }
                              first_unit = false;
                              NoteH265Nalu(parsed, H265Type(unit));
                            });
    if (!ok) {
      LOG_LIMITED(LS_WARNING, "H.265 aggregation packet with incorrect NAL unit lengths");
      return false;
    }
    parsed->payload = payload + kH265NalHeaderLength;
    parsed->payload_length = length - kH265NalHeaderLength;
    return true;
  }
  if (type == kH265Fu) {
    if (length < 4) {
      LOG_LIMITED(LS_WARNING, "H.265 FU packet of " << length << " bytes is too short");
      return false;
    }
    const bool start = (payload[2] & kFuStart) != 0;
    const bool end = (payload[2] & kFuEnd) != 0;
    if (start && end) {
      LOG_LIMITED(LS_WARNING, "H.265 FU packet with both start and end bits");
      return false;
    }
    const uint8_t original_type = payload[2] & 0x3F;
    SetH264Header(parsed, kRtpVideoH265, kH264FuA, original_type, start);
    if (start) {
      buffer_.resize(length - 1);
      buffer_[0] = static_cast<uint8_t>((payload[0] & 0x81) | (original_type << 1));
      buffer_[1] = payload[1];
      std::memcpy(buffer_.data() + 2, payload + 3, length - 3);
      parsed->payload = buffer_.data();
      parsed->payload_length = buffer_.size();
    } else {
      parsed->payload = payload + 3;
      parsed->payload_length = length - 3;
    }
    NoteH265Nalu(parsed, original_type);
    return true;
  }
  if (type >= kH265Paci) {
    LOG_LIMITED(LS_WARNING, "Unsupported H.265 NAL unit type " << static_cast<int>(type));
    return false;
  }
  SetH264Header(parsed, kRtpVideoH265, kH264SingleNalu, type, true);
  NoteH265Nalu(parsed, type);
  parsed->payload = payload;
  parsed->payload_length = length;
  return true;
}

// ---- relay chunks

bool RtpDepacketizerRelay::Parse(ParsedPayload* parsed, const uint8_t* payload, size_t length) {
  if (length == 0) {
    LOG_LIMITED(LS_WARNING, "Empty relay payload");
    return false;
  }
  parsed->frame_type = kVideoFrameDelta;
  SetH264Header(parsed, h265_ ? kRtpVideoH265 : kRtpVideoH264, kH264RawChunk, 0, false);
  // Key frames show by the NAL unit types behind the start codes the chunk holds.
  for (size_t i = 0; i + 3 < length; ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    const uint8_t* unit = payload + i + 3;
    const size_t rest = length - (i + 3);
    if (h265_) {
      if (rest >= kH265NalHeaderLength) NoteH265Nalu(parsed, H265Type(unit));
    } else {
      NoteH264Nalu(parsed, unit, rest);
    }
  }
  parsed->payload = payload;
  parsed->payload_length = length;
  return true;
}

}  // namespace webrtc
