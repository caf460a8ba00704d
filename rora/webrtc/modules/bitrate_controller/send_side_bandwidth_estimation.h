// Loss-based send bitrate of the legacy controller: lowered on loss or long round trips from RTCP
// receiver reports, raised slowly (faster while low) when the path is clean, capped by REMB.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

namespace webrtc {

class BitrateEstimationObserver {
 public:
  // RTCP receiver reports give the lost fraction in 1/256 units, so 64 in fraction_loss stands for
  // 25 percent and 255 for nearly everything.
  virtual void OnEstimation(uint32_t bitrate_bps, uint8_t fraction_loss, int32_t expected_packets) = 0;
  virtual ~BitrateEstimationObserver() = default;
};

class SendSideBandwidthEstimation {
 public:
  SendSideBandwidthEstimation() = default;

  void CurrentEstimate(int* bitrate, uint8_t* loss, int64_t* rtt) const;
  // The current time comes in with the call, here and in the other timed methods, so the class
  // holds no clock and can be driven with simulated time.
  void SetSendBitrate(int bitrate, int64_t now_ms);
  void SetMinMaxBitrate(int min_bitrate, int max_bitrate);
  int GetMinBitrate() const { return static_cast<int>(min_bitrate_configured_); }
  void UpdateReceiverEstimate(int64_t now_ms, uint32_t bandwidth);
  void UpdateReceiverBlock(uint8_t fraction_loss, int64_t rtt, int number_of_packets, int64_t now_ms);
  void UpdateEstimate(int64_t now_ms);

  // The observer is stored as a raw pointer and not owned. It is null until this is called, and
  // passing null detaches it.
  void SetEstimationObserver(BitrateEstimationObserver* observer) { observer_ = observer; }
  void SetLossThresholds(int low_loss, int high_loss, int low_rtt_ms, int high_rtt_ms);
  void SetFastStart(int threshold_kbps, int percent);

 private:
  uint32_t CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate);
  void UpdateMinHistory(int64_t now_ms);

  std::deque<std::pair<int64_t, uint32_t>> min_bitrate_history_;
  // Q8 fixed point: one whole lost packet counts as 256, which keeps fractions of a packet without
  // floating point.
  int32_t lost_packets_since_last_loss_update_Q8_ = 0;
  int32_t expected_packets_since_last_loss_update_ = 0;
  uint32_t bitrate_ = 0;
  // Until SetMinMaxBitrate gives other limits, the range is 10 kbps to 1 Gbps.
  uint32_t min_bitrate_configured_ = 10000;
  uint32_t max_bitrate_configured_ = 1000000000;
  int64_t last_low_bitrate_log_ms_ = -1;
  bool has_decreased_since_last_fraction_loss_ = false;
  // Starts at -1 because 0 could be a real clock reading.
  int64_t time_last_receiver_block_ms_ = -1;
  uint8_t last_fraction_loss_ = 0;
  int64_t last_round_trip_time_ms_ = 0;
  uint32_t bwe_incoming_ = 0;
  int64_t time_last_decrease_ms_ = 0;
  int64_t first_report_time_ms_ = -1;
  BitrateEstimationObserver* observer_ = nullptr;
  int state_ = 0;
  int low_loss_threshold_ = 2;
  int high_loss_threshold_ = 5;
  int low_rtt_threshold_ms_ = 2500;
  int high_rtt_threshold_ms_ = 5000;
  int fast_start_threshold_kbps_ = 0;
  int fast_start_percent_ = 0;
};

}  // namespace webrtc
