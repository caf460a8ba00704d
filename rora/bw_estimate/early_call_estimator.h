// Probes the path while a call rings: filler RTP packets of a marker payload type sent through an
// RTP/RTCP module at the bitrate the congestion controller grants, on "ECBE_Thread".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/webrtc/modules/congestion_controller/pacing/interval_budget.h"

namespace webrtc {
class RtpRtcp;
}

namespace rora {

class EarlyCallBandwidthEstimator : public webrtc::BitrateObserver, public webrtc::Module {
 public:
  EarlyCallBandwidthEstimator(webrtc::cc::CongestionControllerInterface* controller,
                              webrtc::RtpRtcp* module,
                              webrtc::Clock* clock = webrtc::Clock::GetRealTimeClock());
  ~EarlyCallBandwidthEstimator() override;
  EarlyCallBandwidthEstimator(const EarlyCallBandwidthEstimator&) = delete;
  EarlyCallBandwidthEstimator& operator=(const EarlyCallBandwidthEstimator&) = delete;

  // A frame time of 0 or less keeps the packet rate.
  void configure(int payloadType, int timestampNumerator, int timestampMultiplier,
                 int frameTimeMs);
  void start(bool flag, int initialTargetKbps);
  void stop();
  bool isRunning();
  int estimate();

  // webrtc::BitrateObserver
  void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms) override;
  // webrtc::Module
  int64_t TimeUntilNextProcess() override;
  void Process() override;

  int packetRate() const { return packetRate_; }  // Read by tests: the early-call estimator tests.
  int payloadSize() const { return payloadSize_; }  // Read by tests: as packetRate.

 private:
  void stopThread();

  webrtc::Clock* const clock_;
  std::mutex controlMutex_;  // one start or stop at a time; never taken by the process pass
  rtc::CriticalSection lock_;
  bool flag_ = false;
  bool running_ = false;
  int reserved_ = 0;
  uint32_t timestamp_ = 0;
  int packetRate_ = 24;
  int timestampNumerator_ = 9000;
  int timestampMultiplier_ = 1;
  int payloadType_ = 101;
  int payloadSize_ = 1000;
  int targetKbps_ = 0;
  int64_t lastProcessMs_ = -1;
  std::unique_ptr<webrtc::ProcessThread> thread_;
  webrtc::cc::CongestionControllerInterface* const controller_;
  webrtc::RtpRtcp* const module_;
  std::unique_ptr<webrtc::IntervalBudget> budget_;
};

}  // namespace rora
