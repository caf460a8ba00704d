#include "rora/media_session/video_rtp_rtcp.h"

#include <algorithm>

#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/ycommon/clock.h"

namespace rora {

constexpr int kSuspendedPayloadType = 101;

VideoRtpRtcp::VideoRtpRtcp(Links* links, Callback* callback, int callType)
    : links_(links),
      callback_(callback),
      callType_(callType),
      profiles_(std::make_shared<BandwidthProfileManager>()) {
  stableTimer_.start();
}

void VideoRtpRtcp::enableBwEstimate(bool on, int fixedKbps) {
  RORA_LOG("VideoRtpRtcp::enableBwEstimate:bitrate:%d", fixedKbps);
  bweOn_ = on;
  fixedKbps_ = fixedKbps;
}

void VideoRtpRtcp::setBitrateLimit(int minKbps, int startKbps, int maxKbps) {
  RORA_LOG("Set video bitrate limit, [%d, %d], start:%d", minKbps, maxKbps, startKbps);
  maxKbps_ = maxKbps;
  minKbps_ = minKbps;
  lastEstimateBps_ = static_cast<uint32_t>(startKbps) * 1000;
  profiles_->setStartBitrate(startKbps);
}

void VideoRtpRtcp::setMaxBitrateOverride(int kbps) { maxOverrideKbps_ = kbps; }

void VideoRtpRtcp::setBweParams(const BweParams& params) { params_ = params; }

int VideoRtpRtcp::avgRtt() const {
  rtc::CritScope cs(&const_cast<rtc::CriticalSection&>(rttLock_));
  if (rttCount_ == 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < rttCount_; ++i) sum += rtts_[i];
  return static_cast<int>(sum / rttCount_);
}

void VideoRtpRtcp::onNetworkChanged(uint32_t estimateBps, uint8_t fractionLost, int64_t rttMs) {
  {
    rtc::CritScope cs(&rttLock_);
    rtts_[rttNext_] = rttMs;
    rttNext_ = (rttNext_ + 1) % 5;
    rttCount_ = std::min(rttCount_ + 1, 5);
  }
  lastEstimateBps_ = estimateBps;
  lastRttMs_ = rttMs;
  lastFractionLost_ = fractionLost;
  if (!links_) return;

  int64_t target;
  if (bweOn_) {
    const int64_t ceiling =
        (maxOverrideKbps_ > 0 ? maxOverrideKbps_.load() : maxKbps_.load()) * int64_t{1000};
    target = std::max<int64_t>(std::min<int64_t>(estimateBps, ceiling), minKbps_ * int64_t{1000});
  } else {
    target = fixedKbps_ * int64_t{1000};
  }

  const int64_t now = currentTimeMs();
  const bool rtcpFresh = now - lastRtcpMs_ <= params_.rtcpTimeoutMs;
  if (params_.holdThresholdKbps != 0 && rtcpFresh) {
    if (target / 1000 < params_.holdThresholdKbps) {
      if (stableTimer_.isRunning() && stableTimer_.hasElapsed(params_.stableTimeMs)) {
        if (holdTimer_.isRunning() && holdTimer_.hasElapsed(params_.holdTimeMs))
          stableTimer_.stop();
        else
          target = params_.holdThresholdKbps * int64_t{1000};
      }
      if (!holdTimer_.isRunning()) holdTimer_.start();
    } else {
      holdTimer_.stop();
      if (!stableTimer_.isRunning()) stableTimer_.start();
    }
  }

  if (callType_ != 1 && callType_ != 2) {
    BandwidthProfilePtr before = profiles_->currentProfile();
    BandwidthProfilePtr profile = profiles_->selectProfile(
        static_cast<int>(links_->availableBandwidthBps() / 1000), avgRtt());
    if (!profile) return;
    if (profile != before && callback_) callback_->onBandwidthProfile(profile);
    if (useProfileBitrate_) {
      target = profile->bitrate * int64_t{1000};
    } else if (rttLimit_) {
      const int limited =
          profiles_->limitByRttAndResolution(static_cast<int>(target / 1000), avgRtt());
      if (limited > 0) target = limited * int64_t{1000};
    }
  }

  if (params_.subtractNackOverhead) {
    const int64_t nack = links_->nackBitrateBps();
    const int64_t floor = minKbps_ * int64_t{1000};
    target = (target < nack || target - nack < floor) ? floor : target - nack;
  }
  currentTargetKbps_ = static_cast<int>(target / 1000);
  applyTarget(static_cast<uint32_t>(target));
}

void VideoRtpRtcp::applyTarget(uint32_t targetBps) {
  links_->setEncoderTarget(targetBps, lastFractionLost_, lastRttMs_);
  if (callback_) callback_->onVideoTargetBitrate(targetBps);
  const int kbps = static_cast<int>(targetBps / 1000);
  links_->setPacingRates(kbps, static_cast<int>(kbps * 2.5), 0);
}

void VideoRtpRtcp::checkRtcpTimeout() {
  if (!bweOn_ || !links_) return;
  const int64_t now = currentTimeMs();
  if (lastRtcpMs_ == 0) {
    lastRtcpMs_ = now;
    return;
  }
  if (now - lastRtcpMs_ <= params_.rtcpTimeoutMs) return;
  uint32_t c = std::max<uint32_t>(lastEstimateBps_ / 2, static_cast<uint32_t>(minKbps_) * 1000);
  links_->setSendSideEstimate(c);
  lastEstimateBps_ = c;

  if (params_.suspendThresholdKbps > 0 && !legacyPartner_) {
    const bool below = static_cast<int>(c / 1000) < params_.suspendThresholdKbps;
    (below ? belowTimer_ : aboveTimer_).setRunning(true);
    (below ? aboveTimer_ : belowTimer_).stop();
    int32_t elapsed = 0;
    if (!suspended_ && belowTimer_.isRunning() &&
        belowTimer_.hasElapsedGet(params_.suspendTimeMs, elapsed)) {
      RORA_LOG("BWE below %d for %d, suspend video", params_.suspendThresholdKbps, elapsed);
      links_->setPayloadTypeOverride(kSuspendedPayloadType);
      suspended_ = true;
      if (callback_) callback_->onVideoSuspended(true, 0);
    } else if (suspended_ && aboveTimer_.isRunning() &&
               aboveTimer_.hasElapsedGet(params_.resumeTimeMs, elapsed)) {
      RORA_LOG("BWE above %d for %d, resume video", params_.suspendThresholdKbps, elapsed);
      links_->setPayloadTypeOverride(0);
      suspended_ = false;
      if (callback_) callback_->onVideoSuspended(false, 0);
    }
  }
  stableTimer_.stop();
  holdTimer_.start();

  if (callType_ == 0) {
    BandwidthProfilePtr before = profiles_->currentProfile();
    BandwidthProfilePtr profile = profiles_->selectProfile(static_cast<int>(c / 1000), 0);
    if (!profile) return;
    if (profile != before && callback_) callback_->onBandwidthProfile(profile);
    if (useProfileBitrate_) c = static_cast<uint32_t>(profile->bitrate) * 1000;
  }
  applyTarget(c);
  if (params_.decreaseByStep) lastRtcpMs_ = now;
}

void VideoRtpRtcp::checkSuspendResume(bool skipA, bool skipB) {
  if (!suspended_ && (skipA || skipB)) return;
  const int e = static_cast<int>(lastEstimateBps_ / 1000);
  const int threshold = minKbps_;
  const float ratio = links_ ? links_->congestionWindowFillRatio() : 0.0f;
  if (e < threshold) {
    belowTimer_.setRunning(true);
    aboveTimer_.stop();
  } else if (!suspended_ || ratio <= 0.3f) {
    belowTimer_.stop();
    aboveTimer_.setRunning(true);
  }
  int32_t elapsed = 0;
  if (!suspended_ && belowTimer_.isRunning() && belowTimer_.hasElapsed(params_.suspendTimeMs)) {
    RORA_LOG("BWE below %dkbps suspend video !!!", threshold);
    suspended_ = true;
    if (callback_) callback_->onVideoSuspended(true, 0);
  } else if (suspended_ && aboveTimer_.isRunning() &&
             aboveTimer_.hasElapsedGet(params_.resumeTimeMs, elapsed)) {
    RORA_LOG("BWE above %dkbps for %d(ms), resume video !!!", threshold, elapsed);
    suspended_ = false;
    if (callback_) callback_->onVideoSuspended(false, 0);
  } else {
    return;
  }
  belowTimer_.stop();
  aboveTimer_.stop();
}

void VideoRtpRtcp::loadBandwidthProfiles(
    const std::string& text, const BandwidthProfileIntervals& intervals,
    BandwidthProfileManager::BandwidthProfileManagerCb* callback) {
  profiles_->setCallback(callback);
  profiles_->setIntervals(intervals);
  if (!profiles_->loadProfiles(text, "bwProfiles")) {
    RORA_LOG("Invalid bandwidth profile:%s", redactSecrets(text).c_str());
    RORA_LOG("Use default bandwidth profile");
  }
  profiles_->dump();
}

void VideoRtpRtcp::resumeVideo(int reason) {
  belowTimer_.stop();
  aboveTimer_.stop();
  suspended_ = false;
  if (callback_) callback_->onVideoSuspended(false, reason);
}

}  // namespace rora
