// The controller of modes 1 and 2: wires the router, the pacer on "PacerThread", the task queue
// "RtpSendTaskQueue", the send-side and receive-side controllers and the loss tracker, and smooths
// the target bitrate the send side reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtc/process_thread.h"
#include "platform/rtc/task_queue.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/webrtc/modules/congestion_controller/pacing/paced_sender.h"
#include "rora/webrtc/modules/congestion_controller/receive_side_congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/send_side_congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/task_runner.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_packet_loss_tracker.h"

namespace webrtc {
namespace cc {

// Receives the RTCP bandwidth reports for the send side and passes receiver reports on to the owner.
class RtcpBandwidthObserverProxy : public RtcpBandwidthObserver {
 public:
  RtcpBandwidthObserverProxy(BitrateObserver* observer, RtcpBandwidthObserver* send_side)
      : observer_(observer), send_side_(send_side) {}
  void OnReceivedEstimatedBitrate(uint32_t bitrate_bps) override { send_side_->OnReceivedEstimatedBitrate(bitrate_bps); }
  void OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt_ms, int64_t now_ms) override {
    send_side_->OnReceivedRtcpReceiverReport(report_blocks, rtt_ms, now_ms);
    if (observer_) observer_->OnRtcpReceiverReport(report_blocks, rtt_ms, now_ms);
  }

 private:
  BitrateObserver* const observer_;
  // Set by the constructor (called by the facade's constructor with its send-side controller).
  RtcpBandwidthObserver* const send_side_;
};

class CongestionController : public CongestionControllerInterface, public NetworkChangedObserver {
 public:
  // Where the controller runs. The default is the real clock, its own task queue and pacer thread;
  // a simulation gives a simulated clock and task runner and drives the pacer itself.
  struct Environment {
    const Clock* clock = nullptr;      // null: the real-time clock
        // Test seam: a simulated task queue for the controller tests; the programs leave it null.
    TaskRunner* task_runner = nullptr;  // null: an own "RtpSendTaskQueue"
    bool pacer_thread = true;
    // Build variant: the older engine uses a 5000 ms loss window, a pacer that does not drain
    // large queues, a handler reporting only changes, no loss-based control and a send time
    // history that feedback does not prune below the acknowledged number.
    int64_t loss_tracker_window_ms = 3000;
    bool drain_large_queues = true;
    bool report_changes_only = false;
    bool loss_based_control = true;
    bool erase_acknowledged_history = true;
    // Transport feedback about a stream that is none of this call's is ignored. Only the one-to-one
    // call asks for it: there the feedback comes from our own program, which names the stream it
    // heard. What a group or meeting server names in its feedback is not ours to know, so those
    // forms take every feedback (numbers never sent are refused in every form).
    bool own_streams_feedback_only = false;

    // The one-to-one call's form on the real clock.
    static Environment oneToOneCall() {
      Environment env;
      env.own_streams_feedback_only = true;
      return env;
    }

    // The older engine's variant on the real clock.
    static Environment olderEngine() {
      Environment env;
      env.loss_tracker_window_ms = 5000;
      env.drain_large_queues = false;
      env.report_changes_only = true;
      env.loss_based_control = false;
      env.erase_acknowledged_history = false;
      return env;
    }
  };

  CongestionController(ProcessThread* process_thread, CallStats* call_stats, BitrateObserver* observer, int32_t mode);
  CongestionController(ProcessThread* process_thread, CallStats* call_stats, BitrateObserver* observer,
                       std::unique_ptr<PacketRouterInterface> packet_router, int32_t mode,
                       const Environment& environment);
  ~CongestionController() override;

  void RegisterCallStats(CallStats* call_stats) override;
  void DeregisterCallStats(CallStats* call_stats) override;
  int32_t mode() const override { return mode_; }
  bool IsSendSideMode() const override { return mode_ == kModeNewSSCC || mode_ == kModeHybrid; }
  void SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) override;
  void SetMinMaxBitrates(int min_bitrate_bps, int max_bitrate_bps) override;  // Called by no one here: an operation CongestionControllerInterface requires.
  void SetRembStatus(bool, bool, RtpRtcp*) override {}
  void SignalNetworkState(int32_t state) override;
  BitrateController* GetBitrateController() const override { return nullptr; }
  RtcpBandwidthObserver* GetBandwidthObserver() const override { return bandwidth_observer_proxy_.get(); }
  RemoteBitrateEstimator* GetRemoteBitrateEstimator(bool send_side_bwe) override;
  int64_t GetPacerQueuingDelayMs() const override { return pacer_->QueueInMs(); }  // Called by no one here: as SetMinMaxBitrates.
  PacedSenderInterface* pacer() override { return pacer_.get(); }
  PacketRouterInterface* packet_router() override { return packet_router_.get(); }
  TransportFeedbackObserver* GetTransportFeedbackObserver() override;
  void UpdatePacerBitrate(int, int, int) override {}
  // The audio session reports its sent packets by id; the video session stamps them itself.
  void OnSentPacketId(int32_t packet_id) override;
  void OnSentPacket(const SentPacket& sent_packet) override;
  void SetRembMinBitrate(int) override {}
  void SetRemoteRateControlParams(int32_t hold_to_inc_ms, int32_t hold_to_inc_threshold, float limit_rate,
                                  int32_t limit_threshold, int32_t min_reset_ms) override;
  void SetRemoteFrameRate(int32_t fps) override;
  uint32_t GetEstimatedBitrate(bool last_target) override;
  // The smoothed target. No session reads it: the video session chooses its bandwidth profile with
  // the current estimate (GetEstimatedBitrate). Read by the smoothing tests.
  uint32_t GetSmoothedBitrate() override { return smoothed_bitrate_bps_.load(); }
  double GetCongestionWindowFillRatio() const override;
  void SetCwndMs(int32_t window_ms) override;
  void SetPacingFactor(float factor) override;
  void SetAllocatedSendBitrateLimits(int64_t min_send_bitrate_bps, int64_t max_padding_bitrate_bps,
                                     int64_t max_total_bitrate_bps) override;
  void EnablePacketLossTracker(bool enable) override;
  int32_t GetPacketLossRate() const override;
  void SetNewLossControl(bool enable) override;

  // NetworkChangedObserver
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms,
                        int64_t probing_interval_ms) override;

  // What the controller was built with.
  const Environment& environment() const { return environment_; }
  SendSideCongestionController* send_side() { return send_side_cc_.get(); }  // Read by tests: the closed-loop harness.
  PacedSender* paced_sender() { return pacer_.get(); }  // Read by tests: the closed-loop harness and session pair.

 private:
  const int32_t mode_;
  const Environment environment_;
  std::unique_ptr<NetworkControllerFactoryInterface> controller_factory_;
  std::unique_ptr<PacketRouterInterface> packet_router_;
  std::unique_ptr<PacedSender> pacer_;
  BitrateObserver* const observer_;
  std::unique_ptr<RtcpBandwidthObserverProxy> bandwidth_observer_proxy_;
  ProcessThread* const process_thread_;
  std::unique_ptr<ProcessThread> pacer_thread_;
  std::vector<CallStats*> call_stats_list_;
  const Clock* const clock_;
  std::atomic<int32_t> min_bitrate_bps_{100000};
  std::unique_ptr<TransportFeedbackPacketLossTracker> loss_tracker_;
  std::unique_ptr<rtc::TaskQueue> task_queue_;
  std::unique_ptr<TaskRunner> own_task_runner_;
  std::unique_ptr<SendSideCongestionController> send_side_cc_;
  std::unique_ptr<ReceiveSideCongestionController> receive_side_cc_;
  int64_t last_smoothing_time_ms_ = -1;
  std::atomic<uint32_t> last_target_bitrate_bps_{0};
  std::atomic<uint32_t> smoothed_bitrate_bps_{0};
  std::atomic<bool> loss_tracking_enabled_{false};
};

}  // namespace cc
}  // namespace webrtc
