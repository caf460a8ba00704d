// A platform H.264 encoder for the tests: OpenH264 producing one plain H.264 layer, counting
// the frames it encodes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/media/platform_video_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_adapter.h"

namespace peer_test {

// Passes frames on to OpenH264 but fixes the stream's shape at initialisation, whatever layers the
// caller's settings ask for.
class OpenH264PlatformEncoder : public webrtc::OpenH264EncoderAdapter<webrtc::VideoEncoder> {
 public:
  OpenH264PlatformEncoder() : OpenH264EncoderAdapter(true) {}

  int32_t InitEncode(const webrtc::VideoCodec* settings, int32_t cores, size_t maxPayload) override {
    // Has to precede the copy below, which reads through the pointer. The copy leaves the caller's
    // settings untouched.
    if (!settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    webrtc::VideoCodec single = *settings;
    single.numberOfSpatialLayers = 1;
    single.numberOfTemporalLayers = 1;
    single.spatialLayers[0].scaling_factor_num = 1;
    single.spatialLayers[0].scaling_factor_den = 1;
    // The codec's maximum is in kbit/s and the layer's in bit/s: 1500 becomes 1500000.
    single.spatialLayers[0].maxBitrateBps = static_cast<int>(settings->maxBitrate) * 1000;
    return OpenH264EncoderAdapter::InitEncode(&single, cores, maxPayload);
  }
  int32_t Encode(const webrtc::VideoFrame& frame, const webrtc::CodecSpecificInfo* info,
                 const std::vector<webrtc::FrameType>* types) override {
    // Counted before encoding, so a frame that fails to encode counts too.
    encoded().fetch_add(1);
    return OpenH264EncoderAdapter::Encode(frame, info, types);
  }
  // Accepts rate changes without applying them.
  int32_t SetRates(uint32_t, uint32_t) override { return WEBRTC_VIDEO_CODEC_OK; }

  // One counter for all instances, since the factory creates them out of a test's reach. It is
  // never reset, so compare differences.
  static std::atomic<int64_t>& encoded() {
    static std::atomic<int64_t> frames{0};
    return frames;
  }
};

// Installs the encoder as the platform's for the scope.
struct ScopedPlatformEncoder {
  ScopedPlatformEncoder() {
    webrtc::PlatformVideoEncoders::setH264Factory([] { return new OpenH264PlatformEncoder(); });
  }
  // Clears the factory rather than restoring an earlier one, so these scopes do not nest.
  ~ScopedPlatformEncoder() { webrtc::PlatformVideoEncoders::setH264Factory(nullptr); }
};

}  // namespace peer_test
