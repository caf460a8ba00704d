/*
 * Periodically measures how far the call's audio and video are apart and sets a minimum playout
 * delay on both. ConfigureSync supplies the voice channel and the video modules and builds a fresh
 * StreamSynchronization; without a usable setup Process returns early. A step reads the current
 * delays, refreshes both measurements, computes the relative delay and then the targets, and gives
 * up at the first piece that is missing. lock_ is held for the whole step, so the configuration
 * cannot change in the middle of one.
 */
#include "rora/webrtc/video/vie_sync_module.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/common/stage_trace.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"

namespace webrtc {

namespace {

// Fills in the latest RTP time stamp and arrival time, then hands the last sender report's NTP and
// RTP times to UpdateRtcpList. On false, fields written before the failing call keep their new
// values.
bool UpdateMeasurements(StreamSynchronization::Measurements* stream, const RtpRtcp& rtp_rtcp,
                        const RtpReceiver& receiver) {
  if (!receiver.Timestamp(&stream->latest_timestamp)) return false;
  if (!receiver.LastReceivedTimeMs(&stream->latest_receive_time_ms)) return false;
  uint32_t ntp_secs = 0, ntp_frac = 0, rtp_timestamp = 0;
  if (rtp_rtcp.RemoteNTP(&ntp_secs, &ntp_frac, nullptr, nullptr, &rtp_timestamp) != 0) return false;
  bool new_sr = false;
  return UpdateRtcpList(ntp_secs, ntp_frac, rtp_timestamp, &stream->rtcp, &new_sr);
}

}  // namespace

ViESyncModule::ViESyncModule(VideoCodingModule* coding_module)
    : coding_module_(coding_module), last_sync_time_(rtc::TimeMillis()) {}

ViESyncModule::~ViESyncModule() = default;

int ViESyncModule::ConfigureSync(int voe_channel_id, VoEVideoSync* voe_sync_interface, RtpRtcp* video_rtcp_module,
                                 RtpReceiver* video_receiver) {
  rtc::CritScope cs(&lock_);
  relative_delay_ms_ = 0;
  target_audio_delay_ms_ = 0;
  target_video_delay_ms_ = 0;
  // The results above are zeroed even when nothing changed, but an unchanged setup keeps its
  // StreamSynchronization and measurements.
  if (voe_channel_id == voe_channel_id_ && voe_sync_interface == voe_sync_interface_ &&
      video_receiver == video_receiver_ && video_rtcp_module == video_rtp_rtcp_)
    return 0;
  voe_channel_id_ = voe_channel_id;
  voe_sync_interface_ = voe_sync_interface;
  video_receiver_ = video_receiver;
  video_rtp_rtcp_ = video_rtcp_module;
  sync_ = std::make_unique<StreamSynchronization>(video_rtcp_module ? video_rtcp_module->SSRC() : 0, voe_channel_id);
  audio_measurement_ = StreamSynchronization::Measurements();
  video_measurement_ = StreamSynchronization::Measurements();
  if (!voe_sync_interface) {
    // A stored channel of -1 makes Process return early. Channel 5 without an interface returns
    // -1, and does so again on a repeat, because 5 does not match the stored -1.
    voe_channel_id_ = -1;
    if (voe_channel_id >= 0) return -1;
  }
  return 0;
}

void ViESyncModule::getStats(int* relative_delay_ms, int* target_audio_delay_ms, int* target_video_delay_ms) const {
  rtc::CritScope cs(&lock_);
  *relative_delay_ms = relative_delay_ms_;
  *target_audio_delay_ms = target_audio_delay_ms_;
  *target_video_delay_ms = target_video_delay_ms_;
}

int64_t ViESyncModule::TimeUntilNextProcess() {
  rtc::CritScope cs(&lock_);
  // 300 ms after the last step this gives 700; an overdue step gives a negative value.
  return kSyncIntervalMs - (rtc::TimeMillis() - last_sync_time_);
}

void ViESyncModule::Process() {
  rtc::CritScope cs(&lock_);
  // Taken before any early return, so a step that gives up also waits a full interval.
  last_sync_time_ = rtc::TimeMillis();
  const int current_video_delay_ms = coding_module_ ? coding_module_->Delay(0) : 0;
  if (voe_channel_id_ == -1 || !voe_sync_interface_ || !video_rtp_rtcp_ || !video_receiver_ || !sync_) return;
  int jitter_buffer_delay_ms = 0, playout_buffer_delay_ms = 0;
  if (voe_sync_interface_->GetDelayEstimate(voe_channel_id_, &jitter_buffer_delay_ms, &playout_buffer_delay_ms) != 0)
    return;
  const int current_audio_delay_ms = jitter_buffer_delay_ms + playout_buffer_delay_ms;
  RtpRtcp* voice_rtp_rtcp = nullptr;
  RtpReceiver* voice_receiver = nullptr;
  if (voe_sync_interface_->GetRtpRtcp(voe_channel_id_, &voice_rtp_rtcp, &voice_receiver) != 0 || !voice_rtp_rtcp ||
      !voice_receiver)
    return;
  if (!UpdateMeasurements(&video_measurement_, *video_rtp_rtcp_, *video_receiver_)) return;
  if (!UpdateMeasurements(&audio_measurement_, *voice_rtp_rtcp, *voice_receiver)) return;
  int relative_delay_ms = 0;
  if (!StreamSynchronization::ComputeRelativeDelay(audio_measurement_, video_measurement_, &relative_delay_ms)) return;
  // Stored before the targets are computed: if ComputeDelays returns false, the targets keep their
  // earlier values.
  relative_delay_ms_ = relative_delay_ms;
  if (rora::stageTraceEnabled()) {
    rora::noteStage("sync_video_delay_ms", current_video_delay_ms);
    rora::noteStage("sync_audio_delay_ms", current_audio_delay_ms);
    rora::noteStage("sync_relative_delay_ms", relative_delay_ms);
  }
  int target_audio_delay_ms = 0;
  int target_video_delay_ms = current_video_delay_ms;
  if (!sync_->ComputeDelays(relative_delay_ms, current_audio_delay_ms, &target_audio_delay_ms,
                            &target_video_delay_ms))
    return;
  target_audio_delay_ms_ = target_audio_delay_ms;
  target_video_delay_ms_ = target_video_delay_ms;
  if (voe_sync_interface_->SetMinimumPlayoutDelay(voe_channel_id_, target_audio_delay_ms) == -1)
    RTC_LOG(LS_WARNING) << "Error setting voice delay.";
  // Clamped before the cast, since -5 as uint32_t would be 4294967291. This runs even when setting
  // the voice delay failed.
  if (coding_module_) coding_module_->SetMinimumPlayoutDelay(static_cast<uint32_t>(std::max(0, target_video_delay_ms)), 0);
}

}  // namespace webrtc
