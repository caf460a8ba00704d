#include "platform/vcm/i420_decoder.h"

#include <libyuv/planar_functions.h>

#include "platform/media/webrtc_libyuv.h"

namespace webrtc {

I420Decoder::I420Decoder() = default;
I420Decoder::~I420Decoder() { Release(); }

int32_t I420Decoder::InitDecode(const VideoCodec* codec_settings, int32_t /*number_of_cores*/) {
  if (!codec_settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  width_ = codec_settings->width;
  height_ = codec_settings->height;
  initialized_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t I420Decoder::Decode(const EncodedImage& input_image, bool /*missing_frames*/,
                            const RTPFragmentationHeader* /*fragmentation*/,
                            const CodecSpecificInfo* /*codec_specific_info*/, int64_t render_time_ms) {
  if (!initialized_ || !callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (!input_image._buffer || input_image._length == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  int width = input_image._encodedWidth ? static_cast<int>(input_image._encodedWidth) : width_;
  int height = input_image._encodedHeight ? static_cast<int>(input_image._encodedHeight) : height_;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  if (input_image._length < CalcBufferSize(VideoType::kI420, width, height)) return WEBRTC_VIDEO_CODEC_ERROR;
  rtc::scoped_refptr<I420Buffer> buffer = buffer_pool_.CreateBuffer(width, height);
  const uint8_t* y = input_image._buffer;
  const uint8_t* u = y + static_cast<size_t>(width) * height;
  const uint8_t* v = u + static_cast<size_t>(ChromaWidth(width)) * ChromaHeight(height);
  libyuv::I420Copy(y, width, u, ChromaWidth(width), v, ChromaWidth(width), buffer->MutableDataY(),
                   buffer->StrideY(), buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                   buffer->StrideV(), width, height);
  VideoFrame frame(buffer, input_image._timeStamp, render_time_ms, kVideoRotation_0);
  frame.isKeyFrame = input_image._frameType == kVideoFrameKey;
  frame.ssrc = input_image.ssrc;
  callback_->Decoded(frame);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t I420Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t I420Decoder::Release() {
  initialized_ = false;
  buffer_pool_.Release();
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t I420Decoder::Reset() { return initialized_ ? WEBRTC_VIDEO_CODEC_OK : WEBRTC_VIDEO_CODEC_UNINITIALIZED; }

}  // namespace webrtc
