// Sending qualities of a layered or simulcast configuration with their bitrate bounds.
// Quality id = 3 x layer (or stream) index + temporal index.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/video_codec.h"

namespace webrtc {

struct QualityEntry {
  uint8_t qualityId = 0;
  int lowerKbps = 0;
  int upperKbps = 0;
  int width = 0;
  int height = 0;
};

enum class LayerMode {
  kLayered = 1,
  kSimulcast = 2,
};

// One entry per (layer i, temporal index j), layers outer. A layer's share is its
// maxBitrateBps / 1000 halved once for every temporal index above j. Layered: upper = share plus
// the previous layer's maximum, lower 0. Simulcast: with `accumulate`, a running sum S starts at
// 0: lower = S + the layer's minimum, upper = S + share, then S = upper; without it, lower = the
// minimum and upper = the share. Sizes are width and height times the layer's scaling factor.
// A temporal count of 0 leaves the table empty.
void buildQualityTable(std::vector<QualityEntry>& table, LayerMode mode, bool accumulate, int temporalCount,
                       int layerCount, const SpatialLayer* layers, int width, int height);

// The entry of `qualityId`, or null.
const QualityEntry* findQuality(const std::vector<QualityEntry>& table, int qualityId);

}  // namespace webrtc
