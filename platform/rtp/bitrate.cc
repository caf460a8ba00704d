/*
 * Update counts bytes and packets into an open window, and Process closes that window after at
 * least a second, turning the counts into rates over the time that really passed, all under one
 * lock.
 */
#include "platform/rtp/bitrate.h"

namespace webrtc {

Bitrate::Bitrate(const Clock* clock, Observer* observer)
    : clock_(clock), observer_(observer), window_start_ms_(clock->TimeInMilliseconds()) {}

void Bitrate::Update(size_t bytes) {
  rtc::CritScope cs(&lock_);
  bytes_ += bytes;
  ++packets_;
}

void Bitrate::Process() {
  BitrateStatistics stats;
  {
    rtc::CritScope cs(&lock_);
    const int64_t now = clock_->TimeInMilliseconds();
    const int64_t elapsed = now - window_start_ms_;
    if (elapsed < kProcessIntervalMs) return;
    // Dividing by the real elapsed time keeps a late pass exact: 250000 bytes over 1250 ms give
    // 1600000 bit/s.
    bitrate_ = static_cast<uint32_t>(bytes_ * 8 * 1000 / elapsed);
    packet_rate_ = static_cast<uint32_t>(packets_ * 1000 / elapsed);
    bytes_ = 0;
    packets_ = 0;
    window_start_ms_ = now;
    time_last_rate_update_ = now;
    stats.bitrate_bps = bitrate_;
    stats.packet_rate = packet_rate_;
    stats.timestamp_ms = now;
  }
  // The observer gets a copy filled under lock_ and runs after its release, so it may call back
  // into this meter.
  if (observer_) observer_->BitrateUpdated(stats);
}

int64_t Bitrate::NextProcessTimeMs() const {
  rtc::CritScope cs(&lock_);
  return window_start_ms_ + kProcessIntervalMs;
}

uint32_t Bitrate::BitrateNow() const {
  rtc::CritScope cs(&lock_);
  const int64_t elapsed = clock_->TimeInMilliseconds() - window_start_ms_;
  if (elapsed < 100) return bitrate_;
  return static_cast<uint32_t>(bytes_ * 8 * 1000 / elapsed);
}

uint32_t Bitrate::BitrateLast() const {
  rtc::CritScope cs(&lock_);
  return bitrate_;
}

}  // namespace webrtc
