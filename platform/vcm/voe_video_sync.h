// The voice engine's face towards video synchronisation: a channel's delays and playout position,
// its minimum playout delay, and its RTP/RTCP module and RTP receiver.
#pragma once

#include <cstdint>

namespace webrtc {

class RtpRtcp;
class RtpReceiver;

class VoEVideoSync {
 public:
  virtual int Release() { return 0; }
  // The operations below without a body here answer -1 (not offered).
  virtual int GetPlayoutBufferSize(int* /*buffer_ms*/) { return -1; }
  // 0 when the channel gave its estimate.
  virtual int GetDelayEstimate(int voice_channel, int* jitter_buffer_delay_ms, int* playout_buffer_delay_ms) = 0;
  virtual int SetMinimumPlayoutDelay(int voice_channel, int delay_ms) = 0;
  virtual int GetLeastRequiredDelayMs(int /*voice_channel*/) const { return -1; }
  virtual int SetInitTimestamp(int /*voice_channel*/, uint32_t /*timestamp*/) { return -1; }
  virtual int SetInitSequenceNumber(int /*voice_channel*/, int16_t /*sequence_number*/) { return -1; }
  virtual int GetPlayoutTimestamp(int /*voice_channel*/, unsigned int& /*timestamp*/) { return -1; }
  virtual int GetRtpRtcp(int voice_channel, RtpRtcp** rtp_rtcp_module, RtpReceiver** rtp_receiver) = 0;

 protected:
  virtual ~VoEVideoSync() = default;
};

}  // namespace webrtc
