// What the one-to-one and the group call peers share about their devices and their coding
// callback.
#pragma once

#include <functional>
#include <memory>

#include "rora/codec/webrtc_video_coding.h"
#include "rora/device/desktop_capture_base.h"

namespace rora {

class AudioDevice;
class VideoCapturer;

// Where a peer takes its devices from; empty functions take the process-wide instances.
struct PeerDevices {
  std::function<std::shared_ptr<AudioDevice>()> audioDevice;
  std::function<std::shared_ptr<VideoCapturer>()> camera;
  // The display that screen sharing captures; empty: the default display.
  DesktopCaptureBase::OptionsFactory screenCapture;
};

// The call controllers and the video coding both name their key-frame request requestKeyFrame;
// this gives the coding's its own name.
class PeerCodingLink : public WebRtcVideoCoding::WebRtcVideoCodingCallback {
 public:
  void requestKeyFrame() final { onDecoderKeyFrameRequest(); }
  virtual void onDecoderKeyFrameRequest() = 0;
};

}  // namespace rora
