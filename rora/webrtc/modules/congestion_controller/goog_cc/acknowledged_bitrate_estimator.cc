/*
 * Estimates the throughput that reached the receiver from acknowledged packets. Packet sizes are
 * summed over windows of arrival time, and each completed window gives a sample in kbps that is
 * blended into the running estimate by a Kalman-like variance weighting. Packets should come in
 * arrival order, since a step back in time restarts the window.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/acknowledged_bitrate_estimator.h"

#include <cmath>

namespace webrtc {
namespace cc {

void BitrateEstimator::Update(int64_t now_ms, int bytes) {
  int rate_window_ms = static_cast<int>(bitrate_estimate_ < 0.f ? initial_window_ms_ : noninitial_window_ms_);
  float bitrate_sample = UpdateWindow(now_ms, bytes, rate_window_ms);
  if (bitrate_sample < 0.0f) return;
  if (bitrate_estimate_ < 0.0f) {
    bitrate_estimate_ = bitrate_sample;
    return;
  }
  float scale = 10.0f;
  // The further a sample lies from the estimate, the less it counts. For an estimate of 1000 and a
  // sample of 1100 the uncertainty is 1; with a predicted variance of 9 the new estimate is 1090.
  float sample_uncertainty = scale * std::abs(bitrate_estimate_ - bitrate_sample) / bitrate_estimate_;
  float sample_var = sample_uncertainty * sample_uncertainty;
  float pred_bitrate_estimate_var = bitrate_estimate_var_ + 5.f;
  float denom = sample_var + pred_bitrate_estimate_var;
  bitrate_estimate_ = (sample_var * bitrate_estimate_ + pred_bitrate_estimate_var * bitrate_sample) / denom;
  bitrate_estimate_var_ = sample_var * pred_bitrate_estimate_var / denom;
  // A zero estimate would divide by zero on the next sample; keep it just above.
  if (!(bitrate_estimate_ > 0.0f)) bitrate_estimate_ = 0.001f;
}

float BitrateEstimator::UpdateWindow(int64_t now_ms, int bytes, int rate_window_ms) {
  // Only the window restarts; the estimate and its variance stay.
  if (now_ms < prev_time_ms_) {
    prev_time_ms_ = -1;
    sum_ = 0;
    current_window_ms_ = 0;
  }
  if (prev_time_ms_ >= 0) {
    current_window_ms_ += now_ms - prev_time_ms_;
    // After a gap longer than the window the old bytes are dropped, and the remainder keeps the
    // window time below its length, so no sample follows from this call.
    if (now_ms - prev_time_ms_ > rate_window_ms) {
      sum_ = 0;
      current_window_ms_ %= rate_window_ms;
    }
  }
  prev_time_ms_ = now_ms;
  float bitrate_sample = -1.0f;
  if (current_window_ms_ >= rate_window_ms) {
    // Bits per millisecond equal kbps: 15000 bytes in a 150 ms window give 800.
    bitrate_sample = 8.0f * sum_ / static_cast<float>(rate_window_ms);
    current_window_ms_ -= rate_window_ms;
    sum_ = 0;
  }
  // Added after the sample is taken, so the packet that closes a window counts towards the next
  // one.
  sum_ += bytes;
  return bitrate_sample;
}

std::optional<uint32_t> BitrateEstimator::bitrate_bps() const {
  if (bitrate_estimate_ < 0.f) return std::nullopt;
  return static_cast<uint32_t>(bitrate_estimate_ * 1000);
}

// A larger variance gives the next samples more weight, so the estimate can move quickly.
void BitrateEstimator::ExpectFastRateChange() { bitrate_estimate_var_ += 200; }

AcknowledgedBitrateEstimator::AcknowledgedBitrateEstimator(std::unique_ptr<BitrateEstimator> estimator)
    : bitrate_estimator_(estimator ? std::move(estimator) : std::make_unique<BitrateEstimator>()) {}

void AcknowledgedBitrateEstimator::IncomingPacketFeedbackVector(const std::vector<PacketFeedback>& packets) {
  for (const auto& packet : packets) {
    if (packet.send_time_ms == -1) continue;
    // The first packet sent after the stored end time raises the variance once; the reset keeps
    // later packets from repeating it.
    if (alr_ended_time_ms_ && packet.send_time_ms > *alr_ended_time_ms_) {
      bitrate_estimator_->ExpectFastRateChange();
      alr_ended_time_ms_.reset();
    }
    bitrate_estimator_->Update(packet.arrival_time_ms, static_cast<int>(packet.payload_size));
  }
}

}  // namespace cc
}  // namespace webrtc
