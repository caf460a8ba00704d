/*
 * Builds the parts of a call's congestion control, joins them through raw pointers and takes them
 * apart in an order that keeps those pointers valid. Sent packets, limits and tuning values are
 * forwarded to the send side, and remote rate settings to the receive side. Results come back
 * through OnNetworkChanged, which stores the target bitrate, smooths it, tells the owner and then
 * the receive side. The target, the smoothed value, the configured minimum and the loss tracking
 * flag are atomics, so the getters can read them without a lock.
 */
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_router.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int kStartBitrateBps = 400000;
constexpr int kMinBitrateBps = 10000;
constexpr int kMaxBitrateBps = 2000000;
constexpr size_t kLossTrackerMinAckedPackets = 25;
constexpr int64_t kSmoothingIntervalMs = 50;

// An empty function means no filter, so feedback about all streams is taken. Otherwise the
// returned check holds a raw router pointer, so the router must outlive the send-side controller
// that receives it.
std::function<bool(uint32_t)> OwnStreamsCheck(const CongestionController::Environment& environment,
                                              PacketRouterInterface* router) {
  if (!environment.own_streams_feedback_only) return nullptr;
  return [router](uint32_t ssrc) { return router->SendsMediaSsrc(ssrc); };
}
}  // namespace

// The default Environment gives the real-time clock, an own task queue, an own pacer thread and no
// stream filter. The null router makes the main constructor create one.
CongestionController::CongestionController(ProcessThread* process_thread, CallStats* call_stats,
                                           BitrateObserver* observer, int32_t mode)
    : CongestionController(process_thread, call_stats, observer, nullptr, mode, Environment()) {}

// Only the router changes owner here. The process thread, call stats, observer, clock and any task
// runner in the environment stay with the caller and must outlive their use by this object. The
// parts are built in dependency order, each after those whose pointers it takes.
CongestionController::CongestionController(ProcessThread* process_thread, CallStats* call_stats,
                                           BitrateObserver* observer,
                                           std::unique_ptr<PacketRouterInterface> packet_router, int32_t mode,
                                           const Environment& environment)
    : mode_(mode),
      environment_(environment),
      observer_(observer),
      process_thread_(process_thread),
      clock_(environment.clock ? environment.clock : Clock::GetRealTimeClock()),
      loss_tracker_(std::make_unique<TransportFeedbackPacketLossTracker>(environment.loss_tracker_window_ms,
                                                                                kLossTrackerMinAckedPackets)) {
  // The thread is only created here. It starts at the end of the constructor, once the pacer
  // exists and is registered.
  if (environment.pacer_thread) pacer_thread_ = ProcessThread::Create("PacerThread");
  RTC_LOG_SEV(rtc::LS_INFO) << "Create CongestionController:";
  RTC_LOG_SEV(rtc::LS_INFO) << "--- Mode: " << mode_;
  if (packet_router) {
    packet_router_ = std::move(packet_router);
    RTC_LOG_SEV(rtc::LS_INFO) << "PacketRouter injected !";
  } else {
    packet_router_ = std::make_unique<PacketRouter>(clock_);
    RTC_LOG_SEV(rtc::LS_INFO) << "PacketRouter created !";
  }
  pacer_ = std::make_unique<PacedSender>(clock_, packet_router_.get(), nullptr, environment.drain_large_queues);
  TaskRunner* runner = environment.task_runner;
  // With a runner from the environment no queue is created, and both task_queue_ and
  // own_task_runner_ stay null. Otherwise the runner wraps the queue by raw pointer.
  if (!runner) {
    task_queue_ = std::make_unique<rtc::TaskQueue>("RtpSendTaskQueue", rtc::TaskQueue::Priority::NORMAL);
    own_task_runner_ = std::make_unique<TaskQueueRunner>(task_queue_.get());
    runner = own_task_runner_.get();
  }
  RTC_LOG_SEV(rtc::LS_INFO) << "TaskQueue created !";
  controller_factory_ = std::make_unique<GoogCcNetworkControllerFactory>(nullptr, environment.loss_based_control);
  // Starts at 400 kbps within 10 kbps to 2 Mbps until SetBweBitrates changes the limits. The
  // controller receives raw pointers to the pacer, factory, loss tracker and runner, which is why
  // those are built first.
  send_side_cc_ = std::make_unique<SendSideCongestionController>(clock_, runner, nullptr, pacer_.get(), kStartBitrateBps,
                                                                 kMinBitrateBps, kMaxBitrateBps,
                                                                 controller_factory_.get(), loss_tracker_.get(),
                                                                 environment.report_changes_only,
                                                                 environment.erase_acknowledged_history,
                                                                 OwnStreamsCheck(environment, packet_router_.get()));
  receive_side_cc_ = std::make_unique<ReceiveSideCongestionController>(clock_, packet_router_.get());
  RTC_LOG_SEV(rtc::LS_INFO) << "ReceiveSideCongestionController created !";
  // Must follow the creation of the send side, since the proxy keeps that pointer for good and
  // calls it without a null check.
  bandwidth_observer_proxy_ = std::make_unique<RtcpBandwidthObserverProxy>(observer_, send_side_cc_.get());
  // Call stats are optional here; they can also be attached later with RegisterCallStats.
  if (call_stats) {
    call_stats->RegisterStatsObserver(send_side_cc_.get());
    call_stats->RegisterStatsObserver(receive_side_cc_.get());
    call_stats_list_.push_back(call_stats);
  }
  // OnNetworkChanged can arrive from here on. It uses the receive side without a null check, so
  // that controller has to exist before this registration.
  send_side_cc_->RegisterNetworkObserver(this);
  send_side_cc_->SetUseGoogCongestionWindow(false);
  RTC_LOG_SEV(rtc::LS_INFO) << "SendSideCongestionController created !";
  if (process_thread_) {
    process_thread_->RegisterModule(receive_side_cc_->GetRemoteBitrateEstimator(true));
    // The second estimator is driven by the process thread only in hybrid mode. The destructor
    // tests the same condition, so the two must change together.
    if (mode_ == kModeHybrid) process_thread_->RegisterModule(receive_side_cc_->GetRemoteBitrateEstimator(false));
    process_thread_->RegisterModule(send_side_cc_.get());
  }
  // Without an own pacer thread nothing here runs the pacer, and whoever set up the environment
  // has to drive it.
  if (pacer_thread_) {
    pacer_thread_->RegisterModule(pacer_.get());
    pacer_thread_->Start();
  }
  RTC_LOG_SEV(rtc::LS_INFO) << "Module registered !";
}

CongestionController::~CongestionController() {
  RTC_LOG_SEV(rtc::LS_INFO) << "Destroy Congestion Controller !";
  // The pacer thread stops first, so it no longer runs the pacer while the objects the pacer works
  // with are being released.
  if (pacer_thread_) {
    pacer_thread_->DeRegisterModule(pacer_.get());
    pacer_thread_->Stop();
  }
  // Modules leave the process thread while they are still alive, because the thread holds plain
  // pointers to them.
  if (process_thread_) {
    process_thread_->DeRegisterModule(receive_side_cc_->GetRemoteBitrateEstimator(true));
    if (mode_ == kModeHybrid) process_thread_->DeRegisterModule(receive_side_cc_->GetRemoteBitrateEstimator(false));
    process_thread_->DeRegisterModule(send_side_cc_.get());
  }
  // The queue stops (its thread joined) before the runner that its closures post through goes:
  // a periodic task running at this moment reposts itself through the runner.
  task_queue_.reset();
  own_task_runner_.reset();
  // The send side goes before the pacer, loss tracker, router and factory, to all of which it was
  // given raw pointers.
  send_side_cc_.reset();
  receive_side_cc_.reset();
  // The pacer was built with a raw pointer to the router, so it is released before the router.
  pacer_.reset();
  loss_tracker_.reset();
  call_stats_list_.clear();
  pacer_thread_.reset();
  bandwidth_observer_proxy_.reset();
  packet_router_.reset();
  controller_factory_.reset();
}

void CongestionController::RegisterCallStats(CallStats* call_stats) {
  RegisterCallStatsObservers(call_stats, &call_stats_list_, {send_side_cc_.get(), receive_side_cc_.get()});
}

void CongestionController::DeregisterCallStats(CallStats* call_stats) {
  DeregisterCallStatsObservers(call_stats, &call_stats_list_, {send_side_cc_.get(), receive_side_cc_.get()});
}

void CongestionController::SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) {
  RTC_LOG_SEV(rtc::LS_INFO) << "SetBweBitrates: (" << min_bitrate_bps << ", " << start_bitrate_bps << ", "
                            << max_bitrate_bps << ")";
  send_side_cc_->SetBweBitrates(min_bitrate_bps, start_bitrate_bps, max_bitrate_bps);
  // Remembered because SetAllocatedSendBitrateLimits passes this minimum on.
  min_bitrate_bps_ = min_bitrate_bps;
}

void CongestionController::SetMinMaxBitrates(int min_bitrate_bps, int max_bitrate_bps) {
  // This call has no start bitrate to give, so 0 is passed in its place.
  send_side_cc_->SetBweBitrates(min_bitrate_bps, 0, max_bitrate_bps);
  min_bitrate_bps_ = min_bitrate_bps;
}

void CongestionController::SignalNetworkState(int32_t state) {
  RTC_LOG_SEV(rtc::LS_INFO) << "SignalNetworkState(" << state << ")";
  send_side_cc_->SignalNetworkState(state);
}

RemoteBitrateEstimator* CongestionController::GetRemoteBitrateEstimator(bool send_side_bwe) {
  return receive_side_cc_->GetRemoteBitrateEstimator(send_side_bwe);
}

TransportFeedbackObserver* CongestionController::GetTransportFeedbackObserver() {
  return send_side_cc_ ? send_side_cc_->GetTransportFeedbackObserver() : nullptr;
}

void CongestionController::OnSentPacketId(int32_t packet_id) {
  // The send time is the moment of this call, so it should be made right when the packet leaves; a
  // delay would count as network delay.
  SentPacket packet(packet_id, clock_->TimeInMilliseconds());
  OnSentPacket(packet);
}

void CongestionController::OnSentPacket(const SentPacket& sent_packet) { send_side_cc_->OnSentPacket(sent_packet); }

// All settings go to the estimator obtained with false, the one that the process thread runs only
// in hybrid mode.
void CongestionController::SetRemoteRateControlParams(int32_t hold_to_inc_ms, int32_t hold_to_inc_threshold,
                                                      float limit_rate, int32_t limit_threshold, int32_t min_reset_ms) {
  RemoteBitrateEstimator* estimator = receive_side_cc_->GetRemoteBitrateEstimator(false);
  estimator->SetHoldToIncrease(hold_to_inc_ms, hold_to_inc_threshold);
  estimator->SetLimitRate(limit_rate, limit_threshold);
  estimator->SetMinResetMs(min_reset_ms);
}

void CongestionController::SetRemoteFrameRate(int32_t fps) {
  receive_side_cc_->GetRemoteBitrateEstimator(false)->SetRemoteFrameRate(fps);
}

// With last_target true this returns the last target reported through OnNetworkChanged, 0 before
// the first report. Otherwise it asks the send side for its current estimate and returns 0 if
// there is none.
uint32_t CongestionController::GetEstimatedBitrate(bool last_target) {
  if (last_target) return last_target_bitrate_bps_.load();
  uint32_t bitrate = 0;
  if (!send_side_cc_->AvailableBandwidth(&bitrate)) return 0;
  return bitrate;
}

double CongestionController::GetCongestionWindowFillRatio() const { return send_side_cc_->GetCongestionWindowFillRatio(); }

void CongestionController::SetCwndMs(int32_t window_ms) { send_side_cc_->SetCwndMs(window_ms); }

void CongestionController::SetPacingFactor(float factor) { send_side_cc_->SetPacingFactor(factor); }

void CongestionController::SetAllocatedSendBitrateLimits(int64_t min_send_bitrate_bps, int64_t max_padding_bitrate_bps,
                                                         int64_t max_total_bitrate_bps) {
  RTC_LOG_SEV(rtc::LS_INFO) << "SetAllocatedSendBitrateLimits: " << min_send_bitrate_bps << ", "
                            << max_padding_bitrate_bps;
  // The minimum passed on is the stored one, 100000 until SetBweBitrates or SetMinMaxBitrates sets
  // it. The min_send_bitrate_bps argument only reaches the log.
  send_side_cc_->SetAllocatedSendBitrateLimits(static_cast<int64_t>(min_bitrate_bps_.load()), max_padding_bitrate_bps,
                                               max_total_bitrate_bps);
}

void CongestionController::EnablePacketLossTracker(bool enable) {
  // Kept here as well so that GetPacketLossRate can tell tracking switched off from no loss.
  loss_tracking_enabled_ = enable;
  send_side_cc_->SetUsePacketLossTracker(enable);
}

// Returns -1 while tracking is off and 0 while the tracker has no rate yet. Otherwise the fraction
// becomes a whole percentage, cut and not rounded: 0.256 gives 25.
int32_t CongestionController::GetPacketLossRate() const {
  if (!loss_tracking_enabled_) return -1;
  std::optional<float> rate = loss_tracker_->GetPacketLossRate();
  if (!rate) return 0;
  return static_cast<int32_t>(*rate * 100.0);
}

void CongestionController::SetNewLossControl(bool enable) { send_side_cc_->SetNewLossControl(enable); }

void CongestionController::OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms,
                                            int64_t /*probing_interval_ms*/) {
  last_target_bitrate_bps_ = target_bitrate_bps;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (last_smoothing_time_ms_ == -1) {
    // The first report seeds the average with the send side's current estimate, so smoothing does
    // not have to climb from 0 unless no estimate exists.
    smoothed_bitrate_bps_ = GetEstimatedBitrate(false);
    last_smoothing_time_ms_ = now_ms;
  } else {
    int64_t elapsed = now_ms - last_smoothing_time_ms_;
    // A report that comes too early leaves the timestamp alone, so short gaps add up. With reports
    // every 30 ms, the first changes nothing and the second sees 60 ms and makes one step.
    if (elapsed >= kSmoothingIntervalMs) {
      // One step per full 50 ms makes the result depend on elapsed time and not on the number of
      // reports. A gap of 120 ms gives 2 steps, and the remaining 20 ms are dropped.
      int64_t steps = elapsed / kSmoothingIntervalMs;
      uint32_t smoothed = smoothed_bitrate_bps_.load();
      // Long gaps converge fully long before this many steps.
      steps = std::min<int64_t>(steps, 1000);
      // Each step moves a tenth of the way to the target: from 1000000 towards 2000000, two steps
      // give about 1100000 and then 1190000.
      for (int64_t i = 0; i < steps; ++i)
        smoothed = static_cast<uint32_t>(static_cast<float>(smoothed) * 0.9f + static_cast<float>(target_bitrate_bps) * 0.1f);
      smoothed_bitrate_bps_ = smoothed;
      last_smoothing_time_ms_ = now_ms;
    }
  }
  // The owner gets the raw target; the smoothed value is available only through
  // GetSmoothedBitrate.
  if (observer_) observer_->OnNetworkChanged(target_bitrate_bps, fraction_loss, rtt_ms);
  // Clamped before the cast, as a value above INT32_MAX would turn negative as an int.
  receive_side_cc_->OnBitrateChanged(static_cast<int>(std::min<uint32_t>(target_bitrate_bps, INT32_MAX)));
}

}  // namespace cc
}  // namespace webrtc
