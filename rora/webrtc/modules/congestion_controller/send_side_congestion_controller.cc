/*
 * Turns transport events into records for a network controller and turns its answers into an
 * encoder target and pacer settings. Packets and feedback are booked in the transport feedback
 * adapter on the calling thread; the results are posted to the task queue, where the controller is
 * created, called and read. Each answer passes through PostUpdates to the control handler, which
 * sends pacing and probes to the pacer and reports a bitrate, cut back when too much data is in
 * flight, to the observer. Nothing is created until an observer is registered and the network is
 * up; settings that arrive earlier are kept for that moment.
 */
#include "rora/webrtc/modules/congestion_controller/send_side_congestion_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_transport_feedback.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kPacerQueueUpdateIntervalMs = 50;
// Used only while no congestion window is known. The comparison is strict: an expected queue of
// 2000 ms still lets the target through, 2001 ms turns it into 0.
constexpr int64_t kMaxExpectedQueueMs = 2000;

uint32_t DefaultMinPushbackTargetBitrate() {
  // The pushback floor of the field trial; no trial is ever configured, so the default holds.
  return 30000;
}

// Keeps the low 32 bits and does not saturate: 4294967296 becomes 0. MaybeCreateControllers
// therefore clamps the rate limits before it calls this.
uint32_t Low32(int64_t v) { return static_cast<uint32_t>(v); }
}  // namespace

void PacerController::OnNetworkAvailability(NetworkAvailability msg) {
  network_available_ = msg.network_available;
  // The pacer's count of data in flight starts again from zero on each availability message,
  // whether or not the state changed.
  pacer_->UpdateOutstandingData(0);
  bool pause = !network_available_;
  // Pause and Resume are sent only on a change of state. The pacer starts out as not paused, so a
  // first message saying the network is up sends neither.
  if (pause && !pacer_paused_) pacer_->Pause();
  if (!pause && pacer_paused_) pacer_->Resume();
  pacer_paused_ = pause;
}

void PacerController::OnPacerConfig(PacerConfig msg) {
  int64_t pacing = msg.data_rate();
  int64_t padding = msg.pad_rate();
  // Clamped because the rates are 64-bit: 5000000000 goes out as 4294967295, where a plain cast
  // would wrap it to 705032704. Negative rates become 0.
  pacer_->SetPacingRates(static_cast<uint32_t>(std::clamp<int64_t>(pacing, 0, UINT32_MAX)),
                         static_cast<uint32_t>(std::clamp<int64_t>(padding, 0, UINT32_MAX)));
}

void PacerController::OnProbeClusterConfig(ProbeClusterConfig config) {
  // The pacer takes the rate as an int, so the upper bound here is INT32_MAX and not UINT32_MAX as
  // for the pacing rates.
  pacer_->CreateProbeCluster(static_cast<int>(std::clamp<int64_t>(config.target_data_rate, 0, INT32_MAX)));
}

namespace send_side_cc_internal {

// The pushback floor set here lasts only until MaybeCreateControllers writes the configured
// minimum over it, which it does right after construction.
ControlHandler::ControlHandler(NetworkChangedObserver* observer, PacerController* pacer_controller, const Clock* clock,
                               bool report_changes_only)
    : min_pushback_target_bitrate_bps(DefaultMinPushbackTargetBitrate()),
      observer_(observer),
      pacer_controller_(pacer_controller),
      clock_(clock),
      report_changes_only_(report_changes_only) {}

ControlHandler::~ControlHandler() { RTC_LOG_SEV(rtc::LS_INFO) << "Destroy ControllerHandler !!!"; }

// Applies one answer of the controller. The window is stored first, so that the recalculation
// caused by a target rate in the same update already uses it. An update without a target rate
// changes the window, the pacer or the probes but does not recalculate by itself.
void ControlHandler::PostUpdates(NetworkControlUpdate update) {
  if (update.congestion_window) {
    rtc::CritScope cs(&lock_);
    congestion_window_ = update.congestion_window;
  }
  if (update.pacer_config) pacer_controller_->OnPacerConfig(*update.pacer_config);
  for (const auto& probe : update.probe_cluster_configs) pacer_controller_->OnProbeClusterConfig(probe);
  if (update.target_rate) {
    {
      rtc::CritScope cs(&lock_);
      current_target_rate_msg_ = *update.target_rate;
    }
    // Runs after the lock is released, so the observer is not called with lock_ held.
    OnNetworkInvalidation();
  }
}

// This method and the two after it each store one input and recalculate at once. The stored values
// need no lock, since they are written and read on the task queue only.
void ControlHandler::OnNetworkAvailability(NetworkAvailability msg) {
  network_available_ = msg.network_available;
  OnNetworkInvalidation();
}

void ControlHandler::OnOutstandingData(int64_t in_flight_data) {
  outstanding_data_ = in_flight_data;
  OnNetworkInvalidation();
}

void ControlHandler::OnPacerQueueUpdate(int64_t expected_queue_time_us) {
  // The handler takes microseconds like the other records but compares in milliseconds: 2100000 us
  // from UpdatePacerQueue becomes 2100 ms, which is over the limit.
  pacer_expected_queue_ms_ = UsToMs(expected_queue_time_us);
  OnNetworkInvalidation();
}

std::optional<TargetTransferRate> ControlHandler::last_transfer_rate() const {
  rtc::CritScope cs(&lock_);
  return current_target_rate_msg_;
}

// Called from other threads. The ratio is withheld without a window because it would then be only
// its starting value and not a measurement.
std::optional<double> ControlHandler::smoothed_fill_ratio() const {
  rtc::CritScope cs(&lock_);
  if (!congestion_window_) return std::nullopt;
  return smoothed_fill_ratio_;
}

// Computes the bitrate to report from the last target, network state, data in flight and pacer
// queue, and tells the observer if needed. With the network up and a window known, every call also
// advances the smoothing and the encoding ratio by one step. How fast the pushback reacts thus
// depends on how often inputs arrive, not on elapsed time, and an extra call would change the
// result.
void ControlHandler::OnNetworkInvalidation() {
  std::optional<TargetTransferRate> target_msg;
  std::optional<int64_t> window;
  {
    rtc::CritScope cs(&lock_);
    target_msg = current_target_rate_msg_;
    window = congestion_window_;
  }
  // Before the first target rate there is nothing to report, so earlier inputs are only stored.
  if (!target_msg) return;
  uint32_t target_bitrate_bps = Low32(target_msg->target_rate);
  int64_t rtt_ms = UsToMs(target_msg->network_estimate.round_trip_time);
  int64_t probing_interval_ms = UsToMs(target_msg->network_estimate.bwe_period);
  // Maps a loss ratio of 0 to 1 onto 0 to 255: a ratio of 0.5 gives 127.5, which is cut to 127.
  // NaN is caught first because clamp would let it through, and converting it to an integer is
  // undefined.
  float loss = target_msg->network_estimate.loss_rate_ratio * 255;
  uint8_t fraction_loss = std::isnan(loss) ? 0 : static_cast<uint8_t>(std::clamp<float>(loss, 0.0f, 255.0f));

  if (!network_available_) {
    // A lost network wins over window and queue. The smoothed fill ratio and the encoding ratio
    // stay as they were and carry on from there when the network returns.
    target_bitrate_bps = 0;
  } else if (window) {
    // A window of 0 bytes (never produced, but from outside it is possible) counts as full.
    double fill_ratio = *window > 0 ? outstanding_data_ / static_cast<double>(*window) : 2.5;
    double smoothed;
    {
      rtc::CritScope cs(&lock_);
      // Moving average with a weight of 1/16 for the new sample. Starting from 0, a constant fill
      // of 2.5 gives 0.156 after the first call and passes 1.0 only on the eighth, so a short
      // burst does not cut the bitrate.
      smoothed_fill_ratio_ = (smoothed_fill_ratio_ * 15 + fill_ratio) * 0.0625;
      smoothed = smoothed_fill_ratio_;
    }
    // The fuller the window, the harder the cut. The two strongest cuts have no floor of their
    // own. The 0.95 step is bounded at 0.5 from below, so it also lifts a ratio of 0.4 to 0.5.
    // Below a fill of 0.3 the ratio may grow to 1.2, above the controller's own target; between
    // 0.3 and 1.0 it is capped at 1.0, so a ratio of 1.2 falls back to 1.0 in one call.
    if (smoothed > 2.0) {
      encoding_rate_ratio_ *= 0.8;
    } else if (smoothed > 1.5) {
      encoding_rate_ratio_ *= 0.9;
    } else if (smoothed > 1.0) {
      encoding_rate_ratio_ = std::max(encoding_rate_ratio_ * 0.95, 0.5);
    } else if (smoothed < 0.3) {
      encoding_rate_ratio_ = std::min(encoding_rate_ratio_ * 1.1, 1.2);
    } else {
      encoding_rate_ratio_ = std::min(encoding_rate_ratio_ * 1.05, 1.0);
    }
    double adjusted_d = target_bitrate_bps * encoding_rate_ratio_;
    uint32_t adjusted = static_cast<uint32_t>(std::clamp(adjusted_d, 0.0, 4294967295.0));
    // The pushback floor limits only the cut and does not raise the rate above the controller's
    // target. With a floor of 30000, a target of 100000 cut to 25000 becomes 30000, while a target
    // of 20000 cut to 16000 becomes 20000.
    if (adjusted < min_pushback_target_bitrate_bps) adjusted = std::min(min_pushback_target_bitrate_bps, target_bitrate_bps);
    // The minimum is applied last, so it wins if the two limits conflict. These limits are applied
    // in this branch only; without a window the target is passed on as the controller gave it.
    target_bitrate_bps = std::max(std::min(adjusted, max_target_bitrate_bps), min_target_bitrate_bps);
  } else if (pacer_expected_queue_ms_ > kMaxExpectedQueueMs) {
    // Without a window the pacer queue is the only sign of congestion, and it acts as a plain
    // switch: full target or nothing.
    target_bitrate_bps = 0;
  }

  // While the target is 0, changes in loss or round trip time do not count as news. The probing
  // interval is passed on but never counts as a change.
  bool changed = target_bitrate_bps != last_reported_target_bitrate_ ||
                 (target_bitrate_bps != 0 &&
                  (fraction_loss != last_reported_fraction_loss_ || rtt_ms != last_reported_rtt_ms_));
  // Logs only moves to or from 0, including the first nonzero target, since the last reported
  // value starts at 0.
  if (changed && (last_reported_target_bitrate_ == 0 || target_bitrate_bps == 0)) {
    RTC_LOG_SEV(rtc::LS_INFO) << "Bitrate estimate state changed, BWE: " << target_bitrate_bps << " bps.";
  }
  last_reported_target_bitrate_ = target_bitrate_bps;
  last_reported_fraction_loss_ = fraction_loss;
  last_reported_rtt_ms_ = rtt_ms;
  if (report_changes_only_) {
    if (changed) observer_->OnNetworkChanged(target_bitrate_bps, fraction_loss, rtt_ms, probing_interval_ms);
    return;
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Unchanged values are repeated once at least 1000 ms have passed. No timer does this: the check
  // runs when some input arrives, and the pacer queue update every 50 ms provides one. The value
  // -1 means nothing was reported yet, so the first report needs a change.
  if (changed || (last_notification_time_ms_ != -1 && now_ms - last_notification_time_ms_ >= 1000)) {
    observer_->OnNetworkChanged(target_bitrate_bps, fraction_loss, rtt_ms, probing_interval_ms);
    last_notification_time_ms_ = now_ms;
  }
}

}  // namespace send_side_cc_internal

// Stop flag shared by the owner and the closure in the queue. Because both hold it through a
// shared_ptr, the closure can still read it after the owner has dropped its reference.
struct SendSideCongestionController::PeriodicTask {
  std::atomic<bool> running{true};
};

// Only records the configuration. The controller and its handler are made later by
// MaybeCreateControllers, which also replaces the process interval taken here from the fallback
// factory.
SendSideCongestionController::SendSideCongestionController(
    const Clock* clock, TaskRunner* task_queue, RtcEventLog* event_log, PacedSender* pacer, int start_bitrate_bps,
    int min_bitrate_bps, int max_bitrate_bps, NetworkControllerFactoryInterface* controller_factory,
    TransportFeedbackPacketLossTracker* packet_loss_tracker, bool report_changes_only, bool erase_acknowledged_history,
    std::function<bool(uint32_t)> is_own_media_ssrc)
    : clock_(clock),
      pacer_(pacer),
      transport_feedback_adapter_(clock, erase_acknowledged_history),
      controller_factory_with_feedback_(controller_factory),
      controller_factory_fallback_(std::make_unique<GoogCcNetworkControllerFactory>(event_log)),
      pacer_controller_(std::make_unique<PacerController>(pacer)),
      report_changes_only_(report_changes_only),
      process_interval_us_(controller_factory_fallback_->GetProcessInterval()),
      last_report_block_time_us_(clock->TimeInMilliseconds() * 1000),
      task_queue_(task_queue),
      packet_loss_tracker_(packet_loss_tracker),
      is_own_media_ssrc_(std::move(is_own_media_ssrc)) {
  initial_config_.constraints = ConvertConstraints(min_bitrate_bps, max_bitrate_bps, clock_->TimeInMilliseconds());
  initial_config_.stream_based_config = streams_config_;
  initial_config_.starting_bandwidth = start_bitrate_bps;
}

SendSideCongestionController::~SendSideCongestionController() {
  RTC_LOG_SEV(rtc::LS_INFO) << "Destroy SendSideCongestionController !!!";
  // A periodic task left on a queue that still runs must not touch this object.
  if (pacer_queue_update_task_) pacer_queue_update_task_->running = false;
  // Set directly and not through StopPeriodicTask, whose posted change could run behind a tick
  // that is already queued.
  if (controller_task_) controller_task_->running = false;
  controller_.reset();
  {
    // The lock pairs with AvailableBandwidth and GetCongestionWindowFillRatio, which read the
    // pointer from other threads.
    rtc::CritScope cs(&handler_lock_);
    control_handler_.reset();
  }
}

void SendSideCongestionController::RegisterNetworkObserver(NetworkChangedObserver* observer) {
  task_queue_->PostTask([this, observer]() {
    observer_ = observer;
    // The network may have come up before the observer was known, in which case this call is the
    // one that creates the controller.
    if (!controller_) MaybeCreateControllers();
  });
}

void SendSideCongestionController::SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) {
  TargetRateConstraints constraints = ConvertConstraints(min_bitrate_bps, max_bitrate_bps, clock_->TimeInMilliseconds());
  task_queue_->PostTask([this, constraints, min_bitrate_bps, start_bitrate_bps, max_bitrate_bps]() {
    if (controller_) {
      // A negative minimum as an unsigned value would pin the target near 4 Gbps: it means none.
      const uint32_t min_bps = min_bitrate_bps > 0 ? static_cast<uint32_t>(min_bitrate_bps) : 0;
      // The handler exists whenever the controller does, as it is created first. Its limits are
      // set before PostUpdates so that the recalculation triggered by the controller's answer
      // already respects them.
      control_handler_->min_target_bitrate_bps = min_bps;
      control_handler_->min_pushback_target_bitrate_bps = min_bps;
      // 0 or less means no maximum, as at creation; as given it would pin the target at the minimum.
      control_handler_->max_target_bitrate_bps =
          max_bitrate_bps > 0 ? static_cast<uint32_t>(max_bitrate_bps) : 4294967295u;
      PostUpdates(controller_->OnTargetRateConstraints(constraints, int64_t{start_bitrate_bps}));
    } else {
      initial_config_.constraints = constraints;
      // Before creation, a start rate of 0 or less keeps the one already stored, while the
      // constraints are always replaced.
      if (start_bitrate_bps > 0) initial_config_.starting_bandwidth = start_bitrate_bps;
    }
  });
}

// A state of 0 means up and any other value means down. The time is taken here, so the message
// carries the moment of the signal and not that of its turn on the queue.
void SendSideCongestionController::SignalNetworkState(int32_t state) {
  RTC_LOG_SEV(rtc::LS_INFO) << "SignalNetworkState " << (state == 0 ? "Up" : "Down");
  NetworkAvailability msg;
  msg.at_time = clock_->TimeInMilliseconds() * 1000;
  msg.network_available = state == 0;
  task_queue_->PostTask([this, msg]() {
    network_available_ = msg.network_available;
    if (controller_) {
      // The controller's answer is applied first, and the handler comes last: its recalculation is
      // what reports 0 when the network is down, or a rate again when it is back.
      PostUpdates(controller_->OnNetworkAvailability(msg));
      pacer_controller_->OnNetworkAvailability(msg);
      control_handler_->OnNetworkAvailability(msg);
    } else {
      MaybeCreateControllers();
    }
  });
}

void SendSideCongestionController::MaybeCreateControllers() {
  // Both conditions are needed, and they can become true in either order, so this is called from
  // RegisterNetworkObserver as well as from SignalNetworkState.
  if (!network_available_ || !observer_) return;
  {
    // Only the pointer's creation needs the lock, for the readers on other threads. The limits
    // below are used on the task queue alone.
    rtc::CritScope cs(&handler_lock_);
    if (!control_handler_)
      control_handler_ = std::make_unique<send_side_cc_internal::ControlHandler>(observer_, pacer_controller_.get(), clock_,
                                                                              report_changes_only_);
  }
  // The constraints may have been set long before, so they are stamped with the time at which the
  // controller really starts.
  initial_config_.constraints.at_time = clock_->TimeInMilliseconds() * 1000;
  initial_config_.stream_based_config = streams_config_;
  const auto& c = initial_config_.constraints;
  // A missing minimum becomes 0, and a missing or infinite maximum becomes the largest 32-bit
  // value, so neither restricts the target.
  uint32_t min_rate = c.min_data_rate ? Low32(std::clamp<int64_t>(*c.min_data_rate, 0, UINT32_MAX)) : 0;
  uint32_t max_rate = c.max_data_rate && IsFinite(*c.max_data_rate)
                          ? Low32(std::clamp<int64_t>(*c.max_data_rate, 0, UINT32_MAX))
                          : 4294967295u;
  control_handler_->min_target_bitrate_bps = min_rate;
  control_handler_->min_pushback_target_bitrate_bps = min_rate;
  control_handler_->max_target_bitrate_bps = max_rate;
  if (!controller_) {
    NetworkControllerFactoryInterface* factory;
    if (controller_factory_with_feedback_) {
      RTC_LOG_SEV(rtc::LS_INFO) << "Creating feedback based only controller";
      factory = controller_factory_with_feedback_;
    } else {
      RTC_LOG_SEV(rtc::LS_INFO) << "Creating fallback controller";
      factory = controller_factory_fallback_.get();
    }
    controller_ = factory->Create(initial_config_);
    process_interval_us_ = factory->GetProcessInterval();
    // A call of SetNewLossControl made before this point found no controller, so the remembered
    // value is applied here.
    controller_->SetNewLossControl(new_loss_control_);
    // Gives the controller its first tick at once instead of after one interval. It reads the
    // handler, which must therefore exist by now.
    UpdateControllerWithTimeInterval();
    StartProcessPeriodicTasks();
  }
}

// Sends the whole configuration although a setter changed only part of it. Without a controller
// the changes collect in streams_config_, and MaybeCreateControllers copies them into the initial
// configuration.
void SendSideCongestionController::UpdateStreamsConfig() {
  streams_config_.at_time = clock_->TimeInMilliseconds() * 1000;
  if (controller_) PostUpdates(controller_->OnStreamsConfig(streams_config_));
}

void SendSideCongestionController::UpdateControllerWithTimeInterval() {
  if (!controller_) return;
  ProcessInterval msg;
  msg.at_time = clock_->TimeInMilliseconds() * 1000;
  // Tells the controller the rate last reported to the observer, after pushback, rounded down to
  // whole thousands: 1234567 becomes 1234000.
  msg.last_target_rate = (control_handler_->last_reported_target_bitrate() / 1000) * 1000;
  PostUpdates(controller_->OnProcessInterval(msg));
}

// Runs work on the task queue until the returned flag is cleared. The first run comes after one
// period, and each next one is posted when work has returned, so the time work takes adds to the
// period.
std::shared_ptr<SendSideCongestionController::PeriodicTask> SendSideCongestionController::StartPeriodicTask(
    int64_t period_ms, void (SendSideCongestionController::*work)()) {
  auto task = std::make_shared<PeriodicTask>();
  auto run = std::make_shared<std::function<void()>>();
  // A strong reference inside the closure would point to itself and never be freed. With the weak
  // one, the posted copies are the only owners once this method returns, and a run that finds the
  // flag cleared posts no further copy.
  std::weak_ptr<std::function<void()>> weak_run = run;
  *run = [this, task, period_ms, work, weak_run]() {
    if (!task->running) return;
    (this->*work)();
    if (auto self = weak_run.lock()) task_queue_->PostDelayedTask([self]() { (*self)(); }, period_ms);
  };
  // The closure keeps itself alive through the posted copies.
  task_queue_->PostDelayedTask([run]() { (*run)(); }, period_ms);
  return task;
}

// Does not remove the tick already queued; that tick finds the flag cleared and ends the chain.
// From another thread the change is posted, so one more run may come before it. A null task is
// ignored.
void SendSideCongestionController::StopPeriodicTask(const std::shared_ptr<PeriodicTask>& task) {
  if (!task) return;
  if (task_queue_->IsCurrent()) {
    task->running = false;
  } else {
    task_queue_->PostTask([task]() { task->running = false; });
  }
}

void SendSideCongestionController::StartProcessPeriodicTasks() {
  if (!periodic_tasks_enabled_) return;
  if (!pacer_queue_update_task_)
    pacer_queue_update_task_ = StartPeriodicTask(kPacerQueueUpdateIntervalMs, &SendSideCongestionController::UpdatePacerQueue);
  // The pacer queue task is started once and kept, but the controller's task is replaced so that
  // it takes up the current process interval.
  if (controller_task_) {
    StopPeriodicTask(controller_task_);
    controller_task_.reset();
  }
  // An infinite, zero or negative interval means no periodic ticks. An interval of 25000 us gives
  // a tick every 25 ms.
  if (IsFinite(process_interval_us_) && process_interval_us_ > 0) {
    controller_task_ =
        StartPeriodicTask(UsToMs(process_interval_us_), &SendSideCongestionController::UpdateControllerWithTimeInterval);
  }
}

void SendSideCongestionController::UpdatePacerQueue() {
  if (control_handler_) control_handler_->OnPacerQueueUpdate(pacer_->ExpectedQueueTimeMs() * 1000);
}

void SendSideCongestionController::PostUpdates(NetworkControlUpdate update) {
  if (control_handler_) control_handler_->PostUpdates(std::move(update));
}

void SendSideCongestionController::OnSentPacket(const SentPacket& sent_packet) {
  // An id of -1 marks a packet without a transport sequence number, for which the adapter has no
  // record to update.
  if (sent_packet.packet_id == -1) return;
  // The adapter counts in 16 bits, so an id of 65536 refers to sequence number 0.
  const uint16_t id = static_cast<uint16_t>(sent_packet.packet_id);
  transport_feedback_adapter_.OnSentPacket(id, sent_packet.send_time_ms);
  MaybeUpdateOutstandingData();
  // Read back after the send was recorded, so that the entry holds the send time. For an unknown
  // packet the controller hears nothing, though the data in flight was already posted.
  std::optional<PacketFeedback> packet = transport_feedback_adapter_.GetPacket(id);
  if (!packet) return;
  SentPacketInfo msg;
  msg.send_time = packet->send_time_ms * 1000;
  msg.size = packet->payload_size;
  msg.sequence_number = packet->long_sequence_number;
  msg.data_in_flight = static_cast<int64_t>(transport_feedback_adapter_.GetOutstandingBytes());
  task_queue_->PostTask([this, msg]() {
    if (controller_) PostUpdates(controller_->OnSentPacket(msg));
  });
}

// Gives the controller's own bandwidth estimate, not the rate after pushback. On false, *bandwidth
// is left untouched. The handler lock is held throughout so that the handler cannot be destroyed
// during the read.
bool SendSideCongestionController::AvailableBandwidth(uint32_t* bandwidth) const {
  rtc::CritScope cs(&handler_lock_);
  if (!control_handler_) return false;
  std::optional<TargetTransferRate> rate = control_handler_->last_transfer_rate();
  if (!rate) return false;
  *bandwidth = Low32(rate->network_estimate.bandwidth);
  return true;
}

double SendSideCongestionController::GetCongestionWindowFillRatio() const {
  rtc::CritScope cs(&handler_lock_);
  if (!control_handler_) return 0.0;
  // 0.0 stands both for an empty window and for no window known yet.
  return control_handler_->smoothed_fill_ratio().value_or(0.0);
}

void SendSideCongestionController::SetCwndMs(int32_t window_ms) {
  // Like the setters below, changes streams_config_ on the task queue only, so no lock is needed
  // and calls take effect in the order they were posted.
  task_queue_->PostTask([this, window_ms]() {
    streams_config_.cwnd_ms = window_ms;
    UpdateStreamsConfig();
  });
}

void SendSideCongestionController::SetPacingFactor(float factor) {
  task_queue_->PostTask([this, factor]() {
    streams_config_.pacing_factor = static_cast<double>(factor);
    UpdateStreamsConfig();
  });
}

void SendSideCongestionController::SetAllocatedSendBitrateLimits(int64_t min_send_bitrate_bps,
                                                                 int64_t max_padding_bitrate_bps,
                                                                 int64_t max_total_bitrate_bps) {
  // All three limits travel in one task, so the controller gets them as one configuration and
  // never sees a mix of old and new.
  task_queue_->PostTask([this, min_send_bitrate_bps, max_padding_bitrate_bps, max_total_bitrate_bps]() {
    streams_config_.min_pacing_rate = min_send_bitrate_bps;
    streams_config_.max_padding_rate = max_padding_bitrate_bps;
    streams_config_.max_total_allocated_bitrate = max_total_bitrate_bps;
    UpdateStreamsConfig();
  });
}

void SendSideCongestionController::SetUseGoogCongestionWindow(bool enable) {
  task_queue_->PostTask([this, enable]() {
    streams_config_.use_goog_congestion_window = enable;
    UpdateStreamsConfig();
  });
}

void SendSideCongestionController::SetNewLossControl(bool enable) {
  // Stored at once as well as posted: the stored value serves a controller created later, the
  // posted call one that already exists.
  new_loss_control_ = enable;
  task_queue_->PostTask([this, enable]() {
    if (controller_) controller_->SetNewLossControl(enable);
  });
}

void SendSideCongestionController::OnReceivedEstimatedBitrate(uint32_t bitrate) {
  RTC_LOG_SEV(rtc::LS_VERBOSE) << "bitarte: " << bitrate;
  RemoteBitrateReport msg;
  msg.receive_time = clock_->TimeInMilliseconds() * 1000;
  msg.bandwidth = bitrate;
  task_queue_->PostTask([this, msg]() {
    if (controller_) PostUpdates(controller_->OnRemoteBitrateReport(msg));
  });
}

void SendSideCongestionController::OnRttUpdate(int64_t avg_rtt_ms, int64_t /*max_rtt_ms*/) {
  RoundTripTimeUpdate msg;
  msg.receive_time = clock_->TimeInMilliseconds() * 1000;
  msg.round_trip_time = avg_rtt_ms * 1000;
  // Marks an average over time. The round trip time from a receiver report is sent with false, so
  // the controller can tell the two apart.
  msg.smoothed = true;
  task_queue_->PostTask([this, msg]() {
    if (controller_) PostUpdates(controller_->OnRoundTripTimeUpdate(msg));
  });
}

void SendSideCongestionController::AddPacket(uint16_t sequence_number, size_t length, int32_t /*flag*/) {
  RTC_LOG_SEV(rtc::LS_VERBOSE) << "AddPacket: tx_seq_no =" << sequence_number;
  // No probe cluster to record: the pacer's prober is never switched on in these calls (the only
  // switch the program reaches turns it off), so every packet leaves it outside a cluster and the
  // probe requests of the network controller are dropped there.
  transport_feedback_adapter_.AddPacket(0, sequence_number, length, PacedPacketInfo());
  // Both the tracker and the switch are needed, and the same condition guards the feedback path
  // and the choice of loss source in OnReceivedRtcpReceiverReport.
  if (packet_loss_tracker_ && use_packet_loss_tracker_)
    packet_loss_tracker_->OnPacketAdded(sequence_number, clock_->TimeInMilliseconds());
}

// Checks the feedback, lets the adapter match it to sent packets, then posts up to three things in
// this order: data in flight, loss rate, packet results. Feedback for a foreign stream or refused
// by the adapter changes nothing further here.
void SendSideCongestionController::OnTransportFeedback(const rtcp::TransportFeedback& feedback) {
  RTC_LOG_SEV(rtc::LS_VERBOSE) << "OnTransportFeedback: " << feedback.GetPacketStatusCount() << "("
                               << feedback.GetBaseSequence() << " - "
                               << static_cast<int>(feedback.GetBaseSequence()) + feedback.GetPacketStatusCount() - 1
                               << ")";
  const int64_t feedback_time_ms = clock_->TimeInMilliseconds();
  if (is_own_media_ssrc_ && !is_own_media_ssrc_(feedback.media_ssrc())) {
    // Feedback about a stream that is not one of ours (another member's, forwarded): its numbers
    // are not ours either. The check is against every stream of the call, not the module the
    // feedback came in on: the partner names the stream it heard last and sends the feedback
    // through whichever of its modules sends first.
    uint64_t unlogged = 0;
    if (foreign_feedback_log_.note(feedback_time_ms, unlogged))
      RTC_LOG_SEV(rtc::LS_WARNING) << "Transport feedback about media SSRC " << feedback.media_ssrc()
                                   << ", not a stream of this call, ignored."
                                   << rora::RefusalLog::unloggedSuffix(unlogged);
    return;
  }
  // Must be read before the adapter handles the feedback, since acknowledged packets then leave
  // the count. The controller gets both this value and the one afterwards.
  const int64_t prior_in_flight = static_cast<int64_t>(transport_feedback_adapter_.GetOutstandingBytes());
  transport_feedback_adapter_.OnTransportFeedback(feedback);
  if (transport_feedback_adapter_.LastFeedbackWasRefused()) return;  // the adapter logged it
  MaybeUpdateOutstandingData();
  std::vector<PacketFeedback> feedback_vector = transport_feedback_adapter_.GetTransportFeedbackVector();
  std::sort(feedback_vector.begin(), feedback_vector.end(), PacketFeedbackComparator());
  // Comes before the check for stale feedback, so the loss tracker also sees packets reported by
  // an overtaken one.
  if (!feedback_vector.empty() && packet_loss_tracker_ && use_packet_loss_tracker_) {
    packet_loss_tracker_->OnPacketFeedbackVector(feedback_vector);
    const float loss = packet_loss_tracker_->GetPacketLossRate().value_or(0.0f);
    task_queue_->PostTask([this, loss, feedback_time_ms]() {
      if (controller_) PostUpdates(controller_->OnPacketLossRate(loss, feedback_time_ms));
    });
  }
  if (transport_feedback_adapter_.LastFeedbackWasStale()) {
    // A feedback overtaken by a newer one (after a change of path, say) is not a late feedback:
    // the newer one was used already. Counted as delayed, five of them would halve the estimate.
    uint64_t unlogged = 0;
    if (stale_feedback_log_.note(feedback_time_ms, unlogged))
      RTC_LOG_SEV(rtc::LS_INFO) << "Transport feedback older than the last one ignored."
                                << rora::RefusalLog::unloggedSuffix(unlogged);
    return;
  }
  TransportPacketsFeedback msg;
  msg.feedback_time = feedback_time_ms * 1000;
  msg.data_in_flight = static_cast<int64_t>(transport_feedback_adapter_.GetOutstandingBytes());
  msg.prior_in_flight = prior_in_flight;
  msg.packet_feedbacks = PacketResultsFromPacketFeedbackVector(feedback_vector);
  // The message holds a vector of packet results, so it is moved into the task instead of copied.
  task_queue_->PostTask([this, msg = std::move(msg)]() {
    if (controller_) PostUpdates(controller_->OnTransportPacketsFeedback(msg));
  });
}

// The count is read on the calling thread and applied on the queue. The pacer gets it even before
// a handler exists.
void SendSideCongestionController::MaybeUpdateOutstandingData() {
  const int64_t in_flight_data = static_cast<int64_t>(transport_feedback_adapter_.GetOutstandingBytes());
  task_queue_->PostTask([this, in_flight_data]() {
    pacer_controller_->OnOutstandingData(in_flight_data);
    if (control_handler_) control_handler_->OnOutstandingData(in_flight_data);
  });
}

void SendSideCongestionController::OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt_ms,
                                                                  int64_t now_ms) {
  // With the tracker on, loss reaches the controller from transport feedback, so the report blocks
  // are left out and the same loss is not counted from two sources. The round trip time is passed
  // on either way.
  if (!(packet_loss_tracker_ && use_packet_loss_tracker_)) {
    ReportBlockList blocks = report_blocks;
    task_queue_->PostTask([this, blocks, now_ms]() { OnReceivedRtcpReceiverReportBlocks(blocks, now_ms); });
  }
  RoundTripTimeUpdate msg;
  msg.receive_time = now_ms * 1000;
  msg.round_trip_time = rtt_ms * 1000;
  msg.smoothed = false;
  task_queue_->PostTask([this, msg]() {
    if (controller_) PostUpdates(controller_->OnRoundTripTimeUpdate(msg));
  });
}

// Adds up, over all streams in the report, how many packets were expected and lost since each
// stream's previous block, and hands the controller one combined loss report.
void SendSideCongestionController::OnReceivedRtcpReceiverReportBlocks(const ReportBlockList& report_blocks,
                                                                       int64_t now_ms) {
  if (report_blocks.empty()) return;
  int64_t total_packets_lost_delta = 0;
  int64_t total_packets_delta = 0;
  for (const RTCPReportBlock& report_block : report_blocks) {
    auto it = last_report_blocks_.find(report_block.sourceSSRC);
    // The first block of a stream has nothing to compare with and serves only as the starting
    // point for the next.
    if (it != last_report_blocks_.end()) {
      // Unsigned subtraction survives a wrap of the counter: from 4294967290 to 5 gives 11.
      total_packets_delta += static_cast<uint32_t>(report_block.extendedHighSeqNum - it->second.extendedHighSeqNum);
      // Signed, because the cumulative loss can go down when duplicates arrive: from 10 to 8 gives
      // -2.
      total_packets_lost_delta += static_cast<int64_t>(report_block.cumulativeLost) - it->second.cumulativeLost;
    }
    last_report_blocks_[report_block.sourceSSRC] = report_block;
  }
  // No progress since the last report. The start time is left alone, so the next report covers the
  // longer span.
  if (total_packets_delta == 0) return;
  // With 100 packets expected and 5 lost, 95 were received. Below 1 no report is made.
  int64_t packets_received_delta = total_packets_delta - total_packets_lost_delta;
  if (packets_received_delta < 1) return;
  int64_t now_us = now_ms * 1000;
  if (controller_) {
    TransportLossReport msg;
    msg.packets_lost_delta = total_packets_lost_delta;
    msg.packets_received_delta = packets_received_delta;
    msg.receive_time = now_us;
    msg.start_time = last_report_block_time_us_;
    msg.end_time = now_us;
    PostUpdates(controller_->OnTransportLossReport(msg));
  }
  // Moves on even without a controller, so that the first report a new controller gets does not
  // reach back over time it was not there for.
  last_report_block_time_us_ = now_us;
}

}  // namespace cc
}  // namespace webrtc
