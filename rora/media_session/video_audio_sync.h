// The voice side of a one-to-one call's lip sync: the kit's voice-engine sync interface over the
// audio device's voice channels and the call's audio RTP/RTCP session.
#pragma once

#include <cstdint>

#include "platform/vcm/voe_video_sync.h"
#include "rora/ycommon/atomic.h"

namespace rora {

class AudioDevice;

class VideoAudioSync : public webrtc::VoEVideoSync {
 public:
  // Nothing is owned: the video session that owns the adapter keeps the audio session alive.
  // `audioDevice` may be null (every channel operation then fails).
  VideoAudioSync(AudioDevice* audioDevice, webrtc::RtpRtcp* audioModule, webrtc::RtpReceiver* audioReceiver);
  ~VideoAudioSync() override = default;

  int SetMinimumPlayoutDelay(int channel, int delayMs) override;
  // -1 at once while the switch is off.
  int GetDelayEstimate(int channel, int* jitterBufferDelayMs, int* playoutBufferDelayMs) override;
  int GetRtpRtcp(int channel, webrtc::RtpRtcp** module, webrtc::RtpReceiver** receiver) override;

  void setEnabled(bool on) { enabled_.set(on ? 1 : 0); }
  bool enabled() const { return enabled_.get() != 0; }

 private:
  AudioDevice* const audioDevice_;
  webrtc::RtpRtcp* const audioModule_;
  webrtc::RtpReceiver* const audioReceiver_;
  AtomicFlag enabled_{1};
};

}  // namespace rora
