// Relay chunks of an H.264 (even first byte) or H.265 (odd) stream.
#include "tests/fuzz/rtp/depacketizer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return fuzzing::depacketize(webrtc::RtpDepacketizer::CreateRelay(data[0] & 1), data + 1, size - 1);
}
