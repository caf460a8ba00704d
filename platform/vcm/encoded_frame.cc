#include "platform/vcm/encoded_frame.h"

namespace webrtc {

VCMEncodedFrame::VCMEncodedFrame() = default;

VCMEncodedFrame::VCMEncodedFrame(const webrtc::EncodedImage& image, uint8_t payloadType, VideoCodecType codec)
    : image_(image), payload_type_(payloadType), codec_(codec) {
  if (image._buffer && image._length > 0) data_.assign(image._buffer, image._buffer + image._length);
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
  Bind();
  return *this;
}

void VCMEncodedFrame::Bind() {
  image_._buffer = data_.empty() ? nullptr : data_.data();
  image_._length = data_.size();
  image_._size = data_.size();
}

}  // namespace webrtc
