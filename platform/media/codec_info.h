// Per-frame codec information passed with encoded images.
#pragma once

#include <cstdint>

#include "platform/media/video_codec.h"

namespace webrtc {

struct CodecSpecificInfoGeneric {
  uint8_t simulcast_idx;
};

struct CodecSpecificInfoH264 {
  uint8_t simulcastIdx;
  // Packetization hints of the encoder for the RTP side (0 = none).
  uint8_t packetizationFlags;
};

union CodecSpecificInfoUnion {
  CodecSpecificInfoGeneric generic;
  CodecSpecificInfoH264 H264;
};

struct CodecSpecificInfo {
  CodecSpecificInfo() : codecType(kVideoCodecNone), codecSpecific{} {}
  VideoCodecType codecType;
  CodecSpecificInfoUnion codecSpecific;
};

}  // namespace webrtc
