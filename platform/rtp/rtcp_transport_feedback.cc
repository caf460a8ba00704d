#include "platform/rtp/rtcp_transport_feedback.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace rtcp {
namespace {

constexpr size_t kFixedFieldsLength = 8;   // base seq, status count, reference time, fb count
constexpr size_t kChunkLength = 2;
constexpr int kRunLengthMax = 0x1FFF;
constexpr int kOneBitCapacity = 14;
constexpr int kTwoBitCapacity = 7;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void TransportFeedback::SetBase(uint16_t base_sequence, int64_t ref_timestamp_us) {
  base_seq_ = base_sequence;
  const int64_t ticks = FloorDiv(ref_timestamp_us, kBaseScaleFactorUs);
  base_time_ticks_ = static_cast<uint32_t>(ticks) & 0xFFFFFF;
  last_timestamp_us_ = ticks * kBaseScaleFactorUs;
  status_count_ = 0;
  packets_.clear();
  delta_bytes_ = 0;
}

bool TransportFeedback::AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us) {
  const size_t position = static_cast<uint16_t>(sequence_number - base_seq_);
  if (position < status_count_) {
    LOG_LIMITED(LS_WARNING, "Transport feedback: packet " << sequence_number << " out of order");
    return false;
  }
  if (position >= 0xFFFF) return false;
  const int64_t delta_us = timestamp_us - last_timestamp_us_;
  const int64_t ticks = delta_us >= 0 ? (delta_us + kDeltaScaleFactorUs / 2) / kDeltaScaleFactorUs
                                      : -((-delta_us + kDeltaScaleFactorUs / 2) / kDeltaScaleFactorUs);
  if (ticks < INT16_MIN || ticks > INT16_MAX) {
    LOG_LIMITED(LS_WARNING, "Transport feedback: receive delta of " << delta_us << " us too large");
    return false;
  }
  const bool small = IsSmallDelta(static_cast<int16_t>(ticks));
  // Upper bound of the packet size: every 7 symbols in one chunk.
  const size_t new_count = position + 1;
  const size_t new_delta_bytes = delta_bytes_ + (small ? 1 : 2);
  const size_t bound = kHeaderLength + kCommonFeedbackLength + kFixedFieldsLength +
                       kChunkLength * ((new_count + kTwoBitCapacity - 1) / kTwoBitCapacity) +
                       new_delta_bytes + 3;
  if (bound > kMaxSizeBytes) return false;
  status_count_ = static_cast<uint16_t>(new_count);
  packets_.emplace_back(sequence_number, static_cast<int16_t>(ticks));
  last_timestamp_us_ += ticks * kDeltaScaleFactorUs;
  delta_bytes_ = new_delta_bytes;
  return true;
}

std::vector<uint8_t> TransportFeedback::Symbols() const {
  std::vector<uint8_t> symbols(status_count_, kNotReceived);
  for (const ReceivedPacket& received : packets_) {
    const size_t position = static_cast<uint16_t>(received.sequence_number() - base_seq_);
    if (position < symbols.size()) symbols[position] = IsSmallDelta(received.delta_ticks()) ? kSmallDelta : kLargeDelta;
  }
  return symbols;
}

void TransportFeedback::EncodeChunks(std::vector<uint16_t>* chunks) const {
  const std::vector<uint8_t> symbols = Symbols();
  const size_t n = symbols.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && symbols[i + run] == symbols[i] && run < kRunLengthMax) ++run;
    const size_t window = std::min<size_t>(kOneBitCapacity, n - i);
    bool fits_one_bit = true;
    for (size_t k = 0; k < window; ++k) {
      if (symbols[i + k] == kLargeDelta) fits_one_bit = false;
    }
    if (run >= static_cast<size_t>(kOneBitCapacity) || (!fits_one_bit && run >= kTwoBitCapacity)) {
      // Run length chunk: T=0 | S (2) | run length (13).
      chunks->push_back(static_cast<uint16_t>((symbols[i] << 13) | run));
      i += run;
    } else if (fits_one_bit) {
      // Status vector chunk, one-bit symbols: T=1 | S=0 | 14 symbols.
      uint16_t chunk = 0x8000;
      for (size_t k = 0; k < window; ++k) {
        if (symbols[i + k] != kNotReceived) chunk |= static_cast<uint16_t>(1u << (13 - k));
      }
      chunks->push_back(chunk);
      i += window;
    } else {
      // Status vector chunk, two-bit symbols: T=1 | S=1 | 7 symbols.
      const size_t count = std::min<size_t>(kTwoBitCapacity, n - i);
      uint16_t chunk = 0xC000;
      for (size_t k = 0; k < count; ++k) {
        chunk |= static_cast<uint16_t>(symbols[i + k] << (12 - 2 * k));
      }
      chunks->push_back(chunk);
      i += count;
    }
  }
}

size_t TransportFeedback::PayloadLength() const {
  std::vector<uint16_t> chunks;
  EncodeChunks(&chunks);
  const size_t length = kCommonFeedbackLength + kFixedFieldsLength + kChunkLength * chunks.size() +
                        delta_bytes_;
  return (length + 3) & ~static_cast<size_t>(3);
}

size_t TransportFeedback::BlockLength() const { return kHeaderLength + PayloadLength(); }

bool TransportFeedback::Create(uint8_t* packet, size_t* index, size_t max_length,
                               PacketReadyCallback* callback) const {
  std::vector<uint16_t> chunks;
  EncodeChunks(&chunks);
  const size_t length = BlockLength();
  while (*index + length > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  const size_t end = *index + length;
  CreateHeader(kFeedbackMessageType, kPacketType, length, packet, index);
  CreateCommonFeedback(packet + *index);
  *index += kCommonFeedbackLength;
  ByteWriter::WriteU16(packet + *index, base_seq_);
  ByteWriter::WriteU16(packet + *index + 2, status_count_);
  ByteWriter::WriteU24(packet + *index + 4, base_time_ticks_);
  packet[*index + 7] = feedback_seq_;
  *index += kFixedFieldsLength;
  for (uint16_t chunk : chunks) {
    ByteWriter::WriteU16(packet + *index, chunk);
    *index += kChunkLength;
  }
  for (const ReceivedPacket& received : packets_) {
    const int16_t ticks = received.delta_ticks();
    if (IsSmallDelta(ticks)) {
      packet[(*index)++] = static_cast<uint8_t>(ticks);
    } else {
      ByteWriter::WriteU16(packet + *index, static_cast<uint16_t>(ticks));
      *index += 2;
    }
  }
  while (*index < end) packet[(*index)++] = 0;
  return true;
}

bool TransportFeedback::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet)) return false;
  const size_t size = packet.payload_size_bytes();
  if (size < kCommonFeedbackLength + kFixedFieldsLength) {
    LOG_LIMITED(LS_WARNING, "Transport feedback of " << size << " payload bytes is too short");
    return false;
  }
  const uint8_t* p = packet.payload() + kCommonFeedbackLength;
  const size_t available = size - kCommonFeedbackLength;
  base_seq_ = ByteReader::ReadU16(p);
  status_count_ = ByteReader::ReadU16(p + 2);
  base_time_ticks_ = ByteReader::ReadU24(p + 4);
  feedback_seq_ = p[7];
  packets_.clear();
  delta_bytes_ = 0;
  // The statuses come in runs of up to 8191 in two bytes; only the received ones are listed, each
  // of which needs a delta byte or two. The work is so bounded by the packet's bytes, whatever
  // status count the packet claims.
  struct ReceivedRun {
    size_t start;
    size_t count;
    uint8_t symbol;
  };
  std::vector<ReceivedRun> received;
  size_t statuses = 0;
  size_t received_count = 0;
  size_t pos = kFixedFieldsLength;
  auto add = [&](size_t start, size_t count, uint8_t symbol) {
    if (symbol == kNotReceived || count == 0) return;
    if (!received.empty() && received.back().symbol == symbol &&
        received.back().start + received.back().count == start) {
      received.back().count += count;
    } else {
      received.push_back({start, count, symbol});
    }
    received_count += count;
  };
  while (statuses < status_count_) {
    if (pos + kChunkLength > available) {
      LOG_LIMITED(LS_WARNING, "Transport feedback: packet chunks run past the packet");
      return false;
    }
    const uint16_t chunk = ByteReader::ReadU16(p + pos);
    pos += kChunkLength;
    const size_t remaining = status_count_ - statuses;
    if ((chunk & 0x8000) == 0) {
      const uint8_t symbol = (chunk >> 13) & 0x03;
      if (symbol > kLargeDelta) {
        LOG_LIMITED(LS_WARNING, "Transport feedback: reserved status symbol");
        return false;
      }
      const size_t run = std::min<size_t>(chunk & 0x1FFF, remaining);
      add(statuses, run, symbol);
      statuses += run;
    } else if ((chunk & 0x4000) == 0) {
      const size_t count = std::min<size_t>(kOneBitCapacity, remaining);
      for (size_t k = 0; k < count; ++k) add(statuses + k, 1, (chunk >> (13 - k)) & 0x01 ? kSmallDelta : kNotReceived);
      statuses += count;
    } else {
      const size_t count = std::min<size_t>(kTwoBitCapacity, remaining);
      for (size_t k = 0; k < count; ++k) {
        const uint8_t symbol = (chunk >> (12 - 2 * k)) & 0x03;
        if (symbol > kLargeDelta) {
          LOG_LIMITED(LS_WARNING, "Transport feedback: reserved status symbol");
          return false;
        }
        add(statuses + k, 1, symbol);
      }
      statuses += count;
    }
    if (received_count > available - pos) {
      LOG_LIMITED(LS_WARNING, "Transport feedback: receive deltas run past the packet");
      return false;
    }
  }
  packets_.reserve(received_count);
  for (const ReceivedRun& run : received) {
    for (size_t k = 0; k < run.count; ++k) {
      const uint16_t seq = static_cast<uint16_t>(base_seq_ + run.start + k);
      if (run.symbol == kSmallDelta) {
        if (pos + 1 > available) {
          LOG_LIMITED(LS_WARNING, "Transport feedback: receive deltas run past the packet");
          return false;
        }
        packets_.emplace_back(seq, static_cast<int16_t>(p[pos]));
        pos += 1;
      } else {
        if (pos + 2 > available) {
          LOG_LIMITED(LS_WARNING, "Transport feedback: receive deltas run past the packet");
          return false;
        }
        packets_.emplace_back(seq, ByteReader::ReadS16(p + pos));
        pos += 2;
      }
      // Counted as the packet would be written again.
      delta_bytes_ += IsSmallDelta(packets_.back().delta_ticks()) ? 1 : 2;
    }
  }
  last_timestamp_us_ = GetBaseTimeUs();
  for (const ReceivedPacket& received : packets_) last_timestamp_us_ += received.delta_us();
  return true;
}

std::unique_ptr<TransportFeedback> TransportFeedback::ParseFrom(const uint8_t* buffer,
                                                                size_t length) {
  CommonHeader header;
  if (!header.Parse(buffer, length)) return nullptr;
  if (header.type() != kPacketType || header.fmt() != kFeedbackMessageType) return nullptr;
  std::unique_ptr<TransportFeedback> feedback(new TransportFeedback());
  if (!feedback->Parse(header)) return nullptr;
  return feedback;
}

}  // namespace rtcp
}  // namespace webrtc
