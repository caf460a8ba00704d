// The engine's layered NACK: RTCP transport-layer feedback (PT 205) of format 14 whose items name
// lost packets by layer id and layer counter instead of RTP sequence number.
//
//   0x8E | 205 | length | sender SSRC | media SSRC | n x item | 0x63 padding to 32 bits
//   item: first counter (16) | mask (16, bit k: first + k + 1) | layer id (8)
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace webrtc {

constexpr uint8_t kRtcpLayerNackFormat = 14;
constexpr size_t kLayerNackItemLength = 5;
constexpr uint8_t kLayerNackPaddingByte = 0x63;

struct LayerNackItem {
  uint16_t firstCounter = 0;
  uint16_t mask = 0;
  uint8_t layerId = 0;

  bool operator==(const LayerNackItem& o) const {
    return firstCounter == o.firstCounter && mask == o.mask && layerId == o.layerId;
  }
};

// (layer id, layer counter) of one requested packet.
typedef std::pair<uint8_t, uint16_t> LayerNackPair;

// Request handed to the RTCP sender: per layer id, its requested counters in ascending order.
typedef std::map<uint8_t, std::vector<uint16_t>> LayerNackRequest;

// Items of a request, layer by layer: a counter not covered by the current item opens a new one;
// the 16 counters after an item's first one go into its mask.
std::vector<LayerNackItem> BuildLayerNackItems(const LayerNackRequest& request);

void WriteLayerNackItem(const LayerNackItem& item, uint8_t* out);
LayerNackItem ReadLayerNackItem(const uint8_t* in);

// Bytes of one packet carrying `items` items, padding included.
size_t LayerNackPacketLength(size_t items);
// Padding bytes after `items` items.
size_t LayerNackPaddingLength(size_t items);

// Pairs named by the items, each item's first counter before its mask bits (16-bit wrap).
std::vector<LayerNackPair> ExpandLayerNackItems(const std::vector<LayerNackItem>& items);

}  // namespace webrtc
