// What the audio and video sessions keep from RTCP: the summary of the last receiver report about
// the local stream, and the per-SSRC receive statistics with their maxima since the last read.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "platform/rtc/critical_section.h"
#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/rtp_rtcp.h"
#include "platform/rtp/rtp_rtcp_defines.h"

namespace rora {

struct RtcpReportSummary {
  int64_t rttMs = 0;
  uint32_t fractionLost = 0;  // 0..255
  uint32_t jitter = 0;        // ms once stored; RTP units in the report callback
  int32_t cumulativeLost = 0;
  uint32_t extendedHighestSequenceNumber = 0;
  uint32_t reserved[11] = {};
  int64_t tail = 0;
};

// Fills `summary` from the block about `localSsrc` sent by `remoteSsrc` (by anyone when it is 0;
// the last one wins); all zero when no block matches.
RtcpReportSummary summarizeReport(const webrtc::ReportBlockList& blocks, uint32_t localSsrc,
                                  uint32_t remoteSsrc, int64_t rttMs);

// The last round trip measured against each sender of reports about our streams, by its SSRC (a
// group session hears every partner's reports); senders without a measured round trip are left out.
std::map<uint32_t, int64_t> reportSenderRtts(const webrtc::RtpRtcp& module);
// The largest of them; 0 when none is known.
int64_t largestReportSenderRtt(const webrtc::RtpRtcp& module);

class StatisticsProxy : public webrtc::RtcpStatisticsCallback {
 public:
  struct Entry {
    webrtc::RtcpStatistics last;
    uint32_t maxJitter = 0;
    uint8_t maxFractionLost = 0;
  };

  void StatisticsUpdated(const webrtc::RtcpStatistics& statistics, uint32_t ssrc) override;

  // The entry of the lowest SSRC; false when empty.
  bool first(Entry* entry) const;
  // Copies the entry and clears its two maxima; false when absent.
  bool takeMaxima(uint32_t ssrc, Entry* entry);
  std::map<uint32_t, Entry> takeAll();

 private:
  mutable rtc::CriticalSection lock_;
  std::map<uint32_t, Entry> entries_;
};

// The video session's RTCP statistics callback; it behaves as the audio session's.
class VideoStatisticsProxy : public StatisticsProxy {};

// The module's RTTs reach the session's RTT statistics and their observers.
class RttStatsAdapter : public webrtc::RtcpRttStats {
 public:
  explicit RttStatsAdapter(webrtc::CallStats* stats) : stats_(stats) {}
  void OnRttUpdate(int64_t rttMs) override { stats_->OnRttUpdate(rttMs, rttMs); }

 private:
  webrtc::CallStats* const stats_;
};

}  // namespace rora
