// The legacy controller's bitrate controller: runs the loss-based send estimate on RTCP reports and
// REMB and tells its observer the available bitrate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/bitrate_controller/send_side_bandwidth_estimation.h"

namespace webrtc {
// A forward declaration is enough for the pointers here; the call itself is in
// bitrate_controller.cc.
class BitrateObserver;

// As a Module it is driven by time as well: TimeUntilNextProcess tells when the next Process is
// due.
class BitrateController : public Module {
 public:
  // The caller owns the returned controller. The observer is not owned, may be null and has to
  // outlive the controller.
  static BitrateController* CreateBitrateController(const Clock* clock, BitrateObserver* observer);
  ~BitrateController() override = default;
  // The caller owns the returned adapter, which keeps a plain pointer back to this controller.
  virtual RtcpBandwidthObserver* CreateRtcpBandwidthObserver() = 0;
  virtual void SetStartBitrate(int start_bitrate_bps) = 0;
  virtual void SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) = 0;
  // Answers false and leaves the output unset while the estimate is 0, so check the result first.
  virtual bool AvailableBandwidth(uint32_t* bandwidth) const = 0;
  virtual void SetEstimationObserver(BitrateEstimationObserver* observer) = 0;
  virtual void SetLossThresholds(int low_loss, int high_loss, int low_rtt_ms, int high_rtt_ms) = 0;
  virtual void SetFastStart(int threshold_kbps, int percent) = 0;
};

class BitrateControllerImpl : public BitrateController {
 public:
  BitrateControllerImpl(const Clock* clock, BitrateObserver* observer);
  ~BitrateControllerImpl() override;

  RtcpBandwidthObserver* CreateRtcpBandwidthObserver() override;
  void SetStartBitrate(int start_bitrate_bps) override;
  void SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) override;
  bool AvailableBandwidth(uint32_t* bandwidth) const override;
  void SetEstimationObserver(BitrateEstimationObserver* observer) override;
  void SetLossThresholds(int low_loss, int high_loss, int low_rtt_ms, int high_rtt_ms) override;
  void SetFastStart(int threshold_kbps, int percent) override;
  int64_t TimeUntilNextProcess() override;
  void Process() override;

  // These two are the targets of the RTCP adapter.
  void OnReceivedEstimatedBitrate(uint32_t bitrate);
  void OnReceivedRtcpReceiverReport(const ReportBlockList& report_blocks, int64_t rtt, int64_t now_ms);

 private:
  class RtcpBandwidthObserverImpl;
  // Must be called without critsect_ held, so that the observer runs outside the lock.
  void MaybeTriggerOnNetworkChanged();

  const Clock* const clock_;
  BitrateObserver* const observer_;
  int64_t last_bitrate_update_ms_;
  // Guards the estimation and the fields below it, and the time of the last update.
  rtc::CriticalSection critsect_;
  SendSideBandwidthEstimation bandwidth_estimation_;
  // The highest sequence number last reported per source; the difference to the next report gives
  // the packet count that weights its loss.
  std::map<uint32_t, uint32_t> ssrc_to_last_received_extended_high_seq_num_;
  // What the observer was told last. Starting from 0, the first nonzero estimate counts as a
  // change.
  uint32_t last_bitrate_bps_ = 0;
  uint8_t last_fraction_loss_ = 0;
  int64_t last_rtt_ms_ = 0;
};

}  // namespace webrtc
