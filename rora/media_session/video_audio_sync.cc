/*
 * Adapts the audio device's voice channels and the call's audio RTP module to the interface the
 * video sync code calls. Delay calls run a lambda on the channel inside withVoiceChannel and hand
 * its result out through a captured local; the RTP pointers are passed on as they were given.
 */
#include "rora/media_session/video_audio_sync.h"

#include "platform/rtp/rtp_rtcp.h"
#include "rora/audio_engine/audio_device.h"
#include "rora/common/rtc_log.h"

namespace rora {

VideoAudioSync::VideoAudioSync(AudioDevice* audioDevice, webrtc::RtpRtcp* audioModule,
                               webrtc::RtpReceiver* audioReceiver)
    : audioDevice_(audioDevice), audioModule_(audioModule), audioReceiver_(audioReceiver) {}

int VideoAudioSync::SetMinimumPlayoutDelay(int channel, int delayMs) {
  // Stays -1 unless the lambda runs, and then carries the channel's own result code.
  int result = -1;
  if (!audioDevice_ || !audioDevice_->withVoiceChannel(channel, [&](webrtc::voe::Channel& c) {
        result = c.SetMinimumPlayoutDelay(delayMs);
      })) {
    RORA_LOG("Set minimum playout delay fail to locale channel:%d, delay:%d", channel, delayMs);
    return -1;
  }
  return result;
}

int VideoAudioSync::GetDelayEstimate(int channel, int* jitterBufferDelayMs, int* playoutBufferDelayMs) {
  if (!enabled()) return -1;
  int delay = -1;
  if (!audioDevice_ ||
      !audioDevice_->withVoiceChannel(channel, [&](webrtc::voe::Channel& c) { delay = c.GetDelayEstimate(); })) {
    RORA_LOG("Get delay estimate fail to locale channel:%d, delay:%d", channel, -1);
    return -1;
  }
  if (delay < 0) return -1;
  if (jitterBufferDelayMs) *jitterBufferDelayMs = delay;
  // The channel's estimate is reported whole as jitter buffer delay, so the playout part is 0 and
  // a sum of both counts it once.
  if (playoutBufferDelayMs) *playoutBufferDelayMs = 0;
  return 0;
}

int VideoAudioSync::GetRtpRtcp(int, webrtc::RtpRtcp** module, webrtc::RtpReceiver** receiver) {
  if (module) *module = audioModule_;
  if (receiver) *receiver = audioReceiver_;
  return 0;
}

}  // namespace rora
