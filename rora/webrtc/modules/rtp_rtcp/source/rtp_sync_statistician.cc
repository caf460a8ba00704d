#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"

namespace webrtc {
namespace {

// seconds * 1000 + fraction / 4294967.296, rounded half up.
int64_t NtpMs(uint32_t seconds, uint32_t fraction) {
  const int64_t frac_ms = (static_cast<int64_t>(fraction) * 1000 + (int64_t{1} << 31)) >> 32;
  return static_cast<int64_t>(seconds) * 1000 + frac_ms;
}

}  // namespace

void RtpSyncStatistician::updateRtpTiming(uint32_t ssrc, uint32_t rtp_timestamp,
                                          int64_t receive_time_ms) {
  rtc::CritScope cs(&lock_);
  Entry& e = entries_[ssrc];
  e.rtpTimestamp = rtp_timestamp;
  e.receiveTimeMs = receive_time_ms;
}

void RtpSyncStatistician::updatePacketTiming(uint32_t ssrc, uint32_t sender_ntp_seconds,
                                             uint32_t sender_ntp_fraction, uint32_t rtp_timestamp,
                                             uint32_t arrival_ntp_seconds,
                                             uint32_t arrival_ntp_fraction) {
  rtc::CritScope cs(&lock_);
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

std::map<uint32_t, int32_t> RtpSyncStatistician::snapshot() const {
  std::unordered_map<uint32_t, Entry> copy;
  {
    rtc::CritScope cs(&lock_);
    copy = entries_;
  }
  std::map<uint32_t, int32_t> result;
  for (const auto& kv : copy) {
    const Entry& e = kv.second;
    const uint32_t arrival = static_cast<uint32_t>(NtpMs(e.arrivalNtpSeconds, e.arrivalNtpFraction));
    const uint32_t sender = static_cast<uint32_t>(NtpMs(e.senderNtpSeconds, e.senderNtpFraction));
    result[kv.first] = static_cast<int32_t>(arrival - sender);
  }
  return result;
}

}  // namespace webrtc
