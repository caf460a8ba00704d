#include "rora/webrtc/video/stream_synchronization.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"

namespace webrtc {

namespace {

// Unwraps `new_timestamp` against `old_timestamp` (32-bit RTP time); false for a backward jump.
bool CompensateForWrapAround(uint32_t new_timestamp, uint32_t old_timestamp, int64_t* compensated) {
  const int64_t diff = static_cast<int64_t>(new_timestamp) - old_timestamp;
  int64_t wraps = 0;
  if (diff < -(int64_t{1} << 31)) wraps = 1;
  else if (diff > (int64_t{1} << 31)) wraps = -1;
  *compensated = static_cast<int64_t>(new_timestamp) + (wraps << 32);
  return *compensated >= static_cast<int64_t>(old_timestamp) - (int64_t{1} << 31);
}

}  // namespace

bool UpdateRtcpList(uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp, RtcpList* rtcp_list,
                    bool* new_rtcp_sr) {
  *new_rtcp_sr = false;
  if (ntp_secs == 0 && ntp_frac == 0) return false;
  RtcpMeasurement m;
  m.ntp_secs = ntp_secs;
  m.ntp_frac = ntp_frac;
  m.rtp_timestamp = rtp_timestamp;
  for (const RtcpMeasurement& old : *rtcp_list) {
    if (old.ntp_secs == ntp_secs && old.ntp_frac == ntp_frac) return true;  // already there
  }
  if (!rtcp_list->empty()) {
    const RtcpMeasurement& front = rtcp_list->front();
    if (Clock::NtpToMs(ntp_secs, ntp_frac) <= Clock::NtpToMs(front.ntp_secs, front.ntp_frac)) return false;
  }
  if (rtcp_list->size() == 2) rtcp_list->pop_back();
  rtcp_list->push_front(m);
  *new_rtcp_sr = true;
  return true;
}

bool RtpToNtpMs(int64_t rtp_timestamp, const RtcpList& rtcp, int64_t* rtp_timestamp_in_ms) {
  if (rtcp.size() != 2) return false;
  const int64_t ntp_new = Clock::NtpToMs(rtcp.front().ntp_secs, rtcp.front().ntp_frac);
  const int64_t ntp_old = Clock::NtpToMs(rtcp.back().ntp_secs, rtcp.back().ntp_frac);
  int64_t ts_new = 0;
  const int64_t ts_old = rtcp.back().rtp_timestamp;
  if (!CompensateForWrapAround(rtcp.front().rtp_timestamp, rtcp.back().rtp_timestamp, &ts_new)) return false;
  if (ntp_new <= ntp_old || ts_new <= ts_old) return false;
  const double freq_khz = static_cast<double>(ts_new - ts_old) / static_cast<double>(ntp_new - ntp_old);
  const double offset = static_cast<double>(ts_new) - freq_khz * static_cast<double>(ntp_new);
  int64_t unwrapped = 0;
  if (!CompensateForWrapAround(static_cast<uint32_t>(rtp_timestamp), rtcp.back().rtp_timestamp, &unwrapped))
    return false;
  const double ms = (static_cast<double>(unwrapped) - offset) / freq_khz + 0.5;
  if (ms < 0) return false;
  *rtp_timestamp_in_ms = static_cast<int64_t>(ms);
  return true;
}

StreamSynchronization::StreamSynchronization(uint32_t video_primary_ssrc, int audio_channel_id)
    : video_primary_ssrc_(video_primary_ssrc), audio_channel_id_(audio_channel_id) {}

bool StreamSynchronization::ComputeRelativeDelay(const Measurements& audio_measurement,
                                                 const Measurements& video_measurement, int* relative_delay_ms) {
  if (audio_measurement.rtcp.size() < 2 || video_measurement.rtcp.size() < 2) return false;
  int64_t audio_capture_ms = 0;
  int64_t video_capture_ms = 0;
  if (!RtpToNtpMs(audio_measurement.latest_timestamp, audio_measurement.rtcp, &audio_capture_ms)) return false;
  if (!RtpToNtpMs(video_measurement.latest_timestamp, video_measurement.rtcp, &video_capture_ms)) return false;
  if (video_capture_ms < 0) return false;
  const int64_t relative = video_measurement.latest_receive_time_ms - audio_measurement.latest_receive_time_ms -
                           (video_capture_ms - audio_capture_ms);
  if (relative > kMaxRelativeDelayMs || relative < -kMaxRelativeDelayMs) return false;
  *relative_delay_ms = static_cast<int>(relative);
  return true;
}

bool StreamSynchronization::ComputeDelays(int relative_delay_ms, int current_audio_delay_ms,
                                          int* total_audio_delay_target_ms, int* total_video_delay_target_ms) {
  const int current_video_delay_ms = *total_video_delay_target_ms;
  RTC_LOG(LS_VERBOSE) << "Audio delay: " << current_audio_delay_ms << ", video delay: " << current_video_delay_ms
                      << ", network delay diff: " << channel_delay_.network_delay
                      << ", current diff: " << relative_delay_ms << ", base target delay: " << base_target_delay_ms_
                      << ", for channel " << audio_channel_id_ << ", on stream " << video_primary_ssrc_;
  const int current_diff_ms = current_video_delay_ms - current_audio_delay_ms + relative_delay_ms;
  avg_diff_ms_ = (avg_diff_ms_ + current_diff_ms) / 2;
  const int base = base_target_delay_ms_;
  if (std::abs(avg_diff_ms_) < kFilterThresholdMs && channel_delay_.extra_video_delay_ms >= base &&
      channel_delay_.extra_audio_delay_ms >= base)
    return false;

  int step = std::max(-kMaxChangeMs, std::min(kMaxChangeMs, avg_diff_ms_ / 2));
  avg_diff_ms_ = 0;
  if (step > 0) {
    // Video is behind: take video delay away first, else add audio delay.
    if (channel_delay_.extra_video_delay_ms > base) {
      channel_delay_.extra_video_delay_ms -= step;
      channel_delay_.extra_audio_delay_ms = base;
    } else {
      channel_delay_.extra_audio_delay_ms += step;
      channel_delay_.extra_video_delay_ms = base;
    }
  } else {
    // Audio is behind: take audio delay away first, else add video delay.
    if (channel_delay_.extra_audio_delay_ms > base) {
      channel_delay_.extra_audio_delay_ms += step;
      channel_delay_.extra_video_delay_ms = base;
    } else {
      channel_delay_.extra_video_delay_ms -= step;
      channel_delay_.extra_audio_delay_ms = base;
    }
  }
  channel_delay_.extra_video_delay_ms = std::max(channel_delay_.extra_video_delay_ms, base);

  int new_video_delay_ms = channel_delay_.extra_video_delay_ms > base ? channel_delay_.extra_video_delay_ms
                                                                      : channel_delay_.last_video_delay_ms;
  new_video_delay_ms = std::max(new_video_delay_ms, channel_delay_.extra_video_delay_ms);
  new_video_delay_ms = std::min(new_video_delay_ms, base + kMaxDelayAboveBaseMs);
  channel_delay_.last_video_delay_ms = new_video_delay_ms;

  int new_audio_delay_ms = channel_delay_.extra_audio_delay_ms > base ? channel_delay_.extra_audio_delay_ms
                                                                      : channel_delay_.last_audio_delay_ms;
  new_audio_delay_ms = std::max(new_audio_delay_ms, channel_delay_.extra_audio_delay_ms);
  new_audio_delay_ms = std::min(new_audio_delay_ms, base + kMaxDelayAboveBaseMs);
  channel_delay_.last_audio_delay_ms = new_audio_delay_ms;

  RTC_LOG(LS_VERBOSE) << "Sync video delay " << new_video_delay_ms << " for video primary SSRC "
                      << video_primary_ssrc_ << " and audio delay " << channel_delay_.extra_audio_delay_ms
                      << " for audio channel " << audio_channel_id_;
  *total_video_delay_target_ms = new_video_delay_ms;
  *total_audio_delay_target_ms = new_audio_delay_ms;
  return true;
}

void StreamSynchronization::SetTargetBufferingDelay(int target_delay_ms) {
  const int change = target_delay_ms - base_target_delay_ms_;
  channel_delay_.extra_video_delay_ms += change;
  channel_delay_.last_video_delay_ms += change;
  channel_delay_.extra_audio_delay_ms += change;
  channel_delay_.last_audio_delay_ms += change;
  base_target_delay_ms_ = target_delay_ms;
}

}  // namespace webrtc
