/*
 * Argument checks and small lookups an encoder adapter calls around its codec: settings before
 * opening, each frame before encoding, a bitrate before it is applied, and the stamping of an
 * image before it is handed on.
 */
#include "rora/webrtc/modules/video_coding/codecs/common/encoder_common.h"

namespace webrtc {

int32_t CheckEncoderSettings(const VideoCodec* settings, int32_t number_of_cores) {
  if (!settings || settings->maxFramerate == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // A maximum of 0 stands for no limit, so the start bitrate is held only against a maximum that
  // is set.
  if (settings->maxBitrate > 0 && settings->startBitrate > settings->maxBitrate) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (settings->width == 0 || settings->height == 0 || number_of_cores < 1) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t CheckEncodeCall(bool initialized, const VideoFrame& frame, const EncodedImageCallback* callback) {
  if (!initialized) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (frame.IsZeroSize()) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  if (!callback) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  return WEBRTC_VIDEO_CODEC_OK;
}

FrameType RequestedFrameType(const std::vector<FrameType>* frame_types) {
  return (frame_types && !frame_types->empty()) ? (*frame_types)[0] : kVideoFrameDelta;
}

uint32_t ClampToCodecBitrate(const VideoCodec& settings, uint32_t bitrate) {
  if (settings.maxBitrate > 0 && bitrate > settings.maxBitrate) bitrate = settings.maxBitrate;
  // The minimum comes last and wins over a smaller maximum: with a maximum of 500 and a minimum of
  // 600, 800 first becomes 500 and then 600.
  if (bitrate < settings.minBitrate) bitrate = settings.minBitrate;
  return bitrate;
}

void StampEncodedImage(EncodedImage& image, const PendingFrame& source) {
  image._timeStamp = source.timestamp;
  image.capture_time_ms_ = source.renderTimeMs;
  image._encodedWidth = source.width;
  image._encodedHeight = source.height;
}

}  // namespace webrtc
