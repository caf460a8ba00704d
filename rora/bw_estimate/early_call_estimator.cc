/*
 * Sends filler RTP packets from its own process thread to load the path at a target bitrate. start
 * sets up the budget and the thread; after that OnNetworkChanged moves the target, and each
 * Process pass credits the elapsed time to the budget and spends it on packets. lock_ guards the
 * state these share, and controlMutex_ keeps start and stop apart.
 */
#include "rora/bw_estimate/early_call_estimator.h"

#include <vector>

#include "platform/rtp/rtp_rtcp.h"

namespace rora {

EarlyCallBandwidthEstimator::EarlyCallBandwidthEstimator(
    webrtc::cc::CongestionControllerInterface* controller, webrtc::RtpRtcp* module,
    webrtc::Clock* clock)
    : clock_(clock), controller_(controller), module_(module) {}

EarlyCallBandwidthEstimator::~EarlyCallBandwidthEstimator() { stop(); }

void EarlyCallBandwidthEstimator::configure(int payloadType, int timestampNumerator,
                                            int timestampMultiplier, int frameTimeMs) {
  rtc::CritScope cs(&lock_);
  payloadType_ = payloadType;
  timestampNumerator_ = timestampNumerator;
  timestampMultiplier_ = timestampMultiplier;
  payloadSize_ = 80;
  // A frame time of 20 ms gives 50 packets a second. The second test keeps frame times above 1000
  // ms from making the rate 0, by which Process divides.
  if (frameTimeMs > 0 && 1000 / frameTimeMs > 0) packetRate_ = 1000 / frameTimeMs;
}

// The process thread is stopped, registered and started outside lock_: its pass holds the thread's
// own lock while it calls Process(), which takes lock_.
void EarlyCallBandwidthEstimator::start(bool flag, int initialTargetKbps) {
  std::lock_guard<std::mutex> control(controlMutex_);
  stopThread();
  {
    rtc::CritScope cs(&lock_);
    flag_ = flag;
    targetKbps_ = initialTargetKbps;
    running_ = true;
    reserved_ = 0;
    budget_.reset(new webrtc::IntervalBudget(initialTargetKbps, true));
    // Time before the start earns no budget.
    lastProcessMs_ = clock_->TimeInMilliseconds();
  }
  std::unique_ptr<webrtc::ProcessThread> thread = webrtc::ProcessThread::Create("ECBE_Thread");
  thread->RegisterModule(this);
  thread->Start();
  rtc::CritScope cs(&lock_);
  // controlMutex_ is still held, so a stop cannot slip in between the thread's start and this
  // store and miss the thread.
  thread_ = std::move(thread);
}

void EarlyCallBandwidthEstimator::stop() {
  std::lock_guard<std::mutex> control(controlMutex_);
  stopThread();
}

// Needs controlMutex_ held. With no thread it just clears running_.
void EarlyCallBandwidthEstimator::stopThread() {
  std::unique_ptr<webrtc::ProcessThread> thread;
  {
    rtc::CritScope cs(&lock_);
    running_ = false;
    thread = std::move(thread_);
  }
  if (thread) {
    thread->DeRegisterModule(this);
    thread->Stop();
  }
}

bool EarlyCallBandwidthEstimator::isRunning() {
  rtc::CritScope cs(&lock_);
  return running_;
}

int EarlyCallBandwidthEstimator::estimate() {
  rtc::CritScope cs(&lock_);
  return targetKbps_;
}

void EarlyCallBandwidthEstimator::OnNetworkChanged(uint32_t bitrate_bps, uint8_t, int64_t) {
  rtc::CritScope cs(&lock_);
  targetKbps_ = static_cast<int>(bitrate_bps / 1000);
  if (budget_) budget_->set_target_rate_kbps(targetKbps_);
}

int64_t EarlyCallBandwidthEstimator::TimeUntilNextProcess() { return packetRate_; }

void EarlyCallBandwidthEstimator::Process() {
  rtc::CritScope cs(&lock_);
  const int64_t now = clock_->TimeInMilliseconds();
  if (!budget_ || !module_) {
    lastProcessMs_ = now;
    return;
  }
  if (lastProcessMs_ >= 0 && now > lastProcessMs_) budget_->IncreaseBudget(now - lastProcessMs_);
  // Stops before the cap would go below zero.
  int cap = (targetKbps_ * 1000 / (packetRate_ * 8)) * 5;
  // Advances once per pass, also when nothing is sent, so the packets of one pass share a
  // timestamp. The default values give 9000 / 24 = 375, times 1.
  timestamp_ += static_cast<uint32_t>((timestampNumerator_ / packetRate_) * timestampMultiplier_);
  std::vector<uint8_t> packet;
  // Two limits apply: the budget, charged with header and payload, and a cap of five packet
  // intervals at the target rate, charged with payload alone. 240 kbit/s at 24 packets a second
  // caps a pass at 6,250 bytes.
  while (budget_->bytes_remaining() >= static_cast<size_t>(payloadSize_) && cap >= payloadSize_) {
    packet.assign(webrtc::kIpPacketSize, 0);
    const int32_t header = module_->BuildRTPHeader(packet.data(),
                                                   static_cast<int8_t>(payloadType_), true,
                                                   timestamp_);
    if (header <= 0) break;
    module_->SendToNetwork(packet.data(), static_cast<size_t>(payloadSize_),
                           static_cast<size_t>(header), -1, webrtc::kAllowRetransmission,
                           webrtc::RtpPacketSender::kNormalPriority);
    budget_->UseBudget(static_cast<size_t>(header + payloadSize_));
    cap -= payloadSize_;
  }
  lastProcessMs_ = now;
}

}  // namespace rora
