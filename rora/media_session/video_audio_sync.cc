#include "rora/media_session/video_audio_sync.h"

#include "platform/rtp/rtp_rtcp.h"
#include "rora/audio_engine/audio_device.h"
#include "rora/common/rtc_log.h"

namespace rora {

VideoAudioSync::VideoAudioSync(AudioDevice* audioDevice, webrtc::RtpRtcp* audioModule,
                               webrtc::RtpReceiver* audioReceiver)
    : audioDevice_(audioDevice), audioModule_(audioModule), audioReceiver_(audioReceiver) {}

int VideoAudioSync::GetPlayoutBufferSize(int*) {
  // The device modules here report no playout buffer.
  RORA_LOG("Fail to get playout buffer size");
  return -1;
}

int VideoAudioSync::SetMinimumPlayoutDelay(int channel, int delayMs) {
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
  if (playoutBufferDelayMs) *playoutBufferDelayMs = 0;
  return 0;
}

int VideoAudioSync::GetLeastRequiredDelayMs(int channel) const {
  int delay = -1;
  if (!audioDevice_ ||
      !audioDevice_->withVoiceChannel(channel, [&](webrtc::voe::Channel& c) { delay = c.LeastRequiredDelayMs(); })) {
    RORA_LOG("Get lease require delay fail to locale channel:%d, delay:%d", channel, -1);
    return -1;
  }
  return delay;
}

int VideoAudioSync::SetInitTimestamp(int, uint32_t timestamp) {
  if (audioModule_) audioModule_->SetStartTimestamp(timestamp);
  return 0;
}

int VideoAudioSync::SetInitSequenceNumber(int, int16_t sequenceNumber) {
  if (audioModule_) audioModule_->SetSequenceNumber(static_cast<uint16_t>(sequenceNumber));
  return 0;
}

int VideoAudioSync::GetPlayoutTimestamp(int channel, unsigned int&) {
  // The voice channels keep no playout timestamp: found or not, there is no value to give.
  if (!audioDevice_ || !audioDevice_->withVoiceChannel(channel, [](webrtc::voe::Channel&) {}))
    RORA_LOG("Get playout timestamp fail to locale channel:%d, delay:%d", channel, -1);
  return -1;
}

int VideoAudioSync::GetRtpRtcp(int, webrtc::RtpRtcp** module, webrtc::RtpReceiver** receiver) {
  if (module) *module = audioModule_;
  if (receiver) *receiver = audioReceiver_;
  return 0;
}

}  // namespace rora
