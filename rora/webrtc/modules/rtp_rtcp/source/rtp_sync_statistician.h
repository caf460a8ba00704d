// Per-SSRC receive timing of a group call's audio or video streams: the RTP timestamp of the
// latest in-order packet with its local receive time, and the sender's NTP time carried by the
// rapid-sync extension with the local NTP time of arrival.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "platform/rtc/critical_section.h"

namespace webrtc {

class RtpSyncStatistician {
 public:
  // Raised by the RTP receiver for each in-order packet.
  class RtpSyncStatisticianCallback {
   public:
    virtual void OnRtpTiming(uint32_t ssrc, uint32_t rtp_timestamp, int64_t receive_time_ms) = 0;
    virtual void OnPacketTiming(uint32_t ssrc, uint32_t sender_ntp_seconds,
                                uint32_t sender_ntp_fraction, uint32_t rtp_timestamp,
                                uint32_t arrival_ntp_seconds, uint32_t arrival_ntp_fraction) = 0;
    virtual ~RtpSyncStatisticianCallback() = default;
  };

  RtpSyncStatistician() = default;

  void updateRtpTiming(uint32_t ssrc, uint32_t rtp_timestamp, int64_t receive_time_ms);
  void updatePacketTiming(uint32_t ssrc, uint32_t sender_ntp_seconds, uint32_t sender_ntp_fraction,
                          uint32_t rtp_timestamp, uint32_t arrival_ntp_seconds,
                          uint32_t arrival_ntp_fraction);
  bool getRtpTiming(uint32_t ssrc, uint32_t* rtp_timestamp, int64_t* receive_time_ms) const;
  bool getPacketTiming(uint32_t ssrc, uint32_t* sender_ntp_seconds, uint32_t* sender_ntp_fraction,
                       uint32_t* rtp_timestamp) const;

  // The table is keyed by SSRCs that arrive from the network, which senders choose: a stream with no
  // packet for kStaleStreamMs goes when a new one arrives, and at most kMaxStreams are kept (the
  // one written longest ago makes room). A stream that comes back starts a new entry.
  static constexpr int64_t kStaleStreamMs = 60000;
  static constexpr size_t kMaxStreams = 1024;

 private:
  struct Entry {
    uint32_t rtpTimestamp = 0;
    int64_t receiveTimeMs = 0;
    uint32_t senderNtpSeconds = 0;
    uint32_t senderNtpFraction = 0;
    uint32_t senderRtpTimestamp = 0;
    uint32_t arrivalNtpSeconds = 0;
    uint32_t arrivalNtpFraction = 0;
  };

  // Makes room for a new stream whose packet arrived at `now_ms` (unknown: only the size bound
  // applies); under the lock.
  void dropOldStreams(std::optional<int64_t> now_ms);

  rtc::CriticalSection lock_;
  std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace webrtc
