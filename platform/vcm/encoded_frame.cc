/*
 * Keeps a frame's bytes in vectors it owns and exposes them through the raw pointers of an
 * EncodedImage. Bind() links the two, so each operation that changes or copies the vectors ends
 * its copying with it. Layer payloads arrive one at a time through AddLayer(), which also decides
 * when the frame is complete.
 */
#include "platform/vcm/encoded_frame.h"

namespace webrtc {

VCMEncodedFrame::VCMEncodedFrame() = default;

VCMEncodedFrame::VCMEncodedFrame(const webrtc::EncodedImage& image, uint8_t payloadType, VideoCodecType codec)
    : image_(image), payload_type_(payloadType), codec_(codec) {
  // image_ still points at the caller's buffer here; Bind() below redirects it to this copy.
  if (image._buffer && image._length > 0) data_.assign(image._buffer, image._buffer + image._length);
  // The copied layer entries would otherwise describe payloads that this frame does not hold.
  for (auto& layer : image_.layerBuffers) layer = EncodedLayerBuffer();
  codec_specific_info_.codecType = codec;
  Bind();
}

VCMEncodedFrame::VCMEncodedFrame(const VCMEncodedFrame& other) { *this = other; }

VCMEncodedFrame& VCMEncodedFrame::operator=(const VCMEncodedFrame& other) {
  if (this == &other) return *this;
  image_ = other.image_;
  data_ = other.data_;
  payload_type_ = other.payload_type_;
  codec_ = other.codec_;
  render_time_ms_ = other.render_time_ms_;
  missing_frame_ = other.missing_frame_;
  codec_specific_info_ = other.codec_specific_info_;
  fragmentation_ = other.fragmentation_;
  latest_packet_time_ms_ = other.latest_packet_time_ms_;
  retransmitted_ = other.retransmitted_;
  for (int i = 0; i < kMaxLayerBuffers; ++i) layer_slots_[i] = other.layer_slots_[i];
  highest_spatial_index_ = other.highest_spatial_index_;
  layer_count_ = other.layer_count_;
  // The image copied above points into the other frame's vectors and would dangle once that frame
  // is destroyed.
  Bind();
  return *this;
}

VCMEncodedFrame::AddLayerResult VCMEncodedFrame::AddLayer(const VCMEncodedFrame& layer_frame,
                                                          int spatial_index) {
  if (spatial_index < 0 || spatial_index >= kMaxLayerBuffers) return kLayerError;
  std::vector<uint8_t>& slot = layer_slots_[spatial_index];
  slot.assign(layer_frame.Buffer(), layer_frame.Buffer() + layer_frame.Length());
  EncodedLayerBuffer& buffer = image_.layerBuffers[spatial_index];
  buffer.width = layer_frame.EncodedWidth();
  buffer.height = layer_frame.EncodedHeight();
  buffer.frameType = layer_frame.FrameType();
  Bind();
  // The count before this call is compared with the highest index. With index 2 the calls see 0, 1
  // and 2, so the third completes the frame.
  const int before = layer_count_++;
  if (before == highest_spatial_index_) {
    image_._completeFrame = true;
    return kLayerComplete;
  }
  return kLayerPending;
}

// Assigning to a vector may move its storage, so pointers taken earlier cannot be kept. Empty
// vectors give null with length 0.
void VCMEncodedFrame::Bind() {
  image_._buffer = data_.empty() ? nullptr : data_.data();
  image_._length = data_.size();
  image_._size = data_.size();
  for (int i = 0; i < kMaxLayerBuffers; ++i) {
    EncodedLayerBuffer& buffer = image_.layerBuffers[i];
    std::vector<uint8_t>& slot = layer_slots_[i];
    buffer.data = slot.empty() ? nullptr : slot.data();
    buffer.length = slot.size();
    buffer.capacity = slot.capacity();
  }
}

}  // namespace webrtc
