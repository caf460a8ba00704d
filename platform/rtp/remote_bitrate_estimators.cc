/*
 * Estimates the available receive bandwidth from how packet delays develop between groups of
 * packets. An incoming packet feeds the received-rate window, early probe detection and a delay
 * detector; a fresh overuse can update the estimate at once, and otherwise the periodic Process
 * does it. Both ways go through UpdateEstimate, which merges the detectors' states and hands them
 * with the measured rate to the rate control. Results go to the observer while lock_ is held, so
 * the observer must not wait for another thread that needs this estimator.
 */
#include "platform/rtp/remote_bitrate_estimators.h"

#include <algorithm>
#include <cmath>

#include "rora/webrtc/modules/congestion_controller/goog_cc/aimd_rate_control.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/inter_arrival.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/trendline_estimator.h"

namespace webrtc {
namespace {
constexpr int64_t kProcessIntervalMs = 500;
constexpr int64_t kStreamTimeOutMs = 2000;
constexpr int kTimestampGroupLengthMs = 5;
constexpr int kAbsSendTimeInterArrivalUpshift = 8;
// A 24-bit absolute send time has 18 fraction bits; shifted up by 8 it has 26 and fills 32 bits,
// so its wrap coincides with that of uint32_t.
constexpr int kInterArrivalShift = 18 + kAbsSendTimeInterArrivalUpshift;
constexpr double kAbsTimestampToMs = 1000.0 / static_cast<double>(1 << kInterArrivalShift);
constexpr uint32_t kVideoTicksPerMs = 90;
constexpr int kMinBitrateBps = 10000;
}  // namespace

void ReceivedRateWindow::Erase(int64_t now_ms) {
  // The window excludes its old edge: with a 1000 ms window at time 5000, a sample from 4000 goes
  // and one from 4001 stays. bytes_ must remain the sum of the samples kept.
  while (!samples_.empty() && samples_.front().first <= now_ms - window_ms_) {
    bytes_ -= samples_.front().second;
    samples_.pop_front();
  }
}

void ReceivedRateWindow::Update(size_t bytes, int64_t now_ms) {
  if (first_ms_ < 0) first_ms_ = now_ms;
  // Time going backwards (a clock reset) starts the window over.
  if (!samples_.empty() && now_ms < samples_.back().first) {
    samples_.clear();
    bytes_ = 0;
    first_ms_ = now_ms;
  }
  Erase(now_ms);
  samples_.emplace_back(now_ms, bytes);
  bytes_ += bytes;
}

bool ReceivedRateWindow::Rate(int64_t now_ms, uint32_t* bitrate_bps) {
  Erase(now_ms);
  // No rate until a full window has passed since the first sample, as dividing a partly filled
  // window by its full length would read too low. After that, 125000 bytes in a 1000 ms window
  // give 1000000 bit/s.
  if (first_ms_ < 0 || now_ms - first_ms_ < window_ms_ || samples_.empty()) return false;
  *bitrate_bps = static_cast<uint32_t>(std::min<uint64_t>(bytes_ * 8000 / window_ms_, UINT32_MAX));
  return true;
}

// Grouping and trend belong together: replacing the detector drops both histories at once. The
// tick scale is fixed at construction.
struct DelayRemoteBitrateEstimator::Detector {
  Detector(uint32_t group_ticks, double to_ms)
      : inter_arrival(group_ticks, to_ms, true), trendline(20, 0.9, 4.0) {}
  cc::InterArrival inter_arrival;
  cc::TrendlineEstimator trendline;
};

DelayRemoteBitrateEstimator::DelayRemoteBitrateEstimator(RemoteBitrateObserver* observer, const Clock* clock,
                                                         TimeSource source)
    : observer_(observer), clock_(clock), source_(source), rate_control_(std::make_unique<cc::AimdRateControl>()) {
  rate_control_->SetMinBitrate(kMinBitrateBps);
}

// Defined here because Detector is a complete type only in this file, and destroying the detectors
// needs its full definition.
DelayRemoteBitrateEstimator::~DelayRemoteBitrateEstimator() = default;

void DelayRemoteBitrateEstimator::OnRttUpdate(int64_t avg_rtt_ms, int64_t /*max_rtt_ms*/) {
  rtc::CritScope cs(&lock_);
  // Only the average is used, held between 0 and 60 seconds.
  rate_control_->SetRtt(std::clamp<int64_t>(avg_rtt_ms, 0, 60000));
}

// Arrival times fill the rate window, which UpdateEstimate reads at the clock's time, so callers
// must pass arrival times on the same time base as clock_.
void DelayRemoteBitrateEstimator::IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header,
                                                 int32_t /*extra*/) {
  uint32_t timestamp;
  uint32_t group_ticks;
  double to_ms;
  uint32_t key;
  if (source_ == TimeSource::kAbsoluteSendTime) {
    // In this mode a packet without the extension is dropped before it counts toward the rate or
    // the stream list.
    if (!header.hasAbsoluteSendTime) return;
    timestamp = (header.absoluteSendTime & 0x00FFFFFF) << kAbsSendTimeInterArrivalUpshift;
    // 5 ms in shifted ticks: (5 << 26) / 1000 = 335544. The RTP branch below gets 5 * 90 = 450.
    group_ticks = (kTimestampGroupLengthMs << kInterArrivalShift) / 1000;
    to_ms = kAbsTimestampToMs;
    // Absolute send times are comparable across streams, so all of them share detector 0. RTP
    // timestamps are not, hence one detector per SSRC below.
    key = 0;
  } else {
    timestamp = header.timestamp + (header.hasTransmissionTimeOffset ? header.transmissionTimeOffset : 0);
    group_ticks = kTimestampGroupLengthMs * kVideoTicksPerMs;
    to_ms = 1.0 / kVideoTicksPerMs;
    key = header.StreamSsrc();
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  rtc::CritScope cs(&lock_);
  incoming_bitrate_.Update(payload_size, arrival_time_ms);
  if (first_packet_time_ms_ < 0) first_packet_time_ms_ = now_ms;
  if (source_ == TimeSource::kAbsoluteSendTime) {
    // Multiplies before shifting to keep the fraction: 262144 ticks (2^18) become 1000 ms. The
    // value wraps every 64 s.
    const int64_t send_time_ms = static_cast<int64_t>(header.absoluteSendTime & 0x00FFFFFF) * 1000 >> 18;
    MaybeProcessProbes(send_time_ms, arrival_time_ms, payload_size, now_ms);
  }
  // Looked up before the entry is overwritten below; afterwards the silence would always measure
  // as zero.
  auto last = last_packet_ms_.find(header.StreamSsrc());
  auto& detector = detectors_[key];
  if (!detector || (key == 0 && last != last_packet_ms_.end() && now_ms - last->second > kStreamTimeOutMs)) {
    detector = std::make_unique<Detector>(group_ticks, to_ms);
  }
  last_packet_ms_[header.StreamSsrc()] = now_ms;
  uint32_t ts_delta = 0;
  int64_t t_delta = 0;
  int size_delta = 0;
  const BandwidthUsage prior_state = detector->trendline.State();
  if (detector->inter_arrival.ComputeDeltas(timestamp, arrival_time_ms, now_ms, payload_size, &ts_delta, &t_delta,
                                            &size_delta)) {
    detector->trendline.Update(static_cast<double>(t_delta), ts_delta * to_ms, arrival_time_ms);
  }
  // Only the change into overuse acts at once, and only with a measured rate and the rate
  // control's consent. Lasting overuse is left to the periodic pass.
  if (detector->trendline.State() == BandwidthUsage::kBwOverusing && prior_state != BandwidthUsage::kBwOverusing) {
    uint32_t incoming_rate = 0;
    if (incoming_bitrate_.Rate(arrival_time_ms, &incoming_rate) &&
        rate_control_->TimeToReduceFurther(now_ms, incoming_rate)) {
      UpdateEstimate(now_ms);
    }
  }
}

// Derives a first estimate from packets sent at even spacing during the first 2 seconds. Needs
// lock_ held.
void DelayRemoteBitrateEstimator::MaybeProcessProbes(int64_t send_time_ms, int64_t arrival_time_ms,
                                                     size_t payload_size, int64_t now_ms) {
  constexpr int64_t kInitialProbingIntervalMs = 2000;
  constexpr size_t kMinProbePacketSize = 200;
  constexpr size_t kMinClusterSize = 4;
  constexpr double kMaxSendDeltaDeviationMs = 2.5;
  if (payload_size < kMinProbePacketSize || now_ms - first_packet_time_ms_ > kInitialProbingIntervalMs) return;
  if (!probes_.empty() && send_time_ms < probes_.back().send_time_ms) {
    probes_.clear();  // a wrap or reordering: start over
  }
  probes_.push_back({send_time_ms, arrival_time_ms, payload_size});
  if (probes_.size() > 64) probes_.erase(probes_.begin());
  // Clusters of consecutive probes whose send deltas agree.
  uint32_t best_bps = 0;
  size_t start = 0;
  while (start + 1 < probes_.size()) {
    size_t end = start + 1;
    const double first_delta = static_cast<double>(probes_[end].send_time_ms - probes_[start].send_time_ms);
    // Gaps are compared with the cluster's first gap, not with the one before, so a slow drift
    // cannot stretch a cluster.
    while (end + 1 < probes_.size() &&
           std::abs(static_cast<double>(probes_[end + 1].send_time_ms - probes_[end].send_time_ms) - first_delta) <=
               kMaxSendDeltaDeviationMs) {
      ++end;
    }
    const size_t count = end - start + 1;
    if (count >= kMinClusterSize) {
      const double send_span = static_cast<double>(probes_[end].send_time_ms - probes_[start].send_time_ms);
      const double recv_span = static_cast<double>(probes_[end].recv_time_ms - probes_[start].recv_time_ms);
      size_t bytes = 0;
      // The first packet's bytes are left out, because n packets span only n - 1 gaps. Five probes
      // of 1200 bytes sent over 40 ms and received over 48 ms give 4800 * 8000 / 48 = 800000
      // bit/s.
      for (size_t i = start + 1; i <= end; ++i) bytes += probes_[i].payload_size;
      const double span = std::max(send_span, recv_span);
      // Arriving much slower than sent means the probe saturated the path; its receive rate still
      // counts, and is the bound.
      if (span > 0) best_bps = std::max(best_bps, static_cast<uint32_t>(bytes * 8000.0 / span));
    }
    // The last probe also opens the next cluster, since the gap after it has not been used yet.
    // end is at least start + 1, so the loop advances.
    start = end;
  }
  // Probes can set a first estimate or raise one, but never lower it.
  if (best_bps > 0 && (!rate_control_->ValidEstimate() || best_bps > rate_control_->LatestEstimate())) {
    rate_control_->SetEstimate(static_cast<int>(std::min<uint32_t>(best_bps, INT32_MAX)), now_ms);
    has_estimate_ = true;
    // Read back so that the stored and reported value is the one the rate control holds.
    last_estimate_bps_ = rate_control_->LatestEstimate();
    last_update_ms_ = now_ms;
    std::vector<uint32_t> ssrcs;
    for (const auto& entry : last_packet_ms_) ssrcs.push_back(entry.first);
    if (observer_) observer_->OnReceiveBitrateChanged(ssrcs, last_estimate_bps_);
  }
}

void DelayRemoteBitrateEstimator::RemoveStream(uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  // With absolute send times this drops the shared detector, and the next packet of any stream
  // builds a new one. The last estimate stays.
  detectors_.erase(source_ == TimeSource::kAbsoluteSendTime ? 0 : ssrc);
  last_packet_ms_.erase(ssrc);
}

bool DelayRemoteBitrateEstimator::LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const {
  rtc::CritScope cs(&lock_);
  // Before the first estimate the outputs are left untouched.
  if (!has_estimate_) return false;
  ssrcs->clear();
  for (const auto& entry : last_packet_ms_) ssrcs->push_back(entry.first);
  *bitrate_bps = last_estimate_bps_;
  return true;
}

bool DelayRemoteBitrateEstimator::GetStats(ReceiveBandwidthEstimatorStats* output) const {
  rtc::CritScope cs(&lock_);
  if (!has_estimate_) return false;
  output->bitrate_bps = last_estimate_bps_;
  output->last_update_ms = last_update_ms_;
  return true;
}

void DelayRemoteBitrateEstimator::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&lock_);
  rate_control_->SetMinBitrate(std::max(min_bitrate_bps, 0));
}

int64_t DelayRemoteBitrateEstimator::TimeUntilNextProcess() {
  rtc::CritScope cs(&lock_);
  // A negative time means Process has not run yet, so the first pass is due at once.
  if (last_process_time_ < 0) return 0;
  return std::max<int64_t>(last_process_time_ + kProcessIntervalMs - clock_->TimeInMilliseconds(), 0);
}

void DelayRemoteBitrateEstimator::Process() {
  rtc::CritScope cs(&lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  UpdateEstimate(now_ms);
  last_process_time_ = now_ms;
}

// Needs lock_ held. Detectors without recent packets are removed on the way, so a silent stream
// cannot hold the merged state.
void DelayRemoteBitrateEstimator::UpdateEstimate(int64_t now_ms) {
  BandwidthUsage state = BandwidthUsage::kBwNormal;
  for (auto it = detectors_.begin(); it != detectors_.end();) {
    bool timed_out = true;
    if (source_ == TimeSource::kAbsoluteSendTime) {
      // The shared detector lives as long as one stream had a packet in the last 2000 ms.
      for (const auto& entry : last_packet_ms_)
        if (now_ms - entry.second <= kStreamTimeOutMs) timed_out = false;
    } else {
      auto last = last_packet_ms_.find(it->first);
      timed_out = last == last_packet_ms_.end() || now_ms - last->second > kStreamTimeOutMs;
    }
    if (timed_out) {
      it = detectors_.erase(it);
      continue;
    }
    // Overuse on one stream outweighs the others, and underuse outweighs normal, whatever the
    // order of the detectors.
    if (it->second->trendline.State() == BandwidthUsage::kBwOverusing) state = BandwidthUsage::kBwOverusing;
    else if (state == BandwidthUsage::kBwNormal && it->second->trendline.State() == BandwidthUsage::kBwUnderusing)
      state = BandwidthUsage::kBwUnderusing;
    ++it;
  }
  // With no live stream the last estimate stays in place and the observer is not called.
  if (detectors_.empty()) return;
  uint32_t incoming = 0;
  std::optional<uint32_t> throughput;
  // Stays empty while the window cannot give a rate, so the rate control can tell an unknown rate
  // from a rate of zero.
  if (incoming_bitrate_.Rate(now_ms, &incoming)) throughput = incoming;
  const cc::RateControlInput input(state, throughput);
  uint32_t target = rate_control_->Update(&input, now_ms);
  if (!rate_control_->ValidEstimate()) return;
  has_estimate_ = true;
  last_estimate_bps_ = target;
  last_update_ms_ = now_ms;
  std::vector<uint32_t> ssrcs;
  for (const auto& entry : last_packet_ms_) ssrcs.push_back(entry.first);
  if (observer_) observer_->OnReceiveBitrateChanged(ssrcs, target);
}

void RemoteBitrateEstimatorSingleStream::SetRemoteFrameRate(int fps) {
  rtc::CritScope cs(&lock_);
  // Held to 3 to 30 frames per second: 60 is stored as 30 and 0 as 3. The other setters store
  // their values unchanged.
  settings_.frame_rate = std::clamp(fps, 3, 30);
}

void RemoteBitrateEstimatorSingleStream::SetHoldToIncrease(int hold_to_inc_ms, int hold_to_inc_threshold) {
  rtc::CritScope cs(&lock_);
  settings_.hold_to_inc_ms = hold_to_inc_ms;
  settings_.hold_to_inc_threshold = hold_to_inc_threshold;
}

void RemoteBitrateEstimatorSingleStream::SetLimitRate(float limit_rate, int limit_threshold) {
  rtc::CritScope cs(&lock_);
  settings_.limit_rate = limit_rate;
  settings_.limit_threshold = limit_threshold;
}

void RemoteBitrateEstimatorSingleStream::SetMinResetMs(int min_reset_ms) {
  rtc::CritScope cs(&lock_);
  settings_.min_reset_ms = min_reset_ms;
}

// Returns a copy made under the lock, so values set together, such as the hold time and its
// threshold, are seen together.
RemoteBitrateEstimatorSingleStream::RateSettings RemoteBitrateEstimatorSingleStream::rate_settings() const {
  rtc::CritScope cs(&lock_);
  return settings_;
}

}  // namespace webrtc
