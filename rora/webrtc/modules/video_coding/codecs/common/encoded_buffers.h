// Memory behind encoded images and layer buffers, owned by the encoder that fills them, and the
// fragment record of an image handed on in one piece.
#pragma once

#include <cstddef>

#include "platform/media/encoded_image.h"
#include "platform/media/rtp_fragmentation_header.h"

namespace webrtc {

// Replaces the image's buffer by a new one of `size` bytes (none for 0); the length becomes 0.
void ReplaceImageBuffer(EncodedImage& image, size_t size);
void FreeImageBuffer(EncodedImage& image);

void FreeLayerBuffer(EncodedLayerBuffer& layer);
// Grows the layer's buffer to exactly `needed` bytes when smaller, keeping its `length` bytes.
void EnsureLayerCapacity(EncodedLayerBuffer& layer, size_t needed);
// Replaces the layer's buffer by one of `capacity` bytes; length, width and height become 0.
void ReplaceLayerBuffer(EncodedLayerBuffer& layer, size_t capacity);
// Appends bytes to the layer, growing it as needed.
void AppendToLayer(EncodedLayerBuffer& layer, const uint8_t* data, size_t size);
// Empties every layer buffer (length, width and height 0), keeping its memory.
void ClearLayers(EncodedImage& image);
// Copies the filled layers 0..`last_layer` back to back into the image's own buffer, replaced by
// one of `total` bytes when smaller (the image's length is then 0).
void GatherLayers(EncodedImage& image, int last_layer, size_t total);

// One fragment: the first `length` bytes.
void SetSingleFragment(RTPFragmentationHeader& fragmentation, size_t length);

}  // namespace webrtc
