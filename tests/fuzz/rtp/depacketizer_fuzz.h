// Body of the depacketizer targets: one RTP payload, then the Annex B frame rebuilt from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtp/rtp_format.h"

namespace fuzzing {

inline int depacketize(webrtc::RtpDepacketizer* raw, const uint8_t* data, size_t size) {
  std::unique_ptr<webrtc::RtpDepacketizer> depacketizer(raw);
  webrtc::RtpDepacketizer::ParsedPayload parsed;
  if (!depacketizer->Parse(&parsed, data, size)) return 0;
  if (parsed.payload_length > 0 && parsed.payload == nullptr) __builtin_trap();
  std::vector<uint8_t> frame;
  webrtc::AppendAnnexB(parsed, &frame);
  return 0;
}

}  // namespace fuzzing
