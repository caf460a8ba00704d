// The choice between the two H.264 encoders of a one-to-one call: x264, or the platform's own
// H.264 encoder where the process has one. The stream stays plain H.264, so the partner's decoder
// does not change.
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {

int Peer::changeH264Encoder(bool platform) {
  RORA_LOG("Change H264 encoder to %s", platform ? "platform" : "software");
  if (!videoCoding_) return -1;
  if (videoCoding_->getEncoderCodecType() != kCodecIdH264) return -28;
  const int result = videoCoding_->selectH264Encoder(platform);
  const bool hardware = videoCoding_->isHardwareEncoder();
  int resolution = 0;
  if (result == 0) {
    resolution = videoCoding_->getEncodeResolution();
    if (auto session = std::atomic_load(&videoRtpRtcp_)) session->registerPayload(videoCoding_->getCodecSettings());
    onControllerKeyFrameRequest();
  }
  RORA_LOG("Change codec result:%d codecId:%d res:%d", result, int{kCodecIdH264}, resolution);
  if (controller_.isActive()) controller_.noteCodecChange(result, kCodecIdH264, hardware, resolution);
  return result;
}

}  // namespace rora
