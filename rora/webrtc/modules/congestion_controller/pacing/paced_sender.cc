/*
 * Queues packets and releases them at the pacing rate from Process, which a process thread calls
 * after the delay given by TimeUntilNextProcess. Each round refills a media and a padding budget
 * from the elapsed time, sends queued packets while the media budget or a probe allows it, and
 * fills up with padding once the queue is empty. critsect_ guards the shared state but is released
 * around each call to the packet sender, so state can change during a send. What was sent then
 * feeds the budgets, the prober and the detector of application-limited regions.
 */
#include "rora/webrtc/modules/congestion_controller/pacing/paced_sender.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtc/logging.h"
#include "rora/common/stage_trace.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kMinPacketLimitMs = 5;
constexpr int64_t kPausedProcessIntervalMs = 500;
constexpr int64_t kMaxElapsedTimeMs = 2000;
constexpr int64_t kMaxIntervalTimeMs = 30;
constexpr int64_t kKeepAliveIntervalUs = 500000;
}  // namespace

PacedSender::PacedSender(const Clock* clock, PacketSender* packet_sender, RtcEventLog* event_log,
                         bool drain_large_queues)
    : clock_(clock),
      packet_sender_(packet_sender),
      alr_detector_(std::make_unique<AlrDetector>(event_log)),
      drain_large_queues_(drain_large_queues),
      media_budget_(std::make_unique<IntervalBudget>(0)),
      padding_budget_(std::make_unique<IntervalBudget>(0)),
      prober_(std::make_unique<BitrateProber>(event_log)),
      time_last_process_us_(clock->TimeInMicroseconds()),
      last_send_time_us_(clock->TimeInMicroseconds()),
      packets_(std::make_unique<PacketQueue>(clock)) {
  if (!drain_large_queues_)
    RTC_LOG_SEV(rtc::LS_WARNING) << "Pacer queues will not be drained,pushback experiment must be enabled.";
  UpdateBudgetWithElapsedTime(kMinPacketLimitMs);
}

PacedSender::~PacedSender() = default;

void PacedSender::CreateProbeCluster(int bitrate_bps) {
  rtc::CritScope cs(&critsect_);
  prober_->CreateProbeCluster(bitrate_bps, clock_->TimeInMilliseconds());
}

void PacedSender::Pause() {
  {
    rtc::CritScope cs(&critsect_);
    if (!paused_) RTC_LOG_SEV(rtc::LS_INFO) << "PacedSender paused.";
    paused_ = true;
    packets_->SetPauseState(true, clock_->TimeInMilliseconds());
  }
  // critsect_ is already released here, so the two locks are not held together. The wake-up lets
  // the thread pick up the changed interval.
  rtc::CritScope cs(&process_thread_lock_);
  if (process_thread_) process_thread_->WakeUp(this);
}

void PacedSender::Resume() {
  {
    rtc::CritScope cs(&critsect_);
    if (paused_) RTC_LOG_SEV(rtc::LS_INFO) << "PacedSender resumed.";
    paused_ = false;
    packets_->SetPauseState(false, clock_->TimeInMilliseconds());
  }
  rtc::CritScope cs(&process_thread_lock_);
  if (process_thread_) process_thread_->WakeUp(this);
}

bool PacedSender::paused() const {
  rtc::CritScope cs(&critsect_);
  return paused_;
}

// Replaces the count that Process and SendPadding raise as they send, so this call is what brings
// it down again.
void PacedSender::UpdateOutstandingData(int64_t outstanding_bytes) {
  rtc::CritScope cs(&critsect_);
  outstanding_bytes_ = outstanding_bytes;
}

// Takes no lock; Process calls it with critsect_ held. A window of -1 means no limit.
bool PacedSender::Congested() const {
  if (congestion_window_bytes_ == -1) return false;
  return outstanding_bytes_ >= congestion_window_bytes_;
}

BitrateProber::ProbingState PacedSender::prober_state() const {
  rtc::CritScope cs(&critsect_);
  return prober_->state();
}

size_t PacedSender::probe_cluster_count() const {
  rtc::CritScope cs(&critsect_);
  return prober_->cluster_count();
}

void PacedSender::SetProbingEnabled(bool enabled) {
  rtc::CritScope cs(&critsect_);
  if (packet_counter_ != 0) {
    // Switching probing once packets flowed would break a running cluster: refused and logged as
    // the failed check, without ending the process for a call set up in the wrong order.
    RTC_LOG_SEV(rtc::LS_ERROR) << "Check failed: 0 == packet_counter_ (probing switch after the first packet ignored)";
    return;
  }
  prober_->SetEnabled(enabled);
}

void PacedSender::SetEstimatedBitrate(uint32_t bitrate_bps) {
  if (bitrate_bps == 0) RTC_LOG_SEV(rtc::LS_ERROR) << "PacedSender is not designed to handle 0 bitrate.";
  rtc::CritScope cs(&critsect_);
  estimated_bitrate_bps_ = bitrate_bps;
  padding_budget_->set_target_rate_kbps(std::min(estimated_bitrate_bps_ / 1000, max_padding_bitrate_kbps_));
  // The minimum send rate is a floor applied before the factor: a 300 kbps minimum, a 1000 kbps
  // estimate and a factor of 2 give 2000 kbps.
  pacing_bitrate_kbps_ = static_cast<uint32_t>(std::max(min_send_bitrate_kbps_, estimated_bitrate_bps_ / 1000) * pacing_factor_);
  alr_detector_->SetEstimatedBitrate(static_cast<int>(std::min<uint32_t>(bitrate_bps, INT32_MAX)));
}

// Negative limits count as 0. Both derived rates are worked out again from the last estimate, so
// the order of this call and SetEstimatedBitrate does not matter.
void PacedSender::SetSendBitrateLimits(int min_send_bitrate_bps, int padding_bitrate) {
  rtc::CritScope cs(&critsect_);
  min_send_bitrate_kbps_ = static_cast<uint32_t>(std::max(min_send_bitrate_bps, 0) / 1000);
  pacing_bitrate_kbps_ = static_cast<uint32_t>(std::max(min_send_bitrate_kbps_, estimated_bitrate_bps_ / 1000) * pacing_factor_);
  max_padding_bitrate_kbps_ = static_cast<uint32_t>(std::max(padding_bitrate, 0) / 1000);
  padding_budget_->set_target_rate_kbps(std::min(estimated_bitrate_bps_ / 1000, max_padding_bitrate_kbps_));
}

// Sets the rates directly, without estimate, minimum or factor; a later SetEstimatedBitrate or
// SetSendBitrateLimits overwrites them.
void PacedSender::SetPacingRates(uint32_t pacing_rate_bps, uint32_t padding_rate_bps) {
  rtc::CritScope cs(&critsect_);
  pacing_bitrate_kbps_ = pacing_rate_bps / 1000;
  if (rora::stageTraceEnabled()) rora::noteStage("pacing_kbps", pacing_bitrate_kbps_);
  padding_budget_->set_target_rate_kbps(static_cast<int>(std::min<uint32_t>(padding_rate_bps / 1000, INT32_MAX / 500)));
}

void PacedSender::InsertPacket(RtpPacketSender::Priority priority, uint32_t ssrc, uint16_t sequence_number,
                               int64_t capture_time_ms, size_t bytes, bool retransmission, bool audio) {
  rtc::CritScope cs(&critsect_);
  int64_t now_ms = clock_->TimeInMilliseconds();
  prober_->OnIncomingPacket(bytes);
  if (capture_time_ms < 0) capture_time_ms = now_ms;
  // The counter numbers packets in order of insertion. Once it is non-zero it also locks the
  // probing switch and permits padding.
  packets_->Push(PacketQueue::Packet(priority, ssrc, sequence_number, capture_time_ms, now_ms, bytes, retransmission,
                                     audio, packet_counter_++));
}

int64_t PacedSender::ExpectedQueueTimeMs() const {
  rtc::CritScope cs(&critsect_);
  // Before any rate is set the queue cannot drain: report it as hopelessly long once it holds data.
  if (pacing_bitrate_kbps_ == 0) return packets_->SizeInBytes() > 0 ? kMaxQueueLengthMs + 1 : 0;
  // Bits divided by kbps give ms: 50000 bytes at 1000 kbps take 400 ms.
  return static_cast<int64_t>(packets_->SizeInBytes() * 8 / pacing_bitrate_kbps_);
}

std::optional<int64_t> PacedSender::GetApplicationLimitedRegionStartTime() const {
  rtc::CritScope cs(&critsect_);
  return alr_detector_->GetApplicationLimitedRegionStartTime();
}

size_t PacedSender::QueueSizePackets() const {
  rtc::CritScope cs(&critsect_);
  return packets_->SizeInPackets();
}

int64_t PacedSender::FirstSentPacketTimeMs() const {
  rtc::CritScope cs(&critsect_);
  return first_sent_packet_ms_;
}

int64_t PacedSender::QueueInMs() const {
  rtc::CritScope cs(&critsect_);
  int64_t oldest_packet = packets_->OldestEnqueueTimeMs();
  if (oldest_packet == 0) return 0;
  return clock_->TimeInMilliseconds() - oldest_packet;
}

int64_t PacedSender::TimeUntilNextProcess() {
  rtc::CritScope cs(&critsect_);
  int64_t elapsed_time_us = clock_->TimeInMicroseconds() - time_last_process_us_;
  // Rounds to the nearest ms, so 4600 us count as 5 and the round is due now.
  int64_t elapsed_time_ms = (elapsed_time_us + 500) / 1000;
  if (paused_) return std::max<int64_t>(kPausedProcessIntervalMs - elapsed_time_ms, 0);
  if (prober_->IsProbing()) {
    int64_t ret = prober_->TimeUntilNextProbe(clock_->TimeInMilliseconds());
    // A probe that is due after a failed send, or one that is too late (-1), falls through to the
    // 5 ms interval; returning 0 after a failure would make the thread spin.
    if (ret > 0 || (ret == 0 && !probing_send_failure_)) return ret;
  }
  return std::max<int64_t>(kMinPacketLimitMs - elapsed_time_ms, 0);
}

void PacedSender::Process() {
  int64_t now_us = clock_->TimeInMicroseconds();
  rtc::CritScope cs(&critsect_);
  int64_t elapsed_time_ms = (now_us - time_last_process_us_ + 500) / 1000;
  time_last_process_us_ = now_us;
  if (elapsed_time_ms > kMaxElapsedTimeMs) {
    RTC_LOG_SEV(rtc::LS_WARNING) << "Elapsed time (" << elapsed_time_ms << " ms) longer than expected, limiting to "
                                 << kMaxElapsedTimeMs << " ms";
    elapsed_time_ms = kMaxElapsedTimeMs;
  }
  if (send_padding_if_silent_ || paused_ || Congested()) {
    // Keep-alive: after 500 ms without a send, one byte of padding is requested, but not before a
    // first packet was queued.
    if (now_us - last_send_time_us_ >= kKeepAliveIntervalUs && packet_counter_ > 0) {
      size_t bytes_sent = SendPadding(1, now_us);
      alr_detector_->OnBytesSent(bytes_sent, now_us / 1000);
    }
  }
  if (paused_) return;

  if (elapsed_time_ms > 0) {
    int target_bitrate_kbps = static_cast<int>(std::min<uint32_t>(pacing_bitrate_kbps_, INT32_MAX / 500));
    size_t queue_size_bytes = packets_->SizeInBytes();
    if (queue_size_bytes > 0) {
      packets_->UpdateQueueTime(clock_->TimeInMilliseconds());
      if (drain_large_queues_) {
        // Raises the rate so that the queue empties within its time limit: 100000 bytes with 400
        // ms left need 2000 kbps. The lower bound of 1 ms keeps the divisor positive when the
        // average wait has passed the limit.
        int64_t avg_time_left_ms = std::max<int64_t>(1, queue_time_limit_ - packets_->AverageQueueTimeMs());
        int64_t min_bitrate_needed_kbps = static_cast<int64_t>(queue_size_bytes * 8 / avg_time_left_ms);
        if (min_bitrate_needed_kbps > target_bitrate_kbps)
          target_bitrate_kbps = static_cast<int>(std::min<int64_t>(min_bitrate_needed_kbps, INT32_MAX / 500));
      }
    }
    media_budget_->set_target_rate_kbps(target_bitrate_kbps);
    UpdateBudgetWithElapsedTime(elapsed_time_ms);
  }

  bool is_probing = prober_->IsProbing();
  PacedPacketInfo pacing_info;
  size_t bytes_sent = 0;
  size_t recommended_probe_size = 0;
  if (is_probing) {
    pacing_info = prober_->CurrentCluster();
    recommended_probe_size = prober_->RecommendedMinProbeSize();
  }
  // paused_ is tested on each pass because Pause may run while the lock is released for a send.
  while (!packets_->Empty() && !paused_) {
    const PacketQueue::Packet& packet = packets_->BeginPop();
    // Audio skips the budget check unless one of the two flags is set, yet its bytes are still
    // charged below. Probe packets skip the check too, since they follow the prober's timing.
    bool apply_pacing = !packet.audio || account_for_audio_ || video_blocks_audio_;
    if (apply_pacing && media_budget_->bytes_remaining() == 0 && pacing_info.probe_cluster_id == PacedPacketInfo::kNotAProbe) {
      // Every BeginPop is closed by one CancelPop or FinalizePop; cancelling leaves the packet for
      // a later round.
      packets_->CancelPop(packet);
      break;
    }
    // Released so that the packet sender does not run under the pacer's lock.
    critsect_.Leave();
    bool success = packet_sender_->TimeToSendPacket(packet.ssrc, packet.sequence_number, packet.capture_time_ms,
                                                    packet.retransmission, packet.audio);
    critsect_.Enter();
    if (!success) {
      packets_->CancelPop(packet);
      break;
    }
    if (first_sent_packet_ms_ == -1) first_sent_packet_ms_ = clock_->TimeInMilliseconds();
    bytes_sent += packet.bytes;
    outstanding_bytes_ += packet.bytes;
    UpdateBudgetWithBytesSent(packet.bytes);
    last_send_time_us_ = now_us;
    packets_->FinalizePop(packet);
    // One round sends about 2 ms of data at the probe rate; with a recommended size of 225 bytes,
    // a single 1200-byte packet ends it.
    if (is_probing && bytes_sent > recommended_probe_size) break;
  }

  if (packets_->Empty() && !Congested() && packet_counter_ > 0) {
    // A probe is topped up to its recommended size: 225 wanted and 100 sent give 125 bytes.
    // Otherwise the padding budget decides.
    int padding_needed = static_cast<int>(is_probing ? (static_cast<int64_t>(recommended_probe_size) - static_cast<int64_t>(bytes_sent))
                                                     : static_cast<int64_t>(padding_budget_->bytes_remaining()));
    if (padding_needed > 0) bytes_sent += SendPadding(static_cast<size_t>(padding_needed), now_us);
  }
  if (is_probing) {
    // With nothing sent the prober is not advanced, so the same probe stays pending.
    probing_send_failure_ = bytes_sent == 0;
    if (!probing_send_failure_) prober_->ProbeSent(clock_->TimeInMilliseconds(), bytes_sent);
  }
  // Reported even when 0 bytes went out, since idle time must refill the detector's budget for a
  // region to start.
  alr_detector_->OnBytesSent(bytes_sent, now_us / 1000);
}

void PacedSender::ProcessThreadAttached(ProcessThread* process_thread) {
  RTC_LOG_SEV(rtc::LS_INFO) << "ProcessThreadAttached 0x" << std::hex << reinterpret_cast<uintptr_t>(process_thread);
  rtc::CritScope cs(&process_thread_lock_);
  process_thread_ = process_thread;
}

// Must be called with critsect_ held; it is released during the callback and held again on return.
size_t PacedSender::SendPadding(size_t padding_needed, int64_t now_us) {
  critsect_.Leave();
  size_t bytes_sent = packet_sender_->TimeToSendPadding(padding_needed);
  critsect_.Enter();
  if (bytes_sent > 0) {
    outstanding_bytes_ += bytes_sent;
    UpdateBudgetWithBytesSent(bytes_sent);
  }
  // Set even if no padding went out, so a failed keep-alive is tried again after 500 ms, not in
  // every round.
  last_send_time_us_ = now_us;
  return bytes_sent;
}

void PacedSender::UpdateBudgetWithElapsedTime(int64_t delta_time_ms) {
  // A long gap must not turn into a burst: at 1000 kbps, a 200 ms stall adds 3750 bytes instead of
  // 25000.
  delta_time_ms = std::min(kMaxIntervalTimeMs, delta_time_ms);
  media_budget_->IncreaseBudget(delta_time_ms);
  padding_budget_->IncreaseBudget(delta_time_ms);
}

// Media is charged to the padding budget as well, so padding only fills the gap between the media
// sent and the padding rate.
void PacedSender::UpdateBudgetWithBytesSent(size_t bytes_sent) {
  media_budget_->UseBudget(bytes_sent);
  padding_budget_->UseBudget(bytes_sent);
}

}  // namespace cc
}  // namespace webrtc
