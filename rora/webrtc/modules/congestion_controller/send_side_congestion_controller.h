// Send side of the facade: records sent packets, converts every input into a network-control
// record for the network controller on the task queue, and acts on what it answers through the
// control handler and the pacer controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/common/refusal_log.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/webrtc/modules/congestion_controller/pacing/paced_sender.h"
#include "rora/webrtc/modules/congestion_controller/task_runner.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_adapter.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_packet_loss_tracker.h"

namespace webrtc {

class NetworkChangedObserver {
 public:
  // Called on the task queue. A bitrate of 0 means stop sending, for example when the network is
  // down; fraction_loss runs from 0 to 255, not in percent.
  virtual void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms,
                                int64_t probing_interval_ms) = 0;
  virtual ~NetworkChangedObserver() = default;
};

namespace cc {

// Turns network availability, data in flight, pacing configurations and probe requests into
// calls on the pacer.
class PacerController {
 public:
  explicit PacerController(PacedSender* pacer) : pacer_(pacer) {}
  void OnNetworkAvailability(NetworkAvailability msg);
  void OnOutstandingData(int64_t in_flight_data) { pacer_->UpdateOutstandingData(in_flight_data); }
  void OnPacerConfig(PacerConfig msg);
  void OnProbeClusterConfig(ProbeClusterConfig msg);

 private:
  // Not owned; it must outlive this object.
  PacedSender* const pacer_;
  // Remembers what the pacer was last told, so that repeated messages with the same state do not
  // pause or resume it again.
  bool pacer_paused_ = false;
  bool network_available_ = true;
};

namespace send_side_cc_internal {

// Holds the controller's latest answer together with the local signs of congestion and decides
// what the observer hears. Its inputs arrive on the task queue; last_transfer_rate and
// smoothed_fill_ratio may be called from elsewhere and take the lock.
class ControlHandler {
 public:
  // With report_changes_only the observer hears only changed values, never the once-a-second repeat.
  ControlHandler(NetworkChangedObserver* observer, PacerController* pacer_controller, const Clock* clock,
                 bool report_changes_only = false);
  virtual ~ControlHandler();

  void PostUpdates(NetworkControlUpdate update);
  void OnNetworkAvailability(NetworkAvailability msg);
  void OnOutstandingData(int64_t in_flight_data);
  void OnPacerQueueUpdate(int64_t expected_queue_time_us);
  std::optional<TargetTransferRate> last_transfer_rate() const;
  // Smoothed data in flight / window; absent while no window is known.
  std::optional<double> smoothed_fill_ratio() const;
  // Takes no lock: it is meant for the task queue, where the value is written.
  int64_t last_reported_target_bitrate() const { return last_reported_target_bitrate_; }

  // The three limits are written directly by SendSideCongestionController on the task queue.
  // Writing them does not recalculate; they count from the next input on, and only while a window
  // is known.
  uint32_t min_target_bitrate_bps = 0;
  uint32_t max_target_bitrate_bps = 2000000;
  uint32_t min_pushback_target_bitrate_bps;

 private:
  // Must run on the task queue, and not with lock_ held by the caller, as it ends in a call to the
  // observer.
  void OnNetworkInvalidation();

  NetworkChangedObserver* const observer_;
  // Set by the constructor (called by the send-side controller when it makes the handler).
  PacerController* const pacer_controller_;
  rtc::CriticalSection lock_;  // guards what other threads read
  // This, the window and smoothed_fill_ratio_ are what lock_ covers. The other changing fields
  // belong to the task queue.
  std::optional<TargetTransferRate> current_target_rate_msg_;
  std::optional<int64_t> congestion_window_;
  int64_t outstanding_data_ = 0;
  // Starts as true because the handler is created only once the network is up.
  bool network_available_ = true;
  int64_t last_reported_target_bitrate_ = 0;
  uint8_t last_reported_fraction_loss_ = 0;
  int64_t last_reported_rtt_ms_ = 0;
  int64_t pacer_expected_queue_ms_ = 0;
  // Factor applied to the controller's target. It carries over from call to call, so repeated cuts
  // multiply: two steps of 0.8 leave 0.64.
  double encoding_rate_ratio_ = 1.0;
  double smoothed_fill_ratio_ = 0.0;
  int64_t last_notification_time_ms_ = -1;
  const Clock* const clock_;
  const bool report_changes_only_;
};

}  // namespace send_side_cc_internal

// Public calls may come from other threads: they take the time, do their bookkeeping in the
// adapter and post the rest. The controller, the stream settings and the report blocks are used on
// the task queue, so new code that touches them has to be posted too.
class SendSideCongestionController : public RtcpBandwidthObserver,
                                     public CallStatsObserver,
                                     public Module,
                                     public TransportFeedbackObserver {
 public:
  // The raw pointers are not owned and must outlive this object. A null controller_factory selects
  // the built-in fallback, and a null packet_loss_tracker leaves loss to the receiver reports.
  SendSideCongestionController(const Clock* clock, TaskRunner* task_queue, RtcEventLog* event_log, PacedSender* pacer,
                               int start_bitrate_bps, int min_bitrate_bps, int max_bitrate_bps,
                               NetworkControllerFactoryInterface* controller_factory,
                               TransportFeedbackPacketLossTracker* packet_loss_tracker,
                               bool report_changes_only = false, bool erase_acknowledged_history = true,
                               std::function<bool(uint32_t)> is_own_media_ssrc = nullptr);
  ~SendSideCongestionController() override;

  void RegisterNetworkObserver(NetworkChangedObserver* observer);
  void SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps);
  void SignalNetworkState(int32_t state);
  void OnSentPacket(const SentPacket& sent_packet);
  bool AvailableBandwidth(uint32_t* bandwidth) const;
  double GetCongestionWindowFillRatio() const;
  void SetCwndMs(int32_t window_ms);
  void SetPacingFactor(float factor);
  void SetAllocatedSendBitrateLimits(int64_t min_send_bitrate_bps, int64_t max_padding_bitrate_bps,
                                     int64_t max_total_bitrate_bps);
  void SetUseGoogCongestionWindow(bool enable);
  void SetNewLossControl(bool enable);
  // Takes effect at once for every thread, and does nothing if no tracker was given.
  void SetUsePacketLossTracker(bool enable) { use_packet_loss_tracker_ = enable; }

  // RtcpBandwidthObserver
  void OnReceivedEstimatedBitrate(uint32_t bitrate) override;
  void OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt, int64_t now_ms) override;
  // CallStatsObserver
  void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;
  // Module
  int64_t TimeUntilNextProcess() override { return 60000; }
  void Process() override {}
  // TransportFeedbackObserver
  void AddPacket(uint16_t sequence_number, size_t length, int32_t flag) override;
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback) override;

  RtcpBandwidthObserver* GetBandwidthObserver() { return this; }
  TransportFeedbackObserver* GetTransportFeedbackObserver() { return this; }
  size_t GetOutstandingBytes() const { return transport_feedback_adapter_.GetOutstandingBytes(); }

 private:
  struct PeriodicTask;
  void MaybeCreateControllers();
  void UpdateStreamsConfig();
  void UpdateControllerWithTimeInterval();
  void StartProcessPeriodicTasks();
  void UpdatePacerQueue();
  void MaybeUpdateOutstandingData();
  void OnReceivedRtcpReceiverReportBlocks(const ReportBlockList& report_blocks, int64_t now_ms);
  void PostUpdates(NetworkControlUpdate update);
  std::shared_ptr<PeriodicTask> StartPeriodicTask(int64_t period_ms, void (SendSideCongestionController::*work)());
  void StopPeriodicTask(const std::shared_ptr<PeriodicTask>& task);

  const Clock* const clock_;
  PacedSender* const pacer_;
  // Used directly on the calling threads, unlike the controller, which is reached only through the
  // task queue.
  TransportFeedbackAdapter transport_feedback_adapter_;
  NetworkControllerFactoryInterface* const controller_factory_with_feedback_;
  // Always created, even when another factory is given, because the constructor reads the first
  // process interval from it. It must stay declared before process_interval_us_, since members are
  // initialized in this order.
  const std::unique_ptr<NetworkControllerFactoryInterface> controller_factory_fallback_;
  const std::unique_ptr<PacerController> pacer_controller_;
  rtc::CriticalSection handler_lock_;  // guards the handler pointer for the readers of other threads
  // Holds a raw pointer to pacer_controller_, so it must go first; the destructor resets it
  // explicitly.
  std::unique_ptr<send_side_cc_internal::ControlHandler> control_handler_;
  const bool report_changes_only_;
  std::unique_ptr<NetworkControllerInterface> controller_;
  // In microseconds; it becomes a timer period only if finite and above 0.
  int64_t process_interval_us_;
  // Last block per source SSRC, the base for the next differences.
  std::map<uint32_t, RTCPReportBlock> last_report_blocks_;
  // Start of the span that the next loss report covers, in microseconds; at first the time of
  // construction.
  int64_t last_report_block_time_us_;
  NetworkChangedObserver* observer_ = nullptr;
  // Collects what is set before the controller exists. Once it is created, changes go to the
  // controller directly.
  NetworkControllerConfig initial_config_;
  StreamsConfig streams_config_;
  // Starts as false, so nothing is created until SignalNetworkState reports the network as up.
  bool network_available_ = false;
  const bool periodic_tasks_enabled_ = true;
  // Both task pointers stay null until MaybeCreateControllers starts the tasks.
  std::shared_ptr<PeriodicTask> pacer_queue_update_task_;
  std::shared_ptr<PeriodicTask> controller_task_;
  TaskRunner* const task_queue_;
  TransportFeedbackPacketLossTracker* const packet_loss_tracker_;
  std::atomic<bool> use_packet_loss_tracker_{false};
  std::atomic<bool> new_loss_control_{true};
  // Whether a media SSRC is one of the streams this controller's packets belong to; transport
  // feedback about any other is ignored. Null: every feedback is taken.
  const std::function<bool(uint32_t)> is_own_media_ssrc_;
  // Separate logs, so that each kind of ignored feedback keeps its own count of messages not
  // logged.
  rora::RefusalLog stale_feedback_log_;
  rora::RefusalLog foreign_feedback_log_;
};

}  // namespace cc
}  // namespace webrtc
