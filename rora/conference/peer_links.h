// What the one-to-one and the group call peers share about their devices and their coding
// callback.
#pragma once

#include <functional>
#include <memory>

#include "rora/codec/webrtc_video_coding.h"
#include "rora/device/desktop_capture_base.h"
#include "rora/device/video_capturer.h"

namespace rora {

class AudioDevice;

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

// The camera's part of the once-a-second device check, with "checkFpsToRestartVideo" 1: every
// check that finds the peer's input frame rate at 0 counts towards the capturer's own refresh
// (VideoCapturer::autoRefreshIfNoFrames); a camera the peer holds (paused, off) or flowing frames
// reset the count.
inline void refreshCameraIfNoFrames(VideoCapturer& camera, int checkFpsToRestartVideo, bool held, int inputFps) {
  if (checkFpsToRestartVideo == 1) camera.autoRefreshIfNoFrames(held || inputFps > 0);
}

}  // namespace rora
