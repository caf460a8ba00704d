// Video session: the target-bitrate control that turns the congestion controller's estimate into
// the encoder's target, the pacing rates and the suspension of video.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "rora/bw_estimate/bandwidth_profile.h"
#include "rora/ycommon/timers.h"

namespace rora {

class VideoRtpRtcp {
 public:
  // The parts of the session the bitrate control drives: encoder, pacer, send-side estimator,
  // the module's NACK rate and payload-type override.
  class Links {
   public:
    virtual ~Links() = default;
    virtual void setEncoderTarget(uint32_t bps, uint8_t fractionLost, int64_t rttMs) = 0;
    virtual void setPacingRates(int kbps, int maxKbps, int minKbps) = 0;
    virtual uint32_t nackBitrateBps() = 0;
    virtual uint32_t availableBandwidthBps() = 0;
    virtual void setSendSideEstimate(uint32_t bps) = 0;
    virtual void setPayloadTypeOverride(int payloadType) = 0;
    virtual float congestionWindowFillRatio() = 0;
  };
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void onVideoTargetBitrate(uint32_t bps) = 0;
    virtual void onBandwidthProfile(const BandwidthProfilePtr& profile) = 0;
    virtual void onVideoSuspended(bool suspended, int reason) = 0;
  };
  struct BweParams {
    int rtcpTimeoutMs = 3000;
    bool decreaseByStep = false;
    int holdThresholdKbps = 150;
    int stableTimeMs = 10000;
    int holdTimeMs = 3000;
    int holdToInc = 2;
    int holdToIncThreshold = 300;
    float bweLimitRate = 1.5f;
    int bweLimitThreshold = 150;
    int bweMinResetMs = 2000;
    int suspendThresholdKbps = 60;
    int suspendTimeMs = 3000;
    int resumeTimeMs = 3000;
    int nackOffTimeMs = 200;
    bool subtractNackOverhead = true;
  };

  VideoRtpRtcp(Links* links, Callback* callback, int callType = 0);

  void enableBwEstimate(bool on, int fixedKbps);
  void setBitrateLimit(int minKbps, int startKbps, int maxKbps);
  void setMaxBitrateOverride(int kbps);
  void setBweParams(const BweParams& params);
  void setUseProfileBitrate(bool on) { useProfileBitrate_ = on; }
  void setRttLimitEnabled(bool on) { rttLimit_ = on; }
  void disableBitrateHold() { params_.holdThresholdKbps = 0; }
  void setLegacyPartner(bool legacy) { legacyPartner_ = legacy; }
  // Time of the last RTCP received, engine-clock ms (0: none yet).
  void setLastRtcpTimeMs(int64_t ms) { lastRtcpMs_ = ms; }

  void onNetworkChanged(uint32_t estimateBps, uint8_t fractionLost, int64_t rttMs);
  void checkRtcpTimeout();
  void resumeVideo(int reason);
  // Skipped while video runs and either flag is set.
  void checkSuspendResume(bool skipA, bool skipB);
  // A failed list keeps the built-in profiles.
  void loadBandwidthProfiles(const std::string& text, const BandwidthProfileIntervals& intervals,
                             BandwidthProfileManager::BandwidthProfileManagerCb* callback);

  int currentTargetKbps() const { return currentTargetKbps_; }
  bool isSuspended() const { return suspended_; }
  BandwidthProfileManager& profiles() { return *profiles_; }

 private:
  void applyTarget(uint32_t targetBps);
  int avgRtt() const;

  Links* const links_;
  Callback* const callback_;
  const int callType_;
  std::atomic<bool> bweOn_{true};
  std::atomic<int> fixedKbps_{200};
  std::atomic<int> minKbps_{200};
  std::atomic<int> maxKbps_{1500};
  std::atomic<int> maxOverrideKbps_{0};
  std::atomic<uint32_t> lastEstimateBps_{0};
  std::atomic<int64_t> lastRttMs_{0};
  std::atomic<uint8_t> lastFractionLost_{0};
  std::atomic<int> currentTargetKbps_{0};
  std::atomic<int64_t> lastRtcpMs_{0};
  rtc::CriticalSection rttLock_;
  int64_t rtts_[5] = {};
  int rttCount_ = 0;
  int rttNext_ = 0;
  std::shared_ptr<BandwidthProfileManager> profiles_;
  bool useProfileBitrate_ = false;
  bool rttLimit_ = false;
  BweParams params_;
  ElapsedTimer stableTimer_, holdTimer_, belowTimer_, aboveTimer_;
  bool suspended_ = false;
  bool legacyPartner_ = false;
};

}  // namespace rora
