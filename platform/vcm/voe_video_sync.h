// The voice engine's face towards video synchronisation: a channel's delays, its minimum playout
// delay, and its RTP/RTCP module and RTP receiver.
#pragma once

#include <cstdint>

namespace webrtc {

class RtpRtcp;
class RtpReceiver;

class VoEVideoSync {
 public:
  // 0 when the channel gave its estimate.
  virtual int GetDelayEstimate(int voice_channel, int* jitter_buffer_delay_ms, int* playout_buffer_delay_ms) = 0;
  virtual int SetMinimumPlayoutDelay(int voice_channel, int delay_ms) = 0;
  virtual int GetRtpRtcp(int voice_channel, RtpRtcp** rtp_rtcp_module, RtpReceiver** rtp_receiver) = 0;

 protected:
  virtual ~VoEVideoSync() = default;
};

}  // namespace webrtc
