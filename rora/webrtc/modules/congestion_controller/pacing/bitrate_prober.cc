/*
 * Queues clusters of probes and tells the pacer when the next probe is due and how large it should
 * be. A new cluster waits until a large enough packet arrives; the caller then asks for the delay,
 * sends, and reports through ProbeSent, which derives the next due time. Clusters run in creation
 * order, and probing is suspended when the last one is done. Nothing here takes a lock, so the
 * owner must serialize the calls.
 */
#include "rora/webrtc/modules/congestion_controller/pacing/bitrate_prober.h"

#include <algorithm>

#include "platform/rtc/logging.h"

namespace webrtc {
namespace {
constexpr int kMinProbePacketsSent = 5;
constexpr int kMinProbeDurationMs = 15;
constexpr int64_t kProbeClusterTimeoutMs = 5000;
constexpr size_t kMaxMinProbeSize = 200;
constexpr int kMaxProbeDelayMs = 3;
}  // namespace

BitrateProber::BitrateProber(RtcEventLog* event_log) : event_log_(event_log) {
  RTC_LOG_SEV(rtc::LS_INFO) << "Bandwidth probing disabled";
}

void BitrateProber::SetEnabled(bool enable) {
  if (enable) {
    if (probing_state_ == ProbingState::kDisabled) {
      probing_state_ = ProbingState::kInactive;
      RTC_LOG_SEV(rtc::LS_INFO) << "Bandwidth probing enabled, set to inactive";
    }
  } else {
    // Queued clusters are kept, so after enabling again the next large enough packet can start
    // them.
    probing_state_ = ProbingState::kDisabled;
    RTC_LOG_SEV(rtc::LS_INFO) << "Bandwidth probing disabled";
  }
}

void BitrateProber::OnIncomingPacket(size_t packet_size) {
  // At 900000 bps the recommended size is 225 bytes, so the 200-byte cap decides. The -1 set below
  // makes the first probe due at once.
  if (probing_state_ == ProbingState::kInactive && !clusters_.empty() &&
      packet_size >= std::min(RecommendedMinProbeSize(), kMaxMinProbeSize)) {
    next_probe_time_ms_ = -1;
    probing_state_ = ProbingState::kActive;
  }
}

void BitrateProber::CreateProbeCluster(int bitrate_bps, int64_t now_ms) {
  if (probing_state_ == ProbingState::kDisabled) return;
  // A cluster at 0 bps or less could never be paced; it is refused.
  if (bitrate_bps <= 0) {
    RTC_LOG_SEV(rtc::LS_WARNING) << "Probe cluster with bitrate " << bitrate_bps << " ignored";
    return;
  }
  // Expired clusters are dropped only here; the front is the oldest.
  while (!clusters_.empty() && now_ms - clusters_.front().time_created_ms > kProbeClusterTimeoutMs) {
    clusters_.pop_front();
  }
  ProbeCluster cluster;
  cluster.time_created_ms = now_ms;
  cluster.pace_info.probe_cluster_min_probes = kMinProbePacketsSent;
  // Bytes for 15 ms at the probe rate: 900000 * 15 / 8000 = 1687.
  cluster.pace_info.probe_cluster_min_bytes =
      static_cast<int32_t>(static_cast<int64_t>(bitrate_bps) * kMinProbeDurationMs / 8000);
  cluster.pace_info.send_bitrate_bps = bitrate_bps;
  cluster.pace_info.probe_cluster_id = next_cluster_id_++;
  clusters_.push_back(cluster);
  RTC_LOG_SEV(rtc::LS_INFO) << "Probe cluster (bitrate:min bytes:min packets): (" << bitrate_bps << ":"
                            << cluster.pace_info.probe_cluster_min_bytes << ":"
                            << cluster.pace_info.probe_cluster_min_probes << ")";
  if (probing_state_ != ProbingState::kActive) probing_state_ = ProbingState::kInactive;
}

int BitrateProber::TimeUntilNextProbe(int64_t now_ms) {
  if (probing_state_ != ProbingState::kActive || clusters_.empty()) return -1;
  if (next_probe_time_ms_ < 0) return 0;
  int time_until_probe_ms = static_cast<int>(next_probe_time_ms_ - now_ms);
  // More than 3 ms late returns -1, and the pacer falls back to its normal interval.
  if (time_until_probe_ms < -kMaxProbeDelayMs) return -1;
  return std::max(time_until_probe_ms, 0);
}

PacedPacketInfo BitrateProber::CurrentCluster() const {
  if (clusters_.empty()) return PacedPacketInfo();
  return clusters_.front().pace_info;
}

size_t BitrateProber::RecommendedMinProbeSize() const {
  if (clusters_.empty()) return 0;
  return static_cast<size_t>(std::max(0, clusters_.front().pace_info.send_bitrate_bps) * 2 / 8000);
}

void BitrateProber::ProbeSent(int64_t now_ms, size_t bytes) {
  if (clusters_.empty()) return;
  ProbeCluster* cluster = &clusters_.front();
  if (cluster->sent_probes == 0) cluster->time_started_ms = now_ms;
  cluster->sent_bytes += static_cast<int>(bytes);
  cluster->sent_probes += 1;
  const int64_t rate = cluster->pace_info.send_bitrate_bps;
  if (rate > 0) {
    // Counted from the cluster's start so that rounding does not add up: 1000 bytes at 900000 bps
    // give 8450000 / 900000 = 9 ms.
    next_probe_time_ms_ = cluster->time_started_ms + (8000 * static_cast<int64_t>(cluster->sent_bytes) + rate / 2) / rate;
  }
  // Both minimums must be met before the next cluster gets its turn.
  if (cluster->sent_bytes >= cluster->pace_info.probe_cluster_min_bytes &&
      cluster->sent_probes >= cluster->pace_info.probe_cluster_min_probes) {
    clusters_.pop_front();
  }
  if (clusters_.empty()) probing_state_ = ProbingState::kSuspended;
}

}  // namespace webrtc
