// Lip sync of one received video stream of a group call: once a second it compares the video
// and the audio stream's sender-report timing (from the shared RTP timing registries) and adds
// playout delay to whichever of the two runs ahead.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "platform/vcm/voe_video_sync.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"
#include "rora/webrtc/video/stream_synchronization.h"

namespace webrtc {

class VideoCodingModule;

// Told of every synchronisation turn of a stream, outside the module's lock: the call
// controller's threads take that lock while they hold their own.
class ViESyncCGCallback {
 public:
  virtual void OnSyncStream(uint32_t ssrc) = 0;

 protected:
  virtual ~ViESyncCGCallback() = default;
};

class ViESyncModuleCG : public Module {
 public:
  static constexpr int64_t kSyncIntervalMs = 1000;

  ViESyncModuleCG();
  ~ViESyncModuleCG() override;

  // -1 when the voice sync interface is missing or the channel is -1 (after storing them).
  int ConfigureSync(int voe_channel_id, uint32_t video_ssrc, VideoCodingModule* coding_module,
                    VoEVideoSync* voe_sync_interface, std::shared_ptr<RtpSyncStatistician> video_statistician,
                    std::shared_ptr<RtpSyncStatistician> audio_statistician, ViESyncCGCallback* callback);
  void SetSyncEnabled(bool enable);
  // False without a synchronisation or when the value is already in use.
  bool SetBaseTargetPlayout(int target_delay_ms);
  void getStats(int* relative_delay_ms, int* target_audio_delay_ms, int* target_video_delay_ms) const;

  int64_t TimeUntilNextProcess() override;
  void Process() override;
  // One synchronisation step; Process runs it.
  int32_t ProcessStep();

 private:
  bool UpdateMeasurements(const RtpSyncStatistician& statistician, StreamSynchronization::Measurements* m);

  rtc::CriticalSection lock_;
  VideoCodingModule* coding_module_ = nullptr;
  int voe_channel_id_ = -1;
  VoEVideoSync* voe_sync_interface_ = nullptr;
  int64_t last_process_time_;
  std::unique_ptr<StreamSynchronization> sync_;
  StreamSynchronization::Measurements audio_measurement_;
  StreamSynchronization::Measurements video_measurement_;
  uint32_t video_ssrc_ = 0;
  std::shared_ptr<RtpSyncStatistician> video_statistician_;
  std::shared_ptr<RtpSyncStatistician> audio_statistician_;
  ViESyncCGCallback* sync_callback_ = nullptr;
  int base_target_playout_ms_ = 0;
  bool enabled_ = true;
  bool callback_enabled_ = true;
  int relative_delay_ms_ = 0;
  int target_audio_delay_ms_ = 0;
  int target_video_delay_ms_ = 0;
};

}  // namespace webrtc
