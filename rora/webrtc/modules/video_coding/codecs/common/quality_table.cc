/*
 * Builds a flat list of sending qualities from the spatial layers and temporal count, and looks
 * entries up by id; each build replaces the whole list.
 */
#include "rora/webrtc/modules/video_coding/codecs/common/quality_table.h"

namespace webrtc {

void buildQualityTable(std::vector<QualityEntry>& table, LayerMode mode, bool accumulate, int temporalCount,
                       int layerCount, const SpatialLayer* layers, int width, int height) {
  table.clear();
  // The table is already cleared, so unusable input leaves it empty rather than with old entries.
  if (temporalCount <= 0 || layerCount <= 0 || !layers) return;
  int sum = 0;
  for (int i = 0; i < layerCount; ++i) {
    const SpatialLayer& layer = layers[i];
    for (int j = 0; j < temporalCount; ++j) {
      int share = layer.maxBitrateBps / 1000;
      // With a maximum of 800 kbps and three temporal indexes the shares are 200, 400 and 800;
      // each halving rounds down.
      for (int t = j + 1; t < temporalCount; ++t) share /= 2;
      QualityEntry entry;
      // Ids are distinct as long as there are at most three temporal indexes per layer.
      entry.qualityId = static_cast<uint8_t>(3 * i + j);
      if (mode == LayerMode::kLayered) {
        entry.lowerKbps = 0;
        entry.upperKbps = share + (i >= 1 ? layers[i - 1].maxBitrateBps / 1000 : 0);
      } else if (accumulate) {
        entry.lowerKbps = sum + layer.minBitrateBps / 1000;
        entry.upperKbps = sum + share;
        sum = entry.upperKbps;
      } else {
        entry.lowerKbps = layer.minBitrateBps / 1000;
        entry.upperKbps = share;
      }
      // Without a denominator the entry keeps its size of 0 x 0.
      if (layer.scaling_factor_den > 0) {
        entry.width = width * layer.scaling_factor_num / layer.scaling_factor_den;
        entry.height = height * layer.scaling_factor_num / layer.scaling_factor_den;
      }
      table.push_back(entry);
    }
  }
}

const QualityEntry* findQuality(const std::vector<QualityEntry>& table, int qualityId) {
  for (const QualityEntry& entry : table) {
    if (entry.qualityId == qualityId) return &entry;
  }
  return nullptr;
}

}  // namespace webrtc
