// Memory behind encoded images and layer buffers, owned by the encoder that fills them.
#pragma once

#include <cstddef>

#include "platform/media/encoded_image.h"

namespace webrtc {

// Replaces the image's buffer by a new one of `size` bytes (none for 0); the length becomes 0.
void ReplaceImageBuffer(EncodedImage& image, size_t size);
void FreeImageBuffer(EncodedImage& image);
// Grows the image's buffer to at least `needed` bytes, keeping the first `_length` bytes.
void EnsureImageCapacity(EncodedImage& image, size_t needed);

void FreeLayerBuffer(EncodedLayerBuffer& layer);
// Grows the layer's buffer to exactly `needed` bytes when smaller, keeping its `length` bytes.
void EnsureLayerCapacity(EncodedLayerBuffer& layer, size_t needed);
// Replaces the layer's buffer by one of `capacity` bytes; length, width and height become 0.
void ReplaceLayerBuffer(EncodedLayerBuffer& layer, size_t capacity);
// Appends bytes to the layer, growing it as needed.
void AppendToLayer(EncodedLayerBuffer& layer, const uint8_t* data, size_t size);

}  // namespace webrtc
