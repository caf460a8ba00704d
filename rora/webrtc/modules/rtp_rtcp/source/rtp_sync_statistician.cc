#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"

namespace webrtc {

void RtpSyncStatistician::updateRtpTiming(uint32_t ssrc, uint32_t rtp_timestamp,
                                          int64_t receive_time_ms) {
  rtc::CritScope cs(&lock_);
  if (entries_.find(ssrc) == entries_.end()) dropOldStreams(receive_time_ms);
  Entry& e = entries_[ssrc];
  e.rtpTimestamp = rtp_timestamp;
  e.receiveTimeMs = receive_time_ms;
}

void RtpSyncStatistician::updatePacketTiming(uint32_t ssrc, uint32_t sender_ntp_seconds,
                                             uint32_t sender_ntp_fraction, uint32_t rtp_timestamp,
                                             uint32_t arrival_ntp_seconds,
                                             uint32_t arrival_ntp_fraction) {
  rtc::CritScope cs(&lock_);
  if (entries_.find(ssrc) == entries_.end()) dropOldStreams(std::nullopt);
  Entry& e = entries_[ssrc];
  e.senderNtpSeconds = sender_ntp_seconds;
  e.senderNtpFraction = sender_ntp_fraction;
  e.senderRtpTimestamp = rtp_timestamp;
  e.arrivalNtpSeconds = arrival_ntp_seconds;
  e.arrivalNtpFraction = arrival_ntp_fraction;
}

bool RtpSyncStatistician::getRtpTiming(uint32_t ssrc, uint32_t* rtp_timestamp,
                                       int64_t* receive_time_ms) const {
  rtc::CritScope cs(&lock_);
  auto it = entries_.find(ssrc);
  if (it == entries_.end()) return false;
  *rtp_timestamp = it->second.rtpTimestamp;
  *receive_time_ms = it->second.receiveTimeMs;
  return true;
}

bool RtpSyncStatistician::getPacketTiming(uint32_t ssrc, uint32_t* sender_ntp_seconds,
                                          uint32_t* sender_ntp_fraction,
                                          uint32_t* rtp_timestamp) const {
  rtc::CritScope cs(&lock_);
  auto it = entries_.find(ssrc);
  if (it == entries_.end()) return false;
  *sender_ntp_seconds = it->second.senderNtpSeconds;
  *sender_ntp_fraction = it->second.senderNtpFraction;
  *rtp_timestamp = it->second.senderRtpTimestamp;
  return true;
}

// Every packet writes its RTP timing first (its packet timing, when it has one, right after), so
// the receive time tells when the stream was last heard.
void RtpSyncStatistician::dropOldStreams(std::optional<int64_t> now_ms) {
  for (auto it = entries_.begin(); now_ms && it != entries_.end();) {
    if (*now_ms - it->second.receiveTimeMs > kStaleStreamMs)
      it = entries_.erase(it);
    else
      ++it;
  }
  if (entries_.size() < kMaxStreams) return;
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.receiveTimeMs < oldest->second.receiveTimeMs) oldest = it;
  entries_.erase(oldest);
}

}  // namespace webrtc
