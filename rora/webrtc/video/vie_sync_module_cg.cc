/*
 * Runs the periodic audio and video alignment for a single video SSRC and sets the resulting
 * minimum delays on the voice channel and the coding module. ConfigureSync stores what a step
 * needs. ProcessStep first calls the callback without the lock, then takes the lock again to read
 * the timings, compute the relative delay and apply the targets. SetBaseTargetPlayout feeds a base
 * delay into the object in sync_; ConfigureSync and SetSyncEnabled replace that object, so
 * base_target_playout_ms_ has to stay in step with it.
 */
#include "rora/webrtc/video/vie_sync_module_cg.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"

namespace webrtc {

ViESyncModuleCG::ViESyncModuleCG() : last_process_time_(rtc::TimeMillis()) {}

ViESyncModuleCG::~ViESyncModuleCG() = default;

int ViESyncModuleCG::ConfigureSync(int voe_channel_id, uint32_t video_ssrc, VideoCodingModule* coding_module,
                                   VoEVideoSync* voe_sync_interface,
                                   std::shared_ptr<RtpSyncStatistician> video_statistician,
                                   std::shared_ptr<RtpSyncStatistician> audio_statistician,
                                   ViESyncCGCallback* callback) {
  RTC_LOG(LS_INFO) << "voe_channel_id=" << voe_channel_id << ", ssrc=" << video_ssrc;
  rtc::CritScope cs(&lock_);
  // An unchanged setup keeps the running synchronisation and its measurements; the two
  // statisticians are compared by pointer.
  if (voe_channel_id == voe_channel_id_ && video_ssrc == video_ssrc_ && coding_module == coding_module_ &&
      voe_sync_interface == voe_sync_interface_ && video_statistician == video_statistician_ &&
      audio_statistician == audio_statistician_ && callback == sync_callback_)
    return 0;
  voe_channel_id_ = voe_channel_id;
  video_ssrc_ = video_ssrc;
  coding_module_ = coding_module;
  voe_sync_interface_ = voe_sync_interface;
  video_statistician_ = std::move(video_statistician);
  audio_statistician_ = std::move(audio_statistician);
  sync_callback_ = callback;
  sync_ = std::make_unique<StreamSynchronization>(video_ssrc, voe_channel_id);
  // The server's base target outlives a new voice channel: the new synchronisation starts from
  // it, since the same value sent again would be refused as already in use.
  if (base_target_playout_ms_ != 0) sync_->SetTargetBufferingDelay(base_target_playout_ms_);
  // Reports gathered for the previous streams must not be paired with those of the new ones.
  audio_measurement_ = StreamSynchronization::Measurements();
  video_measurement_ = StreamSynchronization::Measurements();
  if (!voe_sync_interface_ || voe_channel_id_ == -1) return -1;
  return 0;
}

// Disabling takes back the delay already imposed: both minimum delays go to 0 and a new
// StreamSynchronization replaces the one that had adapted to the streams. Enabling only sets the
// flag and leaves the rest to the next step.
void ViESyncModuleCG::SetSyncEnabled(bool enable) {
  rtc::CritScope cs(&lock_);
  enabled_ = enable;
  if (enable) return;
  if (voe_sync_interface_) voe_sync_interface_->SetMinimumPlayoutDelay(voe_channel_id_, 0);
  if (coding_module_) coding_module_->SetMinimumPlayoutDelay(0, video_ssrc_);
  sync_ = std::make_unique<StreamSynchronization>(video_ssrc_, voe_channel_id_);
  // The new synchronisation starts from base 0: forgetting the stored value lets the next one in.
  base_target_playout_ms_ = 0;
  relative_delay_ms_ = 0;
  target_audio_delay_ms_ = 0;
  target_video_delay_ms_ = 0;
}

bool ViESyncModuleCG::SetBaseTargetPlayout(int target_delay_ms) {
  rtc::CritScope cs(&lock_);
  if (!sync_) {
    RTC_LOG(LS_INFO) << "No sync stream configured yet.";
    return false;
  }
  // With 200 in use, a second 200 returns false; so does 0 while no base is set, because the
  // stored value starts at 0.
  if (target_delay_ms == base_target_playout_ms_) return false;
  RTC_LOG(LS_INFO) << "Set stream " << video_ssrc_ << " base target playout: " << target_delay_ms;
  sync_->SetTargetBufferingDelay(target_delay_ms);
  base_target_playout_ms_ = target_delay_ms;
  return true;
}

void ViESyncModuleCG::getStats(int* relative_delay_ms, int* target_audio_delay_ms, int* target_video_delay_ms) const {
  rtc::CritScope cs(&lock_);
  *relative_delay_ms = relative_delay_ms_;
  *target_audio_delay_ms = target_audio_delay_ms_;
  *target_video_delay_ms = target_video_delay_ms_;
}

int64_t ViESyncModuleCG::TimeUntilNextProcess() {
  rtc::CritScope cs(&lock_);
  return kSyncIntervalMs - (rtc::TimeMillis() - last_process_time_);
}

void ViESyncModuleCG::Process() { ProcessStep(); }

// Does both lookups before writing, so a failed lookup leaves the measurement as it was. The audio
// statistician is queried with video_ssrc_ as well.
bool ViESyncModuleCG::UpdateMeasurements(const RtpSyncStatistician& statistician,
                                         StreamSynchronization::Measurements* m) {
  uint32_t rtp_timestamp = 0;
  int64_t receive_time_ms = 0;
  if (!statistician.getRtpTiming(video_ssrc_, &rtp_timestamp, &receive_time_ms)) return false;
  uint32_t ntp_secs = 0, ntp_frac = 0, sr_timestamp = 0;
  if (!statistician.getPacketTiming(video_ssrc_, &ntp_secs, &ntp_frac, &sr_timestamp)) return false;
  m->latest_timestamp = rtp_timestamp;
  m->latest_receive_time_ms = receive_time_ms;
  bool new_sr = false;
  return UpdateRtcpList(ntp_secs, ntp_frac, sr_timestamp, &m->rtcp, &new_sr);
}

// Returns -1 only when disabled; a step that lacks a voice channel, a delay estimate or timing
// data returns 0.
int32_t ViESyncModuleCG::ProcessStep() {
  ViESyncCGCallback* callback = nullptr;
  uint32_t ssrc = 0;
  {
    rtc::CritScope cs(&lock_);
    last_process_time_ = rtc::TimeMillis();
    if (!enabled_) return -1;
    if (sync_callback_ && callback_enabled_) {
      callback = sync_callback_;
      // Copied under the lock, because ConfigureSync may change the member once the lock is
      // released for the callback.
      ssrc = video_ssrc_;
    }
  }
  // Outside the lock: the callback reaches the call controller, whose threads take this lock
  // (SetSyncEnabled when a partner leaves) while they hold the controller's.
  if (callback) callback->OnSyncStream(ssrc);
  rtc::CritScope cs(&lock_);
  // Checked again because SetSyncEnabled may have run while the lock was released; the other
  // members are read only from here on for the same reason.
  if (!enabled_) return -1;
  if (voe_channel_id_ == -1 || !voe_sync_interface_ || !sync_ || !coding_module_) return 0;
  const int current_video_delay_ms = coding_module_->Delay(video_ssrc_);
  int jitter_buffer_delay_ms = 0, playout_buffer_delay_ms = 0;
  if (voe_sync_interface_->GetDelayEstimate(voe_channel_id_, &jitter_buffer_delay_ms, &playout_buffer_delay_ms) != 0)
    return 0;
  const int current_audio_delay_ms = jitter_buffer_delay_ms + playout_buffer_delay_ms;
  if (!video_statistician_ || !UpdateMeasurements(*video_statistician_, &video_measurement_)) return 0;
  if (!audio_statistician_ || !UpdateMeasurements(*audio_statistician_, &audio_measurement_)) return 0;
  int relative_delay_ms = 0;
  if (!StreamSynchronization::ComputeRelativeDelay(audio_measurement_, video_measurement_, &relative_delay_ms))
    return 0;
  relative_delay_ms_ = relative_delay_ms;
  int target_audio_delay_ms = 0;
  int target_video_delay_ms = current_video_delay_ms;
  if (sync_->ComputeDelays(relative_delay_ms, current_audio_delay_ms, &target_audio_delay_ms,
                           &target_video_delay_ms)) {
    // Targets are stored and applied only when ComputeDelays returns true; otherwise the previous
    // minimum delays stay in force.
    target_audio_delay_ms_ = target_audio_delay_ms;
    target_video_delay_ms_ = target_video_delay_ms;
    if (voe_sync_interface_->SetMinimumPlayoutDelay(voe_channel_id_, target_audio_delay_ms) == -1)
      RTC_LOG(LS_ERROR) << "Error setting voice delay.";
    // A negative target becomes 0 here, as the cast would turn it into a huge delay.
    coding_module_->SetMinimumPlayoutDelay(static_cast<uint32_t>(std::max(0, target_video_delay_ms)), video_ssrc_);
  }
  return 0;
}

}  // namespace webrtc
