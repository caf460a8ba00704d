// Lip sync of the one-to-one call's video stream: once a second it compares the video and the
// partner audio stream's sender reports (from their RTP/RTCP modules and RTP receivers) and adds
// playout delay to whichever of the two runs ahead. It addresses the coding module's default
// stream (SSRC 0) and keeps the results of its last step.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "platform/vcm/voe_video_sync.h"
#include "rora/webrtc/video/stream_synchronization.h"

namespace webrtc {

class RtpReceiver;
class RtpRtcp;
class VideoCodingModule;

class ViESyncModule : public Module {
 public:
  static constexpr int64_t kSyncIntervalMs = 1000;

  explicit ViESyncModule(VideoCodingModule* coding_module);
  ~ViESyncModule() override;

  // -1 when a channel of 0 or more comes without a voice sync interface (the channel is then -1).
  int ConfigureSync(int voe_channel_id, VoEVideoSync* voe_sync_interface, RtpRtcp* video_rtcp_module,
                    RtpReceiver* video_receiver);
  // Read by tests: the relative delay and the two targets of the last step (zeroed by ConfigureSync).
  void getStats(int* relative_delay_ms, int* target_audio_delay_ms, int* target_video_delay_ms) const;

  int64_t TimeUntilNextProcess() override;
  void Process() override;

 private:
  rtc::CriticalSection lock_;
  VideoCodingModule* const coding_module_;
  RtpReceiver* video_receiver_ = nullptr;
  RtpRtcp* video_rtp_rtcp_ = nullptr;
  int voe_channel_id_ = -1;
  VoEVideoSync* voe_sync_interface_ = nullptr;
  int64_t last_sync_time_;
  std::unique_ptr<StreamSynchronization> sync_;
  StreamSynchronization::Measurements audio_measurement_;
  StreamSynchronization::Measurements video_measurement_;
  int relative_delay_ms_ = 0;
  int target_audio_delay_ms_ = 0;
  int target_video_delay_ms_ = 0;
};

}  // namespace webrtc
