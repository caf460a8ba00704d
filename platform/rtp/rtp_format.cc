#include "platform/rtp/rtp_format.h"

#include <algorithm>
#include <cstring>

#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtc/logging.h"
#include "platform/rtp/rtp_format_internal.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

constexpr uint8_t kAnnexB[4] = {0, 0, 0, 1};

// Offset of the first start code at or after `from`, and its length.
bool NextStartCode(const uint8_t* data, size_t size, size_t from, size_t* at, size_t* code_len) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0) {
      if (data[i + 2] == 1) {
        *at = (i > from && data[i - 1] == 0) ? i - 1 : i;
        *code_len = (i + 3) - *at;
        return true;
      }
    }
  }
  return false;
}

void SplitAnnexB(const uint8_t* data, size_t begin, size_t end, std::vector<NaluSpan>* out) {
  size_t at, code_len;
  if (!NextStartCode(data, end, begin, &at, &code_len) || at != begin) {
    out->push_back({begin, end - begin});
    return;
  }
  size_t start = at + code_len;
  while (start < end) {
    size_t next, next_len;
    if (!NextStartCode(data, end, start, &next, &next_len)) {
      out->push_back({start, end - start});
      return;
    }
    if (next > start) out->push_back({start, next - start});
    start = next + next_len;
  }
}

bool StartsWithStartCode(const uint8_t* data, size_t size) {
  return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Equal cuts of `size` bytes into pieces of at most `max` bytes.
class ChunkSplitter {
 public:
  void Reset(size_t size, size_t max) {
    size_ = size;
    offset_ = 0;
    count_ = max == 0 ? 0 : (size + max - 1) / max;
    done_ = 0;
  }
  size_t left() const { return count_ - done_; }
  // Length of the next chunk.
  size_t Next() {
    size_t remaining = size_ - offset_;
    size_t pieces = count_ - done_;
    size_t len = (remaining + pieces - 1) / pieces;
    offset_ += len;
    ++done_;
    return len;
  }
  size_t offset() const { return offset_; }

 private:
  size_t size_ = 0;
  size_t offset_ = 0;
  size_t count_ = 0;
  size_t done_ = 0;
};

class RtpPacketizerRelay : public RtpPacketizer {
 public:
  explicit RtpPacketizerRelay(size_t max_payload_len) : max_payload_len_(max_payload_len) {}
  void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader*) override {
    data_ = payload_data;
    splitter_.Reset(payload_size, max_payload_len_);
  }
  bool NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) override {
    if (splitter_.left() == 0) return false;
    const size_t start = splitter_.offset();
    const size_t len = splitter_.Next();
    std::memcpy(buffer, data_ + start, len);
    *bytes_to_send = len;
    *last_packet = splitter_.left() == 0;
    return true;
  }

 private:
  const size_t max_payload_len_;
  const uint8_t* data_ = nullptr;
  ChunkSplitter splitter_;
};

constexpr uint8_t kGenericKeyFrameBit = 0x01;
constexpr uint8_t kGenericFirstPacketBit = 0x02;

class RtpPacketizerGeneric : public RtpPacketizer {
 public:
  RtpPacketizerGeneric(size_t max_payload_len, FrameType frame_type)
      : max_payload_len_(max_payload_len), key_(frame_type == kVideoFrameKey) {}
  void SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader*) override {
    data_ = payload_data;
    first_ = true;
    splitter_.Reset(payload_size, max_payload_len_ > 1 ? max_payload_len_ - 1 : 0);
  }
  bool NextPacket(uint8_t* buffer, size_t* bytes_to_send, bool* last_packet) override {
    if (splitter_.left() == 0) return false;
    const size_t start = splitter_.offset();
    const size_t len = splitter_.Next();
    buffer[0] = static_cast<uint8_t>((key_ ? kGenericKeyFrameBit : 0) |
                                     (first_ ? kGenericFirstPacketBit : 0));
    first_ = false;
    std::memcpy(buffer + 1, data_ + start, len);
    *bytes_to_send = len + 1;
    *last_packet = splitter_.left() == 0;
    return true;
  }

 private:
  const size_t max_payload_len_;
  const bool key_;
  const uint8_t* data_ = nullptr;
  bool first_ = true;
  ChunkSplitter splitter_;
};

class RtpDepacketizerGeneric : public RtpDepacketizer {
 public:
  bool Parse(ParsedPayload* parsed, const uint8_t* data, size_t length) override {
    if (length < 1) {
      LOG_LIMITED(LS_WARNING, "Empty generic payload");
      return false;
    }
    parsed->frame_type = (data[0] & kGenericKeyFrameBit) ? kVideoFrameKey : kVideoFrameDelta;
    parsed->type.Video.isFirstPacket = (data[0] & kGenericFirstPacketBit) != 0;
    parsed->type.Video.codec = kRtpVideoGeneric;
    parsed->type.Video.width = 0;
    parsed->type.Video.height = 0;
    parsed->payload = data + 1;
    parsed->payload_length = length - 1;
    return true;
  }
};

}  // namespace

std::vector<NaluSpan> FindNaluSpans(const uint8_t* data, size_t size,
                                    const RTPFragmentationHeader* fragmentation) {
  std::vector<NaluSpan> spans;
  if (fragmentation && fragmentation->fragmentationVectorSize > 0) {
    for (uint16_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
      const size_t offset = fragmentation->fragmentationOffset[i];
      const size_t length = fragmentation->fragmentationLength[i];
      if (offset > size || length > size - offset) {
        LOG(LS_ERROR) << "Fragment " << i << " lies outside the frame buffer";
        return {};
      }
      if (StartsWithStartCode(data + offset, length)) {
        SplitAnnexB(data, offset, offset + length, &spans);
      } else if (length > 0) {
        spans.push_back({offset, length});
      }
    }
    return spans;
  }
  if (size == 0) return spans;
  if (StartsWithStartCode(data, size)) {
    SplitAnnexB(data, 0, size, &spans);
  } else {
    spans.push_back({0, size});
  }
  return spans;
}

RtpPacketizer* RtpPacketizer::Create(RtpVideoCodecTypes type, size_t max_payload_len,
                                     const RTPVideoTypeHeader* rtp_type_header,
                                     FrameType frame_type) {
  const bool relay =
      rtp_type_header && rtp_type_header->H264.packetizationFlags == kPacketizationFlagsRelay;
  switch (type) {
    case kRtpVideoH264:
    case kRtpVideoOpenH264Svc:
      if (relay) return new RtpPacketizerRelay(max_payload_len);
      return new RtpPacketizerH264(
          max_payload_len,
          rtp_type_header ? rtp_type_header->H264.packetizationMode : kH264NonInterleaved);
    case kRtpVideoH265:
      if (relay) return new RtpPacketizerRelay(max_payload_len);
      return new RtpPacketizerH265(max_payload_len);
    case kRtpVideoGeneric:
      return new RtpPacketizerGeneric(max_payload_len, frame_type);
    default:
      return nullptr;
  }
}

RtpPacketizer* RtpPacketizer::CreateRelay(size_t max_payload_len) {
  return new RtpPacketizerRelay(max_payload_len);
}

RtpDepacketizer* RtpDepacketizer::Create(RtpVideoCodecTypes type) {
  switch (type) {
    case kRtpVideoH264:
      return new RtpDepacketizerH264(false);
    case kRtpVideoOpenH264Svc:
      return new RtpDepacketizerH264(true);
    case kRtpVideoH265:
      return new RtpDepacketizerH265();
    case kRtpVideoGeneric:
      return new RtpDepacketizerGeneric();
    default:
      return nullptr;
  }
}

RtpDepacketizer* RtpDepacketizer::CreateRelay(bool h265) { return new RtpDepacketizerRelay(h265); }

bool AppendAnnexB(const RtpDepacketizer::ParsedPayload& parsed, std::vector<uint8_t>* frame) {
  const RTPVideoHeaderH264& h = parsed.type.Video.codecHeader.H264;
  const uint8_t* p = parsed.payload;
  size_t len = parsed.payload_length;
  switch (h.packetization_type) {
    case kH264SingleNalu:
      frame->insert(frame->end(), kAnnexB, kAnnexB + 4);
      frame->insert(frame->end(), p, p + len);
      return true;
    case kH264StapA: {
      // Sizes and NAL units; the depacketizer has dropped the aggregate's own header.
      size_t pos = 0;
      while (pos + 2 <= len) {
        const size_t nal = (static_cast<size_t>(p[pos]) << 8) | p[pos + 1];
        pos += 2;
        if (nal == 0 || pos + nal > len) return false;
        frame->insert(frame->end(), kAnnexB, kAnnexB + 4);
        frame->insert(frame->end(), p + pos, p + pos + nal);
        pos += nal;
      }
      return pos == len;
    }
    case kH264FuA:
      // The first fragment starts the NAL unit (its header was put back in front).
      if (parsed.type.Video.isFirstPacket) frame->insert(frame->end(), kAnnexB, kAnnexB + 4);
      frame->insert(frame->end(), p, p + len);
      return true;
    case kH264RawChunk:
      frame->insert(frame->end(), p, p + len);
      return true;
  }
  return false;
}

}  // namespace webrtc
