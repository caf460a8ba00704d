/*
 * Collects the feedback of probe packets by cluster and works out the rate at which each cluster
 * was sent and received. Each call first drops stale clusters, then adds the packet, and gives a
 * bitrate only when enough packets and bytes have arrived and the intervals and rate ratio are
 * plausible. The last good result is also stored until FetchAndResetLastEstimatedBitrateBps takes
 * it. That one slot is shared by the clusters, so a newer result replaces an older one.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/probe_bitrate_estimator.h"

#include <algorithm>

#include "platform/rtc/logging.h"

namespace webrtc {
namespace cc {
namespace {
constexpr float kMinReceivedProbesPercent = 0.80f;
constexpr float kMinReceivedBytesPercent = 0.80f;
constexpr float kMaxValidRatio = 2.0f;
constexpr float kMinRatioForUnsaturatedLink = 0.9f;
constexpr float kTargetUtilizationFraction = 0.95f;
constexpr int kMaxClusterHistoryMs = 1000;
constexpr int kMaxProbeIntervalMs = 1000;
}  // namespace

// Expects feedback of a received probe: the arrival time drives the expiry, and the cluster id is
// used as a key without a check for kNotAProbe.
int ProbeBitrateEstimator::HandleProbeAndEstimateBitrate(const PacketFeedback& packet_feedback) {
  int cluster_id = packet_feedback.pacing_info.probe_cluster_id;
  // Runs before the lookup, so a reused id whose data has expired starts from an empty cluster.
  // For an arrival at 5000 the cutoff is 4000: a cluster last received at 3999 goes, one at 4000
  // stays.
  EraseOldClusters(packet_feedback.arrival_time_ms - kMaxClusterHistoryMs);

  // Bounded: a payload size from a bad record must not overflow the bit counts.
  int payload_size_bits = static_cast<int>(std::min<uint32_t>(packet_feedback.payload_size, 1 << 20) * 8);
  // Creates the cluster if it is new; its first times start at the int64 maximum, so the first
  // packet replaces them.
  AggregatedCluster* cluster = &clusters_[cluster_id];

  if (packet_feedback.send_time_ms < cluster->first_send_ms) cluster->first_send_ms = packet_feedback.send_time_ms;
  if (packet_feedback.send_time_ms > cluster->last_send_ms) {
    cluster->last_send_ms = packet_feedback.send_time_ms;
    cluster->size_last_send = payload_size_bits;
  }
  if (packet_feedback.arrival_time_ms < cluster->first_receive_ms) {
    cluster->first_receive_ms = packet_feedback.arrival_time_ms;
    cluster->size_first_receive = payload_size_bits;
  }
  if (packet_feedback.arrival_time_ms > cluster->last_receive_ms) cluster->last_receive_ms = packet_feedback.arrival_time_ms;
  // A packet that would bring the total to the int limit adds no bits but still counts as a probe.
  if (cluster->size_total < std::numeric_limits<int>::max() - payload_size_bits) cluster->size_total += payload_size_bits;
  cluster->num_probes += 1;

  // The product is truncated: 5 probes require 4, and 7 require 5.
  const int min_probes = packet_feedback.pacing_info.probe_cluster_min_probes * kMinReceivedProbesPercent;
  const int min_bytes = packet_feedback.pacing_info.probe_cluster_min_bytes * kMinReceivedBytesPercent;
  // size_total is in bits, hence the factor 8: a minimum of 1000 bytes becomes 800 bytes, or 6400
  // bits.
  if (cluster->num_probes < min_probes || cluster->size_total < min_bytes * 8) return -1;

  float send_interval_ms = cluster->last_send_ms - cluster->first_send_ms;
  float receive_interval_ms = cluster->last_receive_ms - cluster->first_receive_ms;

  // Also keeps the divisions below from dividing by zero when the packets share one millisecond.
  if (send_interval_ms <= 0 || send_interval_ms > kMaxProbeIntervalMs || receive_interval_ms <= 0 ||
      receive_interval_ms > kMaxProbeIntervalMs) {
    RTC_LOG_SEV(rtc::LS_INFO) << "Probing unsuccessful, invalid send/receive interval"
                              << " [cluster id: " << cluster_id << "] [send interval: " << send_interval_ms
                              << " ms]" << " [receive interval: " << receive_interval_ms << " ms]";
    return -1;
  }
  // The interval ends as the last packet is sent, so its bits fall outside. Five packets of 8000
  // bits sent over 8 ms count 32000 bits, or 4000000 bit/s.
  float send_size = cluster->size_total - cluster->size_last_send;
  float send_bps = send_size / send_interval_ms * 1000;
  // The interval starts once the first packet has arrived, so that packet is left out. The same
  // five received over 10 ms give 3200000 bit/s.
  float receive_size = cluster->size_total - cluster->size_first_receive;
  float receive_bps = receive_size / receive_interval_ms * 1000;
  // send_bps is 0 if the last sent packet holds all the bits; the substitute ratio then fails the
  // check below.
  float ratio = send_bps > 0 ? receive_bps / send_bps : kMaxValidRatio + 1;
  if (ratio > kMaxValidRatio) {
    RTC_LOG_SEV(rtc::LS_INFO) << "Probing unsuccessful, receive/send ratio too high"
                              << " [cluster id: " << cluster_id << "] [send: " << send_size / 8 << " bytes / "
                              << send_interval_ms << " ms = " << send_bps / 1000 << " kb/s]"
                              << " [receive: " << receive_size / 8 << " bytes / " << receive_interval_ms
                              << " ms = " << receive_bps / 1000 << " kb/s]"
                              << " [ratio: " << receive_bps / 1000 << " / " << send_bps / 1000 << " = " << ratio
                              << " > kMaxValidRatio (" << kMaxValidRatio << ")]";
    return -1;
  }
  RTC_LOG_SEV(rtc::LS_INFO) << "Probing successful"
                            << " [cluster id: " << cluster_id << "] [send: " << send_size / 8 << " bytes / "
                            << send_interval_ms << " ms = " << send_bps / 1000 << " kb/s]"
                            << " [receive: " << receive_size / 8 << " bytes / " << receive_interval_ms
                            << " ms = " << receive_bps / 1000 << " kb/s]";
  float res = std::min(send_bps, receive_bps);
  // Receiving clearly slower than sending suggests the link was full, so the result stays a little
  // under the received rate. In the example the ratio is 0.8, below 0.9, giving about 3040000
  // bit/s.
  if (receive_bps < kMinRatioForUnsaturatedLink * send_bps) res = kTargetUtilizationFraction * receive_bps;
  estimated_bitrate_bps_ = static_cast<int>(res);
  return *estimated_bitrate_bps_;
}

// Clearing on read hands out each stored estimate once. A failed probe does not clear it, so an
// earlier success can still be waiting.
std::optional<int> ProbeBitrateEstimator::FetchAndResetLastEstimatedBitrateBps() {
  std::optional<int> r = estimated_bitrate_bps_;
  estimated_bitrate_bps_.reset();
  return r;
}

void ProbeBitrateEstimator::EraseOldClusters(int64_t timestamp_ms) {
  for (auto it = clusters_.begin(); it != clusters_.end();) {
    if (it->second.last_receive_ms < timestamp_ms) {
      // erase invalidates the iterator and returns the next one, so the loop advances only in the
      // other branch.
      it = clusters_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace cc
}  // namespace webrtc
