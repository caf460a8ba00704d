// Big-endian reads and writes of the RTP/RTCP wire formats.
#pragma once

#include <cstdint>

namespace webrtc {

// Assembles values byte by byte from the most significant down, so neither host byte order nor
// alignment matters. The caller must supply as many readable bytes as the width.
class ByteReader {
 public:
  static uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
  static uint32_t ReadU24(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  }
  static int32_t ReadS24(const uint8_t* p) {
    uint32_t v = ReadU24(p);
    // Extends the 24-bit sign into the top byte: FF FF FE reads as 0xFFFFFE and becomes -2, while
    // 00 00 05 stays 5.
    return (v & 0x800000) ? static_cast<int32_t>(v | 0xFF000000u) : static_cast<int32_t>(v);
  }
  static uint32_t ReadU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }
  static int16_t ReadS16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }
};

class ByteWriter {
 public:
  static void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  // Bits 24 to 31 of v are dropped, so a larger or negative value is kept modulo 2^24.
  static void WriteU24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
  }
  static void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  }
};

}  // namespace webrtc
