// The one face of congestion control the engine holds; two families implement it: the legacy
// controller of mode 0 and the facade of modes 1 and 2.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/congestion_controller/include/paced_sender_interface.h"
#include "rora/webrtc/modules/congestion_controller/include/packet_router_interface.h"

namespace webrtc {
class BitrateController;
class RtpRtcp;

struct SentPacket {
  SentPacket() = default;
  SentPacket(int32_t packet_id, int64_t send_time_ms) : packet_id(packet_id), send_time_ms(send_time_ms) {}
  int32_t packet_id = -1;  // -1: no transport-wide number
  int64_t send_time_ms = -1;
};

// The owner's observer of the target bitrate and of every receiver report.
class BitrateObserver {
 public:
  virtual void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms) = 0;
  virtual void OnRtcpReceiverReport(const ReportBlockList& /*report_blocks*/, int64_t /*rtt_ms*/,
                                    int64_t /*now_ms*/) {}
  virtual ~BitrateObserver() = default;
};

namespace cc {

// Both families: registers the observers with `call_stats` and remembers it; reverses that for a
// remembered one. A null CallStats is a programming error: logged as the failed check and
// ignored, rather than ending the process and the call with it.
inline void RegisterCallStatsObservers(CallStats* call_stats, std::vector<CallStats*>* list,
                                       std::initializer_list<CallStatsObserver*> observers) {
  if (!call_stats) {
    RTC_LOG_SEV(rtc::LS_ERROR) << "Check failed: call_stats";
    return;
  }
  for (auto* observer : observers)
    if (observer) call_stats->RegisterStatsObserver(observer);
  list->push_back(call_stats);
}

inline void DeregisterCallStatsObservers(CallStats* call_stats, std::vector<CallStats*>* list,
                                         std::initializer_list<CallStatsObserver*> observers) {
  if (!call_stats) {
    RTC_LOG_SEV(rtc::LS_ERROR) << "Check failed: call_stats";
    return;
  }
  auto it = std::find(list->begin(), list->end(), call_stats);
  if (it == list->end()) return;
  for (auto* observer : observers)
    if (observer) call_stats->DeregisterStatsObserver(observer);
  list->erase(it);
}

enum CongestionControllerMode : int32_t { kModeOrgREMB = 0, kModeNewSSCC = 1, kModeHybrid = 2 };

// The receive side's choice for a new stream (its first packet): true takes the estimator for
// send-side estimation (transport-wide feedback), false the REMB estimator. Mode 0 always REMB;
// mode 2 REMB without a transport-wide number or with a non-zero absolute send time; any other
// mode send-side.
// Test seam: the rule ViEReceiver::ChooseEstimator applies (with its log lines), stated once for
// the tests of the estimator choice.
inline bool UseSendSideEstimator(int32_t mode, const RTPHeader& header) {
  if (mode == kModeOrgREMB) return false;
  if (mode == kModeHybrid) {
    if (!header.hasTransportSequenceNumber) return false;
    if (header.hasAbsoluteSendTime && header.absoluteSendTime != 0) return false;
  }
  return true;
}

class CongestionControllerInterface {
 public:
  virtual ~CongestionControllerInterface() = default;
  virtual void RegisterCallStats(CallStats*) { RORA_CC_NOT_OFFERED(); }
  virtual void DeregisterCallStats(CallStats*) { RORA_CC_NOT_OFFERED(); }
  virtual int32_t mode() const { return -1; }
  virtual bool IsSendSideMode() const { RORA_CC_NOT_OFFERED(); return false; }
  virtual void AddEncoder(void* /*encoder*/) { RORA_CC_NOT_OFFERED(); }
  virtual void RemoveEncoder(void* /*encoder*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetBweBitrates(int /*min_bitrate_bps*/, int /*start_bitrate_bps*/, int /*max_bitrate_bps*/) {
    RORA_CC_NOT_OFFERED();
  }
  virtual void SetMinMaxBitrates(int /*min_bitrate_bps*/, int /*max_bitrate_bps*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetRembStatus(bool /*sender*/, bool /*receiver*/, RtpRtcp* /*module*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SignalNetworkState(int32_t /*state*/) { RORA_CC_NOT_OFFERED(); }
  virtual BitrateController* GetBitrateController() const { RORA_CC_NOT_OFFERED(); return nullptr; }
  virtual RtcpBandwidthObserver* GetBandwidthObserver() const { RORA_CC_NOT_OFFERED(); return nullptr; }
  virtual RemoteBitrateEstimator* GetRemoteBitrateEstimator(bool /*send_side_bwe*/) {
    RORA_CC_NOT_OFFERED();
    return nullptr;
  }
  virtual int64_t GetPacerQueuingDelayMs() const { RORA_CC_NOT_OFFERED(); return 0; }
  virtual PacedSenderInterface* pacer() { RORA_CC_NOT_OFFERED(); return nullptr; }
  virtual PacketRouterInterface* packet_router() { RORA_CC_NOT_OFFERED(); return nullptr; }
  virtual TransportFeedbackObserver* GetTransportFeedbackObserver() { RORA_CC_NOT_OFFERED(); return nullptr; }
  virtual void UpdatePacerBitrate(int /*bitrate_kbps*/, int /*max_bitrate_kbps*/, int /*min_bitrate_kbps*/) {
    RORA_CC_NOT_OFFERED();
  }
  virtual void OnSentPacketId(int32_t /*packet_id*/) { RORA_CC_NOT_OFFERED(); }
  virtual void OnSentPacket(const SentPacket& /*sent_packet*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetRembMinBitrate(int /*min_bitrate_bps*/) { RORA_CC_NOT_OFFERED(); }
  virtual void SetRemoteRateControlParams(int32_t /*hold_to_inc_ms*/, int32_t /*hold_to_inc_threshold*/,
                                          float /*limit_rate*/, int32_t /*limit_threshold*/,
                                          int32_t /*min_reset_ms*/) {}
  virtual void SetRemoteFrameRate(int32_t /*fps*/) {}
  virtual uint32_t GetEstimatedBitrate(bool /*last_target*/) { RORA_CC_NOT_OFFERED(); return 0; }
  virtual uint32_t GetSmoothedBitrate() { RORA_CC_NOT_OFFERED(); return 0; }
  virtual double GetCongestionWindowFillRatio() const { return 0.0; }
  virtual void SetCwndMs(int32_t /*window_ms*/) {}
  virtual void SetPacingFactor(float /*factor*/) {}
  virtual void SetAllocatedSendBitrateLimits(int64_t /*min_send_bitrate_bps*/, int64_t /*max_padding_bitrate_bps*/,
                                             int64_t /*max_total_bitrate_bps*/) {
    RORA_CC_NOT_OFFERED();
  }
  virtual void EnablePacketLossTracker(bool /*enable*/) {}
  virtual int32_t GetPacketLossRate() const { return 0; }
  virtual void SetNewLossControl(bool /*enable*/) {}
};

}  // namespace cc
}  // namespace webrtc
