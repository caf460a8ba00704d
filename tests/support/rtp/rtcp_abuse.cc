#include "tests/support/rtp/rtcp_abuse.h"

#include <algorithm>

namespace testing_support {
namespace rtcp_abuse {
namespace {

void u8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void u16(Bytes& b, uint32_t v) {
  u8(b, v >> 8);
  u8(b, v);
}
void u32(Bytes& b, uint32_t v) {
  u16(b, v >> 16);
  u16(b, v);
}

// The 4-byte common header; the length field is set by finish().
Bytes start(uint8_t countOrFormat, uint8_t type) {
  Bytes b;
  u8(b, 0x80u | (countOrFormat & 0x1Fu));
  u8(b, type);
  u16(b, 0);
  return b;
}

Bytes finish(Bytes b) {
  const size_t words = b.size() / 4 - 1;
  b[2] = static_cast<uint8_t>(words >> 8);
  b[3] = static_cast<uint8_t>(words);
  return b;
}

Bytes feedback(uint8_t format, uint8_t type, uint32_t sender, uint32_t media) {
  Bytes b = start(format, type);
  u32(b, sender);
  u32(b, media);
  return b;
}

}  // namespace

Bytes nack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& seqs) {
  Bytes b = feedback(1, 205, sender, media);
  for (uint16_t s : seqs) {
    u16(b, s);
    u16(b, 0);
  }
  return finish(std::move(b));
}

Bytes fullMaskNack(uint32_t sender, uint32_t media, uint16_t first, int items) {
  Bytes b = feedback(1, 205, sender, media);
  for (int i = 0; i < items; ++i) {
    u16(b, static_cast<uint16_t>(first + 17 * i));
    u16(b, 0xFFFF);
  }
  return finish(std::move(b));
}

Bytes layeredNack(uint32_t sender, uint32_t media, uint8_t layerId, uint16_t first, int items) {
  Bytes b = feedback(14, 205, sender, media);
  for (int i = 0; i < items; ++i) {
    u16(b, static_cast<uint16_t>(first + 17 * i));
    u16(b, 0xFFFF);
    u8(b, layerId);
  }
  while (b.size() % 4 != 0) u8(b, 0x63);
  return finish(std::move(b));
}

Bytes pli(uint32_t sender, uint32_t media) { return finish(feedback(1, 206, sender, media)); }

Bytes fir(uint32_t sender, uint32_t media, uint8_t seq) {
  Bytes b = feedback(4, 206, sender, 0);
  u32(b, media);
  u8(b, seq);
  u8(b, 0);
  u16(b, 0);
  return finish(std::move(b));
}

Bytes senderReport(uint32_t sender, uint32_t ntpSeconds, uint32_t ntpFraction, uint32_t rtpTimestamp,
                   uint32_t packets, uint32_t octets) {
  Bytes b = start(0, 200);
  u32(b, sender);
  u32(b, ntpSeconds);
  u32(b, ntpFraction);
  u32(b, rtpTimestamp);
  u32(b, packets);
  u32(b, octets);
  return finish(std::move(b));
}

Bytes receiverReport(uint32_t sender, uint32_t media, uint8_t fractionLost, int32_t lost, uint32_t lastSr,
                     uint32_t delaySinceLastSr) {
  Bytes b = start(1, 201);
  u32(b, sender);
  u32(b, media);
  u8(b, fractionLost);
  u8(b, static_cast<uint32_t>(lost) >> 16);
  u16(b, static_cast<uint32_t>(lost));
  u32(b, 0);  // extended highest sequence number
  u32(b, 0);  // jitter
  u32(b, lastSr);
  u32(b, delaySinceLastSr);
  return finish(std::move(b));
}

Bytes transportFeedback(uint32_t sender, uint32_t media, uint16_t base, uint16_t missing, uint16_t received,
                        uint32_t referenceTime, uint8_t feedbackCount) {
  Bytes b = feedback(15, 205, sender, media);
  u16(b, base);
  u16(b, static_cast<uint32_t>(missing) + received);
  u8(b, referenceTime >> 16);
  u16(b, referenceTime);
  u8(b, feedbackCount);
  // Run-length chunks: bit 15 clear, the symbol in bits 13-14 (0 not received, 1 small delta),
  // the run in the low 13 bits.
  for (uint32_t left = missing; left > 0;) {
    const uint32_t run = std::min<uint32_t>(left, 0x1FFF);
    u16(b, run);
    left -= run;
  }
  for (uint32_t left = received; left > 0;) {
    const uint32_t run = std::min<uint32_t>(left, 0x1FFF);
    u16(b, 0x2000u | run);
    left -= run;
  }
  for (uint32_t i = 0; i < received; ++i) u8(b, 4);  // 4 ticks of 250 us
  while (b.size() % 4 != 0) u8(b, 0);
  return finish(std::move(b));
}

Bytes truncatedFeedback(uint32_t sender, uint32_t media, size_t keep) {
  // A whole packet of `keep` rounded to words: the common header parses, the feedback header not.
  Bytes b = feedback(1, 206, sender, media);
  b.resize(std::max<size_t>(4, keep / 4 * 4));
  return finish(std::move(b));
}

Bytes emptyNack(uint32_t sender, uint32_t media) { return finish(feedback(1, 205, sender, media)); }

Bytes overlongLength(uint32_t sender) {
  Bytes b = senderReport(sender, 1, 2, 3, 4, 5);
  b[2] = 0x01;  // 257 words announced, 7 present
  return b;
}

Bytes wrongVersion(uint32_t sender) {
  Bytes b = senderReport(sender, 1, 2, 3, 4, 5);
  b[0] = static_cast<uint8_t>((b[0] & 0x3F) | 0x40);
  return b;
}

Bytes compoundWithTruncatedTail(uint32_t sender, uint32_t media) {
  Bytes b = receiverReport(sender, media, 0, 0, 0, 0);
  const Bytes tail = truncatedFeedback(sender, media, 8);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::vector<Bytes> oneRoundOfEverything(uint32_t sender, uint32_t media, uint16_t highestSeq, uint32_t round) {
  std::vector<Bytes> out;
  out.push_back(truncatedFeedback(sender, media, 8));
  out.push_back(emptyNack(sender, media));
  out.push_back(overlongLength(sender));
  out.push_back(wrongVersion(sender));
  out.push_back(compoundWithTruncatedTail(sender, media));
  // Never sent (ahead of the stream) and long gone (far behind it).
  out.push_back(fullMaskNack(sender, media, static_cast<uint16_t>(highestSeq + 1000), 80));
  out.push_back(fullMaskNack(sender, media, static_cast<uint16_t>(highestSeq - 30000), 80));
  // Thousands of counters of every layer id in one packet each.
  for (uint8_t id = 0; id < 6; ++id)
    out.push_back(layeredNack(sender, media, id, static_cast<uint16_t>(round * 7919u), 280));
  for (int i = 0; i < 4; ++i) out.push_back(pli(sender, media));
  out.push_back(fir(sender, media, static_cast<uint8_t>(round)));
  // Times from the far past, the far future and none at all.
  out.push_back(senderReport(sender, 0, 0, 0, 0, 0));
  out.push_back(senderReport(sender, 0xFFFFFFFFu, 0xFFFFFFFFu, round * 0x9E3779B9u, 0xFFFFFFFFu, 0xFFFFFFFFu));
  out.push_back(senderReport(sender, 0x80000000u ^ round, 0, 0x7FFFFFFFu, 1, 1));
  out.push_back(receiverReport(sender, media, 255, 0x7FFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu));
  return out;
}

}  // namespace rtcp_abuse
}  // namespace testing_support
