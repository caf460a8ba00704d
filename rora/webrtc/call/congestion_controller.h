// The controller of mode 0: the receiver estimates from packet arrival times and reports with REMB
// through VieRemb; the sender's bitrate controller follows REMB and RTCP receiver reports.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/remote_bitrate_estimators.h"
#include "platform/rtp/remote_estimator_proxy.h"
#include "rora/webrtc/video/vie_remb.h"
#include "rora/webrtc/modules/bitrate_controller/bitrate_controller.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/webrtc/modules/congestion_controller/receive_side_congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_adapter.h"
#include "rora/webrtc/modules/pacing/paced_sender.h"
#include "rora/webrtc/modules/pacing/packet_router.h"

namespace webrtc {

// The legacy controller wraps the receive-side estimators the same way as the facade.
using WrappingBitrateEstimator = cc::WrappingBitrateEstimator;

// Send-side estimation of mode 0 from transport-wide feedback: the feedback is matched with the
// send records and run through an absolute-send-time estimator on the send side, whose estimate
// reaches the bitrate controller as a receiver estimate.
class LegacyTransportFeedbackAdapter : public TransportFeedbackObserver,
                                       public CallStatsObserver,
                                       public RemoteBitrateObserver {
 public:
  LegacyTransportFeedbackAdapter(RtcpBandwidthObserver* bandwidth_observer, const Clock* clock,
                                 ProcessThread* process_thread);
  ~LegacyTransportFeedbackAdapter() override;

  void SetBitrateEstimator(std::unique_ptr<RemoteBitrateEstimator> rbe);
  RemoteBitrateEstimator* GetBitrateEstimator() const { return bitrate_estimator_.get(); }
  void OnSentPacket(uint16_t sequence_number, int64_t send_time_ms);

  void AddPacket(uint16_t sequence_number, size_t length, int32_t flag) override;
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback) override;
  void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;
  void OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate) override;

 private:
  RtcpBandwidthObserver* const bandwidth_observer_;
  const Clock* const clock_;
  ProcessThread* const process_thread_;
  cc::TransportFeedbackAdapter adapter_;
  std::unique_ptr<RemoteBitrateEstimator> bitrate_estimator_;
};

class CongestionController : public cc::CongestionControllerInterface {
 public:
  // Test seam: the tests and benchmarks set a simulated clock and drive the pacer themselves; the
  // programs take the defaults.
  struct Environment {
    const Clock* clock = nullptr;  // null: the real-time clock
    bool pacer_thread = true;
  };

  CongestionController(ProcessThread* process_thread, CallStats* call_stats, BitrateObserver* bitrate_observer);
  CongestionController(ProcessThread* process_thread, CallStats* call_stats, BitrateObserver* bitrate_observer,
                       const Environment& environment);
  ~CongestionController() override;

  void RegisterCallStats(CallStats* call_stats) override;
  void DeregisterCallStats(CallStats* call_stats) override;
  int32_t mode() const override { return cc::kModeOrgREMB; }
  bool IsSendSideMode() const override { return false; }
  void AddEncoder(void*) override {}  // Called by no one here: CongestionControllerInterface requires it (the REMB mode has nothing to do).
  void RemoveEncoder(void*) override {}  // Called by no one here: CongestionControllerInterface requires it (see AddEncoder).
  void SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) override;
  void SetMinMaxBitrates(int min_bitrate_bps, int max_bitrate_bps) override;  // Called by no one here: an operation CongestionControllerInterface requires.
  void SetRembStatus(bool sender, bool receiver, RtpRtcp* module) override;
  void SignalNetworkState(int32_t state) override;
  BitrateController* GetBitrateController() const override { return bitrate_controller_.get(); }
  RtcpBandwidthObserver* GetBandwidthObserver() const override { return rtcp_bandwidth_observer_.get(); }
  RemoteBitrateEstimator* GetRemoteBitrateEstimator(bool send_side_bwe) override;
  int64_t GetPacerQueuingDelayMs() const override { return pacer_->QueueInMs(); }  // Called by no one here: an operation CongestionControllerInterface requires.
  cc::PacedSenderInterface* pacer() override { return pacer_.get(); }
  cc::PacketRouterInterface* packet_router() override { return packet_router_.get(); }
  TransportFeedbackObserver* GetTransportFeedbackObserver() override;
  void UpdatePacerBitrate(int bitrate_kbps, int max_bitrate_kbps, int min_bitrate_kbps) override;
  void OnSentPacket(const SentPacket& sent_packet) override;
  void SetRembMinBitrate(int min_bitrate_bps) override { remb_->SetMinBitrate(min_bitrate_bps); }
  uint32_t GetEstimatedBitrate(bool last_target) override;
  // No smoothing here: the bitrate controller's available bandwidth, as GetEstimatedBitrate gives it.
  uint32_t GetSmoothedBitrate() override { return GetEstimatedBitrate(true); }
  int32_t GetPacketLossRate() const override { return 0; }

  PacedSender* legacy_pacer() { return pacer_.get(); }  // Read by tests.
  LegacyTransportFeedbackAdapter* transport_feedback_adapter() { return transport_feedback_adapter_.get(); }  // Test seam: the feedback adapter, read by the controller tests.

 private:
  const Clock* const clock_;
  std::unique_ptr<VieRemb> remb_;
  std::unique_ptr<PacketRouter> packet_router_;
  std::unique_ptr<PacedSender> pacer_;
  std::unique_ptr<WrappingBitrateEstimator> remote_bitrate_estimator_;
  std::unique_ptr<RemoteEstimatorProxy> remote_estimator_proxy_;
  std::unique_ptr<RtcpBandwidthObserver> rtcp_bandwidth_observer_;
  ProcessThread* const process_thread_;
  std::vector<CallStats*> call_stats_list_;
  std::unique_ptr<ProcessThread> pacer_thread_;
  std::unique_ptr<BitrateController> bitrate_controller_;
  rtc::CriticalSection adapter_lock_;
  std::unique_ptr<LegacyTransportFeedbackAdapter> transport_feedback_adapter_;
  int min_bitrate_bps_ = 100000;
};

}  // namespace webrtc
