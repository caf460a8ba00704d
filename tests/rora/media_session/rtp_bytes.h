// Hand-made RTP packets for the session tests.
#pragma once

#include <cstdint>
#include <vector>

#include "rora/network/yrtp_packet.h"

namespace media_test {

// A version-2 RTP packet; `levelByte` >= 0 adds the audio-level extension (id 2) with that byte
// (voice bit 0x80 and the level).
inline std::vector<uint8_t> rtpPacket(uint16_t seq, uint32_t timestamp, uint8_t payloadType, uint32_t ssrc,
                                      const std::vector<uint8_t>& payload, int levelByte = -1, bool marker = false) {
  // With an extension the first byte is 0x90, version 2 plus the extension bit; without one it is
  // 0x80. The marker shares the second byte with the 7-bit payload type. Multi-byte fields go out
  // high byte first, so seq 0x1234 becomes 0x12, 0x34.
  std::vector<uint8_t> p = {static_cast<uint8_t>(levelByte >= 0 ? 0x90 : 0x80),
                            static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F)),
                            static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                            static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                            static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                            static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  p.reserve(p.size() + 8 + payload.size());
  if (levelByte >= 0) {
    // 0xBEDE announces one-byte extension headers, followed by a length of one 32-bit word. In
    // 0x20 the high nibble is id 2 and the low nibble 0 means one data byte; two zero bytes fill
    // the word.
    const uint8_t ext[] = {0xBE, 0xDE, 0x00, 0x01, 0x20, static_cast<uint8_t>(levelByte), 0x00, 0x00};
    p.insert(p.end(), ext, ext + sizeof(ext));
  }
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The type is set apart from the bytes and never derived from them, so video or RTCP bytes need an
// explicit `msgType`.
inline rora::YRTPPacketPtr yrtp(const std::vector<uint8_t>& rtp, uint8_t msgType = rora::kYRTPAudioRtpRecv) {
  auto packet = rora::YRTPPacket::create();
  packet->msgType = msgType;
  packet->setPayload(rtp.data(), rtp.size());
  return packet;
}

}  // namespace media_test
