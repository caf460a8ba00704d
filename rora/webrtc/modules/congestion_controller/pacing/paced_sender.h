// The pacer of the facade: releases queued packets to the router at the pacing rate, sends padding
// up to the padding rate, runs probe clusters and keeps the link alive while paused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/include/paced_sender_interface.h"
#include "rora/webrtc/modules/congestion_controller/pacing/alr_detector.h"
#include "rora/webrtc/modules/congestion_controller/pacing/bitrate_prober.h"
#include "rora/webrtc/modules/congestion_controller/pacing/interval_budget.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_queue.h"

namespace webrtc {
class RtcEventLog;
namespace cc {

class PacedSender : public PacedSenderInterface {
 public:
  static constexpr int64_t kMaxQueueLengthMs = 2000;
  static constexpr float kDefaultPaceMultiplier = 2.5f;

  // Without drain_large_queues the pacing rate is never raised to empty a long queue in time.
  PacedSender(const Clock* clock, PacketSender* packet_sender, RtcEventLog* event_log = nullptr,
              bool drain_large_queues = true);
  ~PacedSender() override;

  void InsertPacket(RtpPacketSender::Priority priority, uint32_t ssrc, uint16_t sequence_number,
                    int64_t capture_time_ms, size_t bytes, bool retransmission, bool audio) override;
  void Pause() override;
  void Resume() override;
  void SetProbingEnabled(bool enabled) override;
  void CreateProbeCluster(int bitrate_bps) override;
  void SetEstimatedBitrate(uint32_t bitrate_bps) override;
  // Called by owners of the pacer interface; the send-side controller sets the pacer through
  // SetPacingRates instead, so no program calls it on this pacer today.
  void SetSendBitrateLimits(int min_send_bitrate_bps, int max_padding_bitrate_bps) override;
  void SetPacingRates(uint32_t pacing_rate_bps, uint32_t padding_rate_bps);
  void UpdateOutstandingData(int64_t outstanding_bytes);
  int64_t QueueInMs() const override;
  // Test seam: the queue length, for the pacer tests (slot of the pacer interface).
  size_t QueueSizePackets() const override;
  int64_t ExpectedQueueTimeMs() const override;
  // Called by owners of the pacer interface (a slot it offers); none in the programs today.
  int64_t FirstSentPacketTimeMs() const override;
  std::optional<int64_t> GetApplicationLimitedRegionStartTime() const override;
  int64_t TimeUntilNextProcess() override;
  void Process() override;
  void ProcessThreadAttached(ProcessThread* process_thread) override;

  bool paused() const;  // Read by tests: the pacer and controller tests.
  // Test seam: the prober's state and clusters, for the tests that probing stays off.
  BitrateProber::ProbingState prober_state() const;
  size_t probe_cluster_count() const;  // Test seam: as prober_state.

 private:
  bool Congested() const;
  void UpdateBudgetWithElapsedTime(int64_t delta_time_ms);
  void UpdateBudgetWithBytesSent(size_t bytes);
  size_t SendPadding(size_t padding_needed, int64_t now_us);

  const Clock* const clock_;
  PacketSender* const packet_sender_;
  std::unique_ptr<AlrDetector> alr_detector_;
  const bool drain_large_queues_;
  const bool send_padding_if_silent_ = false;
  const bool video_blocks_audio_ = true;
  rtc::CriticalSection critsect_;
  bool paused_ = false;
  std::unique_ptr<IntervalBudget> media_budget_;
  std::unique_ptr<IntervalBudget> padding_budget_;
  std::unique_ptr<BitrateProber> prober_;
  bool probing_send_failure_ = false;
  uint32_t estimated_bitrate_bps_ = 0;
  uint32_t min_send_bitrate_kbps_ = 0;
  uint32_t max_padding_bitrate_kbps_ = 0;
  uint32_t pacing_bitrate_kbps_ = 0;
  int64_t time_last_process_us_;
  int64_t last_send_time_us_;
  int64_t first_sent_packet_ms_ = -1;
  std::unique_ptr<PacketQueue> packets_;
  uint64_t packet_counter_ = 0;
  int64_t congestion_window_bytes_ = -1;  // -1: none; the congestion window drives the pushback, not the pacer
  int64_t outstanding_bytes_ = 0;
  float pacing_factor_ = kDefaultPaceMultiplier;
  rtc::CriticalSection process_thread_lock_;
  ProcessThread* process_thread_ = nullptr;
  int64_t queue_time_limit_ = kMaxQueueLengthMs;
  bool account_for_audio_ = false;
};

}  // namespace cc
}  // namespace webrtc
