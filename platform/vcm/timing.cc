/*
 * Works out when each frame is to be shown from three inputs: arrival times, decode times and the
 * configured delays. IncomingTimestamp fits a local-time offset to the 90 kHz RTP clock,
 * StopDecodeTimer feeds the decode-time history, and the two UpdateCurrentDelay overloads move the
 * current delay. RenderTimeMs then adds that delay to the extrapolated arrival time, and
 * MaxWaitingTime counts back from the result. Public methods that touch this state take crit_; the
 * private helpers take no lock and rely on their caller holding it.
 */
#include "platform/vcm/timing.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace webrtc {

namespace {
constexpr size_t kDecodeTimeHistory = 100;
constexpr size_t kDecodeTimePercentile = 95;
constexpr double kOffsetCreep = 0.01;
constexpr double kOffsetResetMs = 10000.0;
}  // namespace

VCMTiming::VCMTiming(const Clock* clock) : clock_(clock) {}

// The offset and time stamp fields can keep their old values: with extrapolator_init_ false they
// are not read until IncomingTimestamp has overwritten them. The minimum playout delay also
// returns to 0 and has to be set again.
void VCMTiming::Reset() {
  rtc::CritScope cs(&crit_);
  extrapolator_init_ = false;
  decode_times_.clear();
  last_decode_ms_ = 0;
  render_delay_ms_ = 10;
  min_playout_delay_ms_ = 0;
  jitter_delay_ms_ = 0;
  current_delay_ms_ = 0;
  prev_frame_timestamp_ = 0;
}

void VCMTiming::set_render_delay(uint32_t render_delay_ms) {
  rtc::CritScope cs(&crit_);
  render_delay_ms_ = render_delay_ms;
}

void VCMTiming::set_min_playout_delay(uint32_t min_playout_delay_ms) {
  rtc::CritScope cs(&crit_);
  min_playout_delay_ms_ = min_playout_delay_ms;
}

uint32_t VCMTiming::min_playout_delay() const {
  rtc::CritScope cs(&crit_);
  return min_playout_delay_ms_;
}

void VCMTiming::SetJitterDelay(uint32_t required_delay_ms) {
  rtc::CritScope cs(&crit_);
  if (required_delay_ms != jitter_delay_ms_) {
    // Start from the new value when no delay was set yet.
    if (current_delay_ms_ == 0) current_delay_ms_ = required_delay_ms;
    jitter_delay_ms_ = required_delay_ms;
  }
}

// A current delay of 0 means not set yet and jumps straight to the target.
void VCMTiming::UpdateCurrentDelay(uint32_t frame_timestamp) {
  rtc::CritScope cs(&crit_);
  const uint32_t target = TargetDelayInternal();
  if (current_delay_ms_ == 0) {
    current_delay_ms_ = target;
  } else if (target != current_delay_ms_) {
    int64_t diff = static_cast<int64_t>(target) - current_delay_ms_;
    const uint32_t elapsed_ticks = frame_timestamp - prev_frame_timestamp_;
    // Reordered frames (a negative step) change nothing.
    if (static_cast<int32_t>(elapsed_ticks) <= 0) return;
    // At a step of 3000 ticks (30 frames per second) the limit is 100 * 3000 / 90000 = 3 ms.
    const int64_t max_change = kDelayMaxChangeMsPerS * static_cast<int64_t>(elapsed_ticks) / 90000;
    // Steps under 900 ticks round down to 0 ms. Returning before prev_frame_timestamp_ is stored
    // lets such short steps add up until they allow a change.
    if (max_change <= 0) return;
    diff = std::max(-max_change, std::min(max_change, diff));
    current_delay_ms_ = static_cast<uint32_t>(std::max<int64_t>(0, current_delay_ms_ + diff));
  }
  prev_frame_timestamp_ = frame_timestamp;
}

void VCMTiming::UpdateCurrentDelay(int64_t render_time_ms, int64_t actual_decode_time_ms) {
  rtc::CritScope cs(&crit_);
  const uint32_t target = TargetDelayInternal();
  // Lateness against the planned decode start. With render time 1000, decode time 20 and render
  // delay 10 the plan is 970, so a decode at 985 is 15 ms late; a current delay of 60 under a
  // target of 80 becomes 75.
  const int64_t delayed =
      actual_decode_time_ms - (render_time_ms - RequiredDecodeTimeMs() - render_delay_ms_);
  if (delayed < 0) return;
  // The target is the ceiling, and a current delay already above it drops to it here without the
  // rate limit.
  if (current_delay_ms_ + delayed <= target)
    current_delay_ms_ += static_cast<uint32_t>(delayed);
  else
    current_delay_ms_ = target;
}

void VCMTiming::StopDecodeTimer(uint32_t /*time_stamp*/, int32_t decode_time_ms, int64_t /*now_ms*/,
                                int64_t /*render_time_ms*/) {
  rtc::CritScope cs(&crit_);
  if (decode_time_ms < 0) return;
  last_decode_ms_ = decode_time_ms;
  decode_times_.push_back(decode_time_ms);
  while (decode_times_.size() > kDecodeTimeHistory) decode_times_.pop_front();
}

void VCMTiming::IncomingTimestamp(uint32_t time_stamp, int64_t now_ms) {
  rtc::CritScope cs(&crit_);
  if (!extrapolator_init_) {
    extrapolator_init_ = true;
    base_unwrapped_ts_ = time_stamp;
    last_ts_ = time_stamp;
    offset_ms_ = static_cast<double>(now_ms) - static_cast<double>(time_stamp) / 90.0;
    return;
  }
  // The signed difference carries the step across the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is +32.
  // An older stamp gives a negative step and leaves the reference where it is.
  const int32_t step = static_cast<int32_t>(time_stamp - last_ts_);
  const int64_t unwrapped = base_unwrapped_ts_ + step;
  if (step > 0) {
    base_unwrapped_ts_ = unwrapped;
    last_ts_ = time_stamp;
  }
  const double sample = static_cast<double>(now_ms) - static_cast<double>(unwrapped) / 90.0;
  // An earlier arrival than predicted is taken at once, a later one moves the offset by 1% of the
  // gap (100 ms late moves it 1 ms), and a gap above 10 seconds restarts it.
  if (sample < offset_ms_ || sample - offset_ms_ > kOffsetResetMs)
    offset_ms_ = sample;
  else
    offset_ms_ += (sample - offset_ms_) * kOffsetCreep;
}

int64_t VCMTiming::ExtrapolateLocalTime(uint32_t timestamp) const {
  if (!extrapolator_init_) return -1;
  const int32_t step = static_cast<int32_t>(timestamp - last_ts_);
  const int64_t unwrapped = base_unwrapped_ts_ + step;
  return static_cast<int64_t>(offset_ms_ + static_cast<double>(unwrapped) / 90.0 + 0.5);
}

int64_t VCMTiming::RenderTimeMs(uint32_t frame_timestamp, int64_t now_ms) const {
  rtc::CritScope cs(&crit_);
  int64_t complete_ms = ExtrapolateLocalTime(frame_timestamp);
  if (complete_ms < 0) complete_ms = now_ms;
  // The minimum applies here at once, even while the current delay is still climbing towards it.
  const uint32_t delay = std::max(current_delay_ms_, min_playout_delay_ms_);
  return complete_ms + delay;
}

int32_t VCMTiming::MaxWaitingTime(int64_t render_time_ms, int64_t now_ms) const {
  rtc::CritScope cs(&crit_);
  return static_cast<int32_t>(render_time_ms - now_ms - RequiredDecodeTimeMs() - render_delay_ms_);
}

int VCMTiming::RequiredDecodeTimeMs() const {
  // The 95th percentile of the recent decode times: one frame that a busy machine held up does not set the
  // delay of the frames after it.
  if (decode_times_.empty()) return 0;
  std::vector<int> sorted(decode_times_.begin(), decode_times_.end());
  // Rounds the rank up: 100 samples give index 94, 20 give 18, and a single one gives 0.
  const size_t rank = (sorted.size() * kDecodeTimePercentile + 99) / 100 - 1;
  // Works on a copy, since nth_element reorders and decode_times_ must stay in arrival order for
  // the oldest to drop out first.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
  return sorted[rank];
}

uint32_t VCMTiming::TargetDelayInternal() const {
  return std::max(min_playout_delay_ms_,
                  jitter_delay_ms_ + static_cast<uint32_t>(RequiredDecodeTimeMs()) + render_delay_ms_);
}

uint32_t VCMTiming::TargetVideoDelay() const {
  rtc::CritScope cs(&crit_);
  return TargetDelayInternal();
}

uint32_t VCMTiming::CurrentDelay() const {
  rtc::CritScope cs(&crit_);
  return current_delay_ms_;
}

// Fills the outputs under one lock, so they belong together. They are written even when the result
// is false, which means no decode time is recorded yet; no pointer may be null.
bool VCMTiming::GetTimings(int* decode_ms, int* max_decode_ms, int* current_delay_ms, int* target_delay_ms,
                           int* jitter_buffer_ms, int* min_playout_delay_ms, int* render_delay_ms) const {
  rtc::CritScope cs(&crit_);
  *decode_ms = last_decode_ms_;
  *max_decode_ms = RequiredDecodeTimeMs();
  *current_delay_ms = static_cast<int>(current_delay_ms_);
  *target_delay_ms = static_cast<int>(TargetDelayInternal());
  *jitter_buffer_ms = static_cast<int>(jitter_delay_ms_);
  *min_playout_delay_ms = static_cast<int>(min_playout_delay_ms_);
  *render_delay_ms = static_cast<int>(render_delay_ms_);
  return !decode_times_.empty();
}

}  // namespace webrtc
