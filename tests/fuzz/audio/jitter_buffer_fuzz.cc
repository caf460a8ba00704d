// Received audio payloads: each record is sequence number (2 bytes), timestamp (4), payload
// type (1), length (1) and the payload; every fourth record also pulls 10 ms of playout.
#include <cstddef>
#include <cstdint>

#include "platform/voice/jitter_buffer.h"

// Registers four payload types with a jitter buffer built anew for each input, then consumes the
// input as back-to-back records. Each payload is inserted, and the list of missing sequence
// numbers is requested after it. Twenty closing pulls run playout on past the last record, even
// when the input held no record at all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::JitterBuffer::Config config;
  config.min_delay_ms = 20;
  config.max_delay_ms = 200;
  webrtc::JitterBuffer jb(config);
  jb.RegisterPayload(webrtc::CodecInst::make(112, "opus", 16000, 320, 1, 20000));
  jb.RegisterPayload(webrtc::CodecInst::make(113, "opus", 48000, 960, 2, 32000));
  jb.RegisterPayload(webrtc::CodecInst::make(0, "pcmu", 8000, 160, 1, 64000));
  jb.RegisterPayload(webrtc::CodecInst::make(13, "CN", 8000, 0, 1, 0));
  webrtc::AudioFrame frame;
  size_t pos = 0;
  int records = 0;
  while (pos + 8 <= size) {
    uint16_t seq = static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
    uint32_t ts = static_cast<uint32_t>(data[pos + 2]) << 24 | static_cast<uint32_t>(data[pos + 3]) << 16 |
                  static_cast<uint32_t>(data[pos + 4]) << 8 | data[pos + 5];
    uint8_t pt = data[pos + 6];
    size_t len = data[pos + 7];
    pos += 8;
    // A length byte that reaches past the input is cut to what remains: with 3 bytes left and a
    // length of 200, len becomes 3 and the loop ends after this record. Since pos never exceeds
    // size, the subtraction cannot wrap.
    if (len > size - pos) len = size - pos;
    jb.InsertPacket(seq, ts, pt, data + pos, len);
    pos += len;
    if (++records % 4 == 0) jb.GetAudio(&frame);
    jb.MissingSequenceNumbers(50);
  }
  for (int i = 0; i < 20; ++i) jb.GetAudio(&frame);
  return 0;
}
