/*
 * Condenses RTCP data into what the sessions keep. Free functions scan report blocks and round
 * trips, while the proxy keeps per SSRC the newest receive statistics and their running maxima
 * under one lock. The take calls clear the maxima they copy, so a reading covers the time since
 * the previous take; first() leaves them as they are.
 */
#include "rora/media_session/rtcp_summary.h"

#include <algorithm>
#include <vector>

namespace rora {

RtcpReportSummary summarizeReport(const webrtc::ReportBlockList& blocks, uint32_t localSsrc,
                                  uint32_t remoteSsrc, int64_t rttMs) {
  RtcpReportSummary summary;
  for (const auto& block : blocks) {
    if (block.sourceSSRC != localSsrc || (remoteSsrc != 0 && block.remoteSSRC != remoteSsrc)) continue;
    // Starting from a blank summary keeps values of an earlier matching block from mixing with
    // this one.
    summary = RtcpReportSummary();
    summary.rttMs = rttMs;
    summary.fractionLost = block.fractionLost;
    summary.jitter = block.jitter;
    summary.cumulativeLost = block.cumulativeLost;
    summary.extendedHighestSequenceNumber = block.extendedHighSeqNum;
  }
  return summary;
}

std::map<uint32_t, int64_t> reportSenderRtts(const webrtc::RtpRtcp& module) {
  std::map<uint32_t, int64_t> rtts;
  std::vector<webrtc::RTCPReportBlock> blocks;
  module.RemoteRTCPStat(&blocks);
  for (const auto& block : blocks) {
    // One sender may have several blocks in the list; its round trip needs one lookup.
    if (rtts.count(block.remoteSSRC)) continue;
    int64_t last = 0;
    if (module.RTT(block.remoteSSRC, &last, nullptr, nullptr, nullptr) == 0 && last > 0) rtts[block.remoteSSRC] = last;
  }
  return rtts;
}

int64_t largestReportSenderRtt(const webrtc::RtpRtcp& module) {
  int64_t largest = 0;
  for (const auto& kv : reportSenderRtts(module)) largest = std::max(largest, kv.second);
  return largest;
}

void StatisticsProxy::StatisticsUpdated(const webrtc::RtcpStatistics& statistics, uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  Entry& entry = entries_[ssrc];
  entry.last = statistics;
  if (statistics.jitter > entry.maxJitter) entry.maxJitter = statistics.jitter;
  if (statistics.fraction_lost > entry.maxFractionLost) entry.maxFractionLost = statistics.fraction_lost;
}

bool StatisticsProxy::first(Entry* entry) const {
  rtc::CritScope cs(&lock_);
  if (entries_.empty()) return false;
  *entry = entries_.begin()->second;
  return true;
}

bool StatisticsProxy::takeMaxima(uint32_t ssrc, Entry* entry) {
  rtc::CritScope cs(&lock_);
  auto it = entries_.find(ssrc);
  if (it == entries_.end()) return false;
  *entry = it->second;
  // The last statistics stay and just the peaks restart: after a peak of 400 is taken, an update
  // with jitter 120 makes the new maximum 120.
  it->second.maxJitter = 0;
  it->second.maxFractionLost = 0;
  return true;
}

std::map<uint32_t, StatisticsProxy::Entry> StatisticsProxy::takeAll() {
  rtc::CritScope cs(&lock_);
  std::map<uint32_t, Entry> copy = entries_;
  for (auto& kv : entries_) {
    kv.second.maxJitter = 0;
    kv.second.maxFractionLost = 0;
  }
  return copy;
}

}  // namespace rora
