#include "rora/webrtc/modules/video_coding/codecs/common/encoded_buffers.h"

#include <cstring>

namespace webrtc {

void ReplaceImageBuffer(EncodedImage& image, size_t size) {
  delete[] image._buffer;
  image._buffer = size > 0 ? new uint8_t[size] : nullptr;
  image._size = size;
  image._length = 0;
}

void FreeImageBuffer(EncodedImage& image) { ReplaceImageBuffer(image, 0); }

void FreeLayerBuffer(EncodedLayerBuffer& layer) {
  delete[] layer.data;
  layer.data = nullptr;
  layer.capacity = 0;
  layer.length = 0;
}

void EnsureLayerCapacity(EncodedLayerBuffer& layer, size_t needed) {
  if (needed <= layer.capacity && layer.data) return;
  uint8_t* grown = new uint8_t[needed];
  if (layer.data && layer.length > 0) std::memcpy(grown, layer.data, layer.length);
  delete[] layer.data;
  layer.data = grown;
  layer.capacity = needed;
}

void ReplaceLayerBuffer(EncodedLayerBuffer& layer, size_t capacity) {
  delete[] layer.data;
  layer.data = capacity > 0 ? new uint8_t[capacity] : nullptr;
  layer.capacity = capacity;
  layer.length = 0;
  layer.width = 0;
  layer.height = 0;
}

void AppendToLayer(EncodedLayerBuffer& layer, const uint8_t* data, size_t size) {
  if (size == 0) return;
  EnsureLayerCapacity(layer, layer.length + size);
  std::memcpy(layer.data + layer.length, data, size);
  layer.length += size;
}

void ClearLayers(EncodedImage& image) {
  for (int i = 0; i < kMaxLayerBuffers; ++i) {
    image.layerBuffers[i].length = 0;
    image.layerBuffers[i].width = 0;
    image.layerBuffers[i].height = 0;
  }
}

void GatherLayers(EncodedImage& image, int last_layer, size_t total) {
  if (total > image._size) ReplaceImageBuffer(image, total);
  size_t offset = 0;
  for (int i = 0; i <= last_layer; ++i) {
    const EncodedLayerBuffer& layer = image.layerBuffers[i];
    if (layer.length == 0) continue;
    std::memcpy(image._buffer + offset, layer.data, layer.length);
    offset += layer.length;
  }
}

void SetSingleFragment(RTPFragmentationHeader& fragmentation, size_t length) {
  fragmentation.VerifyAndAllocateFragmentationHeader(1);
  fragmentation.fragmentationOffset[0] = 0;
  fragmentation.fragmentationLength[0] = length;
  fragmentation.fragmentationTimeDiff[0] = 0;
  fragmentation.fragmentationPlType[0] = 0;
}

}  // namespace webrtc
