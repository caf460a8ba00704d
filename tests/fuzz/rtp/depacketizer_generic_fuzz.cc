// One RTP payload of this format.
#include "tests/fuzz/rtp/depacketizer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::depacketize(webrtc::RtpDepacketizer::Create(webrtc::kRtpVideoGeneric), data, size);
}
