#include "rora/device/desktop_frame_delivery.h"

#include <libyuv.h>

#include "platform/rtc/time_utils.h"
#include "rora/common/rtc_log.h"
#include "rora/ycommon/clock.h"

namespace rora {

bool DesktopFrameDelivery::convert(const webrtc::DesktopFrame& frame) {
  const int width = frame.size().width(), height = frame.size().height();
  if (width <= 0 || height <= 0 || frame.stride() < width * webrtc::DesktopFrame::kBytesPerPixel) {
    RORA_LOG_ERROR("Fail to create i420 video frame");
    return false;
  }
  auto buffer = pool_.CreateBuffer(width, height);
  if (!buffer) {
    RORA_LOG_ERROR("Fail to create i420 video frame");
    return false;
  }
  if (libyuv::ARGBToI420(frame.data(), frame.stride(), buffer->MutableDataY(), buffer->StrideY(),
                         buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(), buffer->StrideV(), width,
                         height) != 0) {
    RORA_LOG_ERROR("Fail to convert to i420 video frame");
    return false;
  }
  i420_ = webrtc::VideoFrame(buffer, 0, 0, webrtc::kVideoRotation_0);
  return true;
}

void DesktopFrameDelivery::deliver(webrtc::VideoFrame& frame, VideoCapturer::VideoCapturerCallback* sink) {
  frame.set_render_time_ms(rtc::TimeMillis());
  frame.set_ntp_time_ms(frame.render_time_ms() + clockOffset_);
  frame.set_timestamp(rtpTimestampMode_ ? static_cast<uint32_t>(frame.ntp_time_ms() * 90)
                                        : static_cast<uint32_t>(currentTimeMs()));
  if (sink && sink->onCapturedFrame(frame, true)) sink->onFrameToEncode(frame);
}

}  // namespace rora
