/*
 * Converts between lists of lost layer counters and the compact items of a layered NACK, and
 * computes the packet size those items need.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"

#include "platform/rtp/byte_io.h"

namespace webrtc {

std::vector<LayerNackItem> BuildLayerNackItems(const LayerNackRequest& request) {
  std::vector<LayerNackItem> items;
  for (const auto& layer : request) {
    bool open = false;
    LayerNackItem item;
    for (uint16_t counter : layer.second) {
      if (open) {
        // The 16-bit subtraction handles the wrap: first counter 65535 and counter 2 differ by 3,
        // which sets mask bit 2. A difference of 0 or above 16 closes the item and opens a new
        // one.
        const uint16_t diff = static_cast<uint16_t>(counter - item.firstCounter);
        if (diff >= 1 && diff <= 16) {
          item.mask |= static_cast<uint16_t>(1u << (diff - 1));
          continue;
        }
        items.push_back(item);
      }
      item = LayerNackItem{counter, 0, layer.first};
      open = true;
    }
    if (open) items.push_back(item);
  }
  return items;
}

void WriteLayerNackItem(const LayerNackItem& item, uint8_t* out) {
  ByteWriter::WriteU16(out, item.firstCounter);
  ByteWriter::WriteU16(out + 2, item.mask);
  out[4] = item.layerId;
}

LayerNackItem ReadLayerNackItem(const uint8_t* in) {
  return LayerNackItem{ByteReader::ReadU16(in), ByteReader::ReadU16(in + 2), in[4]};
}

size_t LayerNackPaddingLength(size_t items) {
  // Three items take 15 bytes and need 1 of padding. The outer modulo turns 4 into 0 when the
  // items already end on a 32-bit boundary.
  return (4 - (kLayerNackItemLength * items) % 4) % 4;
}

size_t LayerNackPacketLength(size_t items) {
  // The fixed 12 bytes are the RTCP header and the two SSRCs; three items give 12 + 15 + 1 = 28.
  return 12 + kLayerNackItemLength * items + LayerNackPaddingLength(items);
}

std::vector<LayerNackPair> ExpandLayerNackItems(const std::vector<LayerNackItem>& items) {
  std::vector<LayerNackPair> pairs;
  for (const LayerNackItem& item : items) {
    pairs.emplace_back(item.layerId, item.firstCounter);
    for (int k = 0; k < 16; ++k) {
      if (item.mask & (1u << k)) {
        pairs.emplace_back(item.layerId, static_cast<uint16_t>(item.firstCounter + k + 1));
      }
    }
  }
  return pairs;
}

}  // namespace webrtc
