/*
 * Runs one video stream's RTP/RTCP session and turns bandwidth estimates into rates for the
 * encoder, the pacer and the RTP module. Received packets are parsed, offered to the owner's
 * callback and passed to the receiver; outgoing ones reach the owner through SendRtp and SendRtcp.
 * An estimate enters at onNetworkChanged, which clamps and adjusts it and ends in applyTarget.
 * When RTCP stays away, judged by lastRtcpMs_, checkRtcpTimeout lowers the rate instead. That
 * path, checkSuspendResume and resumeVideo share the suspension state under suspendLock_.
 */
#include "rora/media_session/video_rtp_rtcp.h"

#include <algorithm>
#include <cstdio>

#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/stage_trace.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/media_session/audio_rtp_rtcp.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/media_session/video_audio_sync.h"
#include "rora/webrtc/modules/bitrate_controller/bitrate_controller.h"
#include "rora/webrtc/modules/video_coding/codec_database.h"
#include "rora/webrtc/modules/video_coding/video_coding_impl.h"
#include "rora/ycommon/clock.h"
#include "rora/common/limited_log.h"

namespace rora {

// Runs the bitrate control over the given links alone: setUpSession is not called, so module_
// stays empty, the methods that need it return early and the destructor has nothing to take down.
VideoRtpRtcp::VideoRtpRtcp(Links* links, Callback* callback, int callType)
    : links_(links),
      callback_(callback),
      callType_(callType),
      profiles_(std::make_shared<BandwidthProfileManager>()) {
  stableTimer_.start();
}

// Changes just the clamp that the next onNetworkChanged applies. The congestion controller and the
// profiles are not told, unlike in setBitrateLimit.
void VideoRtpRtcp::updateBitrateLimit(int minKbps, int maxKbps) {
  RORA_LOG("Update video bitrate limit, [%d, %d]", minKbps, maxKbps);
  minKbps_ = minKbps;
  maxKbps_ = maxKbps;
}

VideoRtpRtcp::BitrateInfo VideoRtpRtcp::bitrateInfo() const {
  BitrateInfo info;
  info.rttMs = lastRttMs_;
  info.estimateKbps = static_cast<int>(lastEstimateBps_ / 1000);
  // This is the receive-side estimate, of the stream coming in, while estimateKbps above is the
  // last one for sending. Without a valid estimate the field keeps its default.
  if (cc_)
    if (webrtc::RemoteBitrateEstimator* estimator = cc_->GetRemoteBitrateEstimator(false)) {
      std::vector<uint32_t> ssrcs;
      uint32_t bps = 0;
      if (estimator->LatestEstimate(&ssrcs, &bps)) info.remoteEstimateKbps = static_cast<int>(bps / 1000);
    }
  if (module_) {
    uint32_t total = 0, video = 0, fec = 0, nack = 0;
    module_->BitrateSent(&total, &video, &fec, &nack);
    info.sendKbps = static_cast<int>(total / 1000);
  }
  info.targetKbps = currentTargetKbps_;
  return info;
}

int VideoRtpRtcp::fpsForBitrate(int kbps) {
  BandwidthProfilePtr profile = profiles_->profileFor(kbps);
  return profile ? profile->fps : 0;
}

int VideoRtpRtcp::profileIdForBitrate(int kbps) {
  BandwidthProfilePtr profile = profiles_->profileFor(kbps);
  return profile ? profile->id : 0;
}

// The id is looked up in this side's own profile table, so both partners need the same ids for the
// frame rate to fit. An unknown id changes nothing.
void VideoRtpRtcp::applyProfileId(int id) {
  BandwidthProfilePtr profile = profiles_->profileById(id);
  if (profile && cc_) cc_->SetRemoteFrameRate(profile->fps);
}

// With the estimate off, onNetworkChanged takes fixedKbps as its target and checkRtcpTimeout does
// nothing. The switch itself applies no rate; the next network change does.
void VideoRtpRtcp::enableBwEstimate(bool on, int fixedKbps) {
  RORA_LOG("VideoRtpRtcp::enableBwEstimate:bitrate:%d", fixedKbps);
  bweOn_ = on;
  fixedKbps_ = fixedKbps;
}

void VideoRtpRtcp::setBitrateLimit(int minKbps, int startKbps, int maxKbps) {
  RORA_LOG("Set video bitrate limit, [%d, %d], start:%d", minKbps, maxKbps, startKbps);
  maxKbps_ = maxKbps;
  minKbps_ = minKbps;
  // A start of 0 may mean "keep going": with keepStartOnZero_ set, the last estimate and the
  // profiles' start stay as they are. Otherwise the start replaces the estimate, so 300 makes it
  // 300000 bps and a plain 0 makes it 0, which checkSuspendResume then reads as below any positive
  // minimum.
  const bool keepStart = startKbps == 0 && keepStartOnZero_;
  if (!keepStart) lastEstimateBps_ = static_cast<uint32_t>(startKbps) * 1000;
  if (cc_) {
    cc_->SetBweBitrates(minKbps * 1000, startKbps * 1000, maxKbps * 1000);
    // The estimate the partner is told of never falls below the call's minimum.
    cc_->SetRembMinBitrate(minKbps * 1000);
    // Layered sending may pad up to the top of its range, so that the estimate can grow past what
    // the layers being sent carry and the next layer can be reached.
    if (callType_ == 1 || callType_ == 2)
      cc_->SetAllocatedSendBitrateLimits(int64_t{minKbps} * 1000, int64_t{maxKbps} * 1000, int64_t{maxKbps} * 1000);
  }
  if (!keepStart) profiles_->setStartBitrate(startKbps);
}

void VideoRtpRtcp::setMaxBitrateOverride(int kbps) { maxOverrideKbps_ = kbps; }

void VideoRtpRtcp::setBweParams(const BweParams& params) {
  {
    // The lock covers the copy alone. The control steps work on a copy of the parameters for their
    // whole run, so a change made meanwhile takes effect at their next run.
    rtc::CritScope cs(&paramsLock_);
    params_ = params;
  }
  if (cc_)
    cc_->SetRemoteRateControlParams(params.holdToInc, params.holdToIncThreshold, params.bweLimitRate,
                                    params.bweLimitThreshold, params.bweMinResetMs);
}

void VideoRtpRtcp::setLossThresholds(int lowPercent, int highPercent, int lowRttMs, int highRttMs) {
  // A value of 0 or less leaves the stored threshold alone, while the controller below receives
  // the arguments exactly as passed.
  if (lowPercent > 0) lowLoss_ = lowPercent;
  if (highPercent > 0) highLoss_ = highPercent;
  if (cc_ && !cc_->IsSendSideMode())
    if (webrtc::BitrateController* controller = cc_->GetBitrateController())
      controller->SetLossThresholds(lowPercent, highPercent, lowRttMs, highRttMs);
}

// Forgets timing and round trips but not the suspension, which resumeVideo ends. With lastRtcpMs_
// at 0 the next checkRtcpTimeout merely starts the clock instead of halving at once, and
// onNetworkChanged treats RTCP as stale until a packet or markActivity sets the time again.
void VideoRtpRtcp::clear() {
  stableTimer_.stop();
  holdTimer_.stop();
  {
    rtc::CritScope suspension(&suspendLock_);
    belowTimer_.stop();
    aboveTimer_.stop();
    timeoutBelowTimer_.stop();
    timeoutAboveTimer_.stop();
  }
  {
    rtc::CritScope cs(&rttLock_);
    rttCount_ = 0;
    rttNext_ = 0;
  }
  lastRtcpMs_ = 0;
}

void VideoRtpRtcp::setFastStartParams(int thresholdKbps, int percent) {
  if (cc_ && !cc_->IsSendSideMode())
    if (webrtc::BitrateController* controller = cc_->GetBitrateController())
      controller->SetFastStart(thresholdKbps, percent);
}

void VideoRtpRtcp::fillBweStatistics(webrtc::ReceiveBandwidthEstimatorStats* stats) {
  // Outside send-side mode the caller's structure is left untouched, so it has to be initialised
  // beforehand.
  if (!cc_ || !stats || !cc_->IsSendSideMode()) return;
  if (webrtc::RemoteBitrateEstimator* estimator = cc_->GetRemoteBitrateEstimator(true)) estimator->GetStats(stats);
}

int VideoRtpRtcp::avgRtt() const {
  rtc::CritScope cs(&const_cast<rtc::CriticalSection&>(rttLock_));
  if (rttCount_ == 0) return 0;
  int64_t sum = 0;
  // The ring fills from slot 0, so the first rttCount_ slots are the valid ones both before and
  // after it wraps. Samples of 40, 50 and 60 ms give 50; with no sample the result is 0.
  for (int i = 0; i < rttCount_; ++i) sum += rtts_[i];
  return static_cast<int>(sum / rttCount_);
}

void VideoRtpRtcp::onNetworkChanged(uint32_t estimateBps, uint8_t fractionLost, int64_t rttMs) {
  // The owner sees the raw estimate, before the limits, the hold and the NACK deduction below.
  // What is finally applied arrives through onVideoTargetBitrate.
  if (Callback* callback = callback_.load())
    callback->onVideoNetworkChanged(estimateBps, fractionLost, rttMs,
                                     links_ ? links_->congestionWindowFillRatio() : 0.0f);
  {
    rtc::CritScope cs(&rttLock_);
    rtts_[rttNext_] = rttMs;
    // Five slots, the oldest overwritten first, so avgRtt follows a lasting change within five
    // network changes.
    rttNext_ = (rttNext_ + 1) % 5;
    rttCount_ = std::min(rttCount_ + 1, 5);
  }
  if (stageTraceEnabled()) noteStage("estimate_kbps", estimateBps / 1000);
  lastEstimateBps_ = estimateBps;
  lastRttMs_ = rttMs;
  lastFractionLost_ = fractionLost;
  // The estimate has been stored by now, so bitrateInfo and the suspend check stay current even
  // without links.
  if (!links_) return;

  int64_t target;
  if (bweOn_) {
    // A positive override replaces the call's maximum, even by a higher value, while the network
    // cap can just lower the ceiling. The minimum is applied last and wins over both. With a
    // maximum of 1500, a cap of 800 and a minimum of 150, an estimate of 1200 kbps gives 800 and
    // one of 100 gives 150.
    int64_t ceiling = (maxOverrideKbps_ > 0 ? maxOverrideKbps_.load() : maxKbps_.load()) * int64_t{1000};
    if (const int cap = networkCapKbps_.load(); cap > 0) ceiling = std::min<int64_t>(ceiling, cap * int64_t{1000});
    target = std::max<int64_t>(std::min<int64_t>(estimateBps, ceiling), minKbps_ * int64_t{1000});
  } else {
    target = fixedKbps_ * int64_t{1000};
  }

  const BweParams params = bweParams();
  const int64_t now = currentTimeMs();
  const bool rtcpFresh = now - lastRtcpMs_ <= params.rtcpTimeoutMs;
  // Bridges short dips. Once the stable timer has run for stableTimeMs, a target below the
  // threshold is lifted to it until the hold timer reaches holdTimeMs. With a threshold of 300, a
  // drop to 200 is sent as 300 for that time and as 200 afterwards. Stale RTCP switches this off,
  // since a lifted rate would then rest on old reports.
  if (params.holdThresholdKbps != 0 && rtcpFresh) {
    if (target / 1000 < params.holdThresholdKbps) {
      if (stableTimer_.isRunning() && stableTimer_.hasElapsed(params.stableTimeMs)) {
        if (holdTimer_.isRunning() && holdTimer_.hasElapsed(params.holdTimeMs))
          stableTimer_.stop();
        else
          target = params.holdThresholdKbps * int64_t{1000};
      }
      // Started on the first low target and left running on later ones, so the hold time counts
      // from the beginning of the dip.
      if (!holdTimer_.isRunning()) holdTimer_.start();
    } else {
      holdTimer_.stop();
      if (!stableTimer_.isRunning()) stableTimer_.start();
    }
  }

  // Call types 1 and 2 skip the profiles and keep the clamped target. The profile in use is
  // fetched before selectProfile, because the comparison afterwards decides whether the owner is
  // told.
  if (callType_ != 1 && callType_ != 2) {
    BandwidthProfilePtr before = profiles_->currentProfile();
    BandwidthProfilePtr profile = profiles_->selectProfile(
        static_cast<int>(links_->availableBandwidthBps() / 1000), avgRtt());
    // Without a profile nothing is applied: encoder, pacer and currentTargetKbps_ keep the values
    // of the previous pass.
    if (!profile) return;
    if (Callback* callback = callback_.load(); callback && profile != before) callback->onBandwidthProfile(profile);
    if (profile != before && stageTraceEnabled()) noteStage("profile_id", profile->id);
    // A profile's own bitrate replaces the target and thereby the clamp and hold above. Otherwise
    // the limit by round trip may change it, where a result of 0 or less means no limit.
    if (useProfileBitrate_) {
      target = profile->bitrate * int64_t{1000};
    } else if (rttLimit_) {
      const int limited =
          profiles_->limitByRttAndResolution(static_cast<int>(target / 1000), avgRtt());
      if (limited > 0) target = limited * int64_t{1000};
    }
  }

  if (params.subtractNackOverhead) {
    // Resent packets use the same link, so their rate is taken off the target, though not below
    // the minimum. With a minimum of 300 kbps, a target of 500 and 80 of NACK traffic give 420;
    // with 250 of NACK traffic the remaining 250 is raised to 300.
    const int64_t nack = links_->nackBitrateBps();
    const int64_t floor = minKbps_ * int64_t{1000};
    target = (target < nack || target - nack < floor) ? floor : target - nack;
  }
  currentTargetKbps_ = static_cast<int>(target / 1000);
  applyTarget(static_cast<uint32_t>(target));
}

// The one place where a rate takes effect, shared by the normal and the time-out path; it uses
// links_ unchecked, so callers test it first. Loss and round trip come from the last network
// change.
void VideoRtpRtcp::applyTarget(uint32_t targetBps) {
  links_->setEncoderTarget(targetBps, lastFractionLost_, lastRttMs_);
  if (Callback* callback = callback_.load()) callback->onVideoTargetBitrate(targetBps);
  links_->setSendBitrate(targetBps);
  const int kbps = static_cast<int>(targetBps / 1000);
  // The pacer's upper rate is two and a half times the target, so a large frame can drain faster
  // than the average: 400 kbps allows 1000. The lower rate is 0.
  links_->setPacingRates(kbps, static_cast<int>(kbps * 2.5), 0);
}

void VideoRtpRtcp::checkRtcpTimeout() {
  if (!bweOn_ || !links_) return;
  const int64_t now = currentTimeMs();
  // Zero means that no RTCP time is known yet. The first check starts the clock, so a new session
  // gets a full time-out before its rate is cut.
  if (lastRtcpMs_ == 0) {
    lastRtcpMs_ = now;
    return;
  }
  const BweParams params = bweParams();
  if (now - lastRtcpMs_ <= params.rtcpTimeoutMs) return;
  // Half the last estimate, but at least the minimum: 800 kbps with a minimum of 150 goes to 400,
  // then 200, then 150.
  uint32_t c = std::max<uint32_t>(lastEstimateBps_ / 2, static_cast<uint32_t>(minKbps_) * 1000);
  links_->setSendSideEstimate(c);
  // Kept as the last estimate, so that each check without RTCP halves again down to the minimum
  // (the halving repeats); a controller that reports only changes would otherwise leave it at half.
  lastEstimateBps_ = c;

  if (params.suspendThresholdKbps > 0 && !legacyPartner_) {
    // Held through the decision and the owner's callback, because checkSuspendResume and
    // resumeVideo change the same flags and timers. The owner must not wait inside the callback
    // for another thread that needs this lock.
    rtc::CritScope suspension(&suspendLock_);
    // Timers of their own: the suspend check, on every network change, judges the video's own
    // share against the minimum and would restart these on each run.
    const bool below = static_cast<int>(c / 1000) < params.suspendThresholdKbps;
    (below ? timeoutBelowTimer_ : timeoutAboveTimer_).setRunning(true);
    (below ? timeoutAboveTimer_ : timeoutBelowTimer_).stop();
    int32_t elapsed = 0;
    // The frames are marked suspended even when the suspend check flagged the video first: the
    // partner knows suspended video only by its payload type.
    if (!payloadTypeOverridden_ && timeoutBelowTimer_.isRunning() &&
        timeoutBelowTimer_.hasElapsedGet(params.suspendTimeMs, elapsed)) {
      RORA_LOG("BWE below %d for %d, suspend video", params.suspendThresholdKbps, elapsed);
      links_->setPayloadTypeOverride(kSuspendedPayloadType);
      payloadTypeOverridden_ = true;
      // The exchange returns the old value, so the owner hears of the suspension once even if
      // checkSuspendResume set the flag earlier.
      if (!suspended_.exchange(true))
        if (Callback* callback = callback_.load()) callback->onVideoSuspended(true, 0);
    } else if ((suspended_ || payloadTypeOverridden_) && timeoutAboveTimer_.isRunning() &&
               timeoutAboveTimer_.hasElapsedGet(params.resumeTimeMs, elapsed)) {
      RORA_LOG("BWE above %d for %d, resume video", params.suspendThresholdKbps, elapsed);
      clearPayloadTypeOverride();
      if (suspended_.exchange(false))
        if (Callback* callback = callback_.load()) callback->onVideoSuspended(false, 0);
    }
  }
  // Leaves the hold in onNetworkChanged without a stable period. When reports return, a low target
  // therefore goes through as it is until the target has been at the threshold for the stable time
  // again.
  stableTimer_.stop();
  holdTimer_.start();

  if (callType_ == 0) {
    BandwidthProfilePtr before = profiles_->currentProfile();
    // The profile is picked with the lowered rate and a round trip of 0, since the stored samples
    // date from before the silence.
    BandwidthProfilePtr profile = profiles_->selectProfile(static_cast<int>(c / 1000), 0);
    // No profile means no new target, although the lowered estimate has already been stored and
    // handed to the links.
    if (!profile) return;
    if (Callback* callback = callback_.load(); callback && profile != before) callback->onBandwidthProfile(profile);
    if (useProfileBitrate_) c = static_cast<uint32_t>(profile->bitrate) * 1000;
  }
  applyTarget(c);
  // Restarting the clock makes the next reduction wait for another full time-out. Without
  // decreaseByStep each further check reduces the rate again while the silence lasts.
  if (params.decreaseByStep) lastRtcpMs_ = now;
}

void VideoRtpRtcp::checkSuspendResume(bool skipA, bool skipB) {
  rtc::CritScope suspension(&suspendLock_);
  // Either flag blocks a new suspension but not the way back: video that is already suspended is
  // still checked, so it can resume.
  if (!suspended_ && (skipA || skipB)) return;
  const int e = static_cast<int>(lastEstimateBps_ / 1000);
  // The limit here is the call's minimum rate; the suspendThresholdKbps parameter belongs to the
  // time-out path.
  const int threshold = minKbps_;
  const float ratio = links_ ? links_->congestionWindowFillRatio() : 0.0f;
  if (e < threshold) {
    belowTimer_.setRunning(true);
    aboveTimer_.stop();
  } else if (!suspended_ || ratio <= 0.3f) {
    belowTimer_.stop();
    aboveTimer_.setRunning(true);
  }
  const BweParams params = bweParams();
  // A suspension of the RTCP time-out holds while the reports stay away.
  const bool heldByTimeout = payloadTypeOverridden_ && currentTimeMs() - lastRtcpMs_ > params.rtcpTimeoutMs;
  int32_t elapsed = 0;
  // The estimate has to stay low for the whole suspendTimeMs, because any pass with enough
  // bandwidth stops the below timer. A short dip thus does not interrupt the video.
  if (!suspended_ && belowTimer_.isRunning() && belowTimer_.hasElapsed(params.suspendTimeMs)) {
    RORA_LOG("BWE below %dkbps suspend video !!!", threshold);
    suspended_ = true;
    if (Callback* callback = callback_.load()) callback->onVideoSuspended(true, 0);
  } else if (suspended_ && !heldByTimeout && aboveTimer_.isRunning() &&
             aboveTimer_.hasElapsedGet(params.resumeTimeMs, elapsed)) {
    RORA_LOG("BWE above %dkbps for %d(ms), resume video !!!", threshold, elapsed);
    clearPayloadTypeOverride();
    suspended_ = false;
    if (Callback* callback = callback_.load()) callback->onVideoSuspended(false, 0);
  } else {
    return;
  }
  // Reached after a switch in either direction. Both timers restart from nothing, so the opposite
  // switch needs its full time again; the return above leaves them counting.
  belowTimer_.stop();
  aboveTimer_.stop();
}

void VideoRtpRtcp::loadBandwidthProfiles(
    const std::string& text, const BandwidthProfileIntervals& intervals,
    BandwidthProfileManager::BandwidthProfileManagerCb* callback) {
  // Callback and intervals are set before the text is loaded, so the manager already has them
  // while it takes in the profiles.
  profiles_->setCallback(callback);
  profiles_->setIntervals(intervals);
  if (!profiles_->loadProfiles(text, "bwProfiles")) {
    // The text comes from outside this class and may carry credentials, hence the redaction before
    // it reaches the log.
    RORA_LOG("Invalid bandwidth profile:%s", redactSecrets(text).c_str());
    RORA_LOG("Use default bandwidth profile");
  }
  profiles_->dump();
}

// Resumes without looking at the estimate or at whether video was suspended, and reports to the
// owner in either case. All four timers stop, so time counted earlier cannot trigger an immediate
// new suspension.
void VideoRtpRtcp::resumeVideo(int reason) {
  rtc::CritScope suspension(&suspendLock_);
  belowTimer_.stop();
  aboveTimer_.stop();
  timeoutBelowTimer_.stop();
  timeoutAboveTimer_.stop();
  clearPayloadTypeOverride();
  suspended_ = false;
  if (Callback* callback = callback_.load()) callback->onVideoSuspended(false, reason);
}

// Video that resumes by any path carries its codec's payload type again: a suspension of the RTCP
// time-out left to another path would otherwise keep marking every frame suspended.
void VideoRtpRtcp::clearPayloadTypeOverride() {
  // Callers may call this on any resume; without an active override the module is left alone.
  if (!payloadTypeOverridden_) return;
  payloadTypeOverridden_ = false;
  if (links_) links_->setPayloadTypeOverride(0);
}


// ---------------------------------------------------------------- session over the kit module

// The bitrate control's links over the module, the coding module and the congestion controller.
class VideoRtpRtcp::ModuleLinks : public VideoRtpRtcp::Links {
 public:
  // Borrows the session and uses its controller, coding module and RTP module without null checks.
  // setUpSession creates the links just when these parts exist, and the destructor removes them
  // before the module.
  explicit ModuleLinks(VideoRtpRtcp* s) : s_(s) {}
  void setEncoderTarget(uint32_t bps, uint8_t fractionLost, int64_t rttMs) override {
    s_->codingModule_->SetChannelParameters(bps, fractionLost, rttMs);
  }
  void setPacingRates(int kbps, int maxKbps, int minKbps) override {
    s_->cc_->UpdatePacerBitrate(kbps, maxKbps, minKbps);
  }
  uint32_t nackBitrateBps() override {
    // BitrateSent reports all four rates together; the NACK part is what onNetworkChanged
    // subtracts.
    uint32_t total = 0, video = 0, fec = 0, nack = 0;
    s_->module_->BitrateSent(&total, &video, &fec, &nack);
    return nack;
  }
  // The profile is chosen with the controller's current available-bandwidth estimate, not its
  // smoothed target.
  uint32_t availableBandwidthBps() override { return s_->cc_->GetEstimatedBitrate(false); }
  // The bitrate controller takes a new estimate one way only: the relay packetization's estimate
  // reset (packetization mode 1) goes through the same start bitrate.
  void setSendSideEstimate(uint32_t bps) override {
    // In send-side mode the request is dropped, so a time-out lowers the session's own rates but
    // not the controller's estimate.
    if (s_->cc_->IsSendSideMode()) return;
    if (webrtc::BitrateController* controller = s_->cc_->GetBitrateController())
      controller->SetStartBitrate(static_cast<int>(bps));
  }
  void setPayloadTypeOverride(int payloadType) override { s_->module_->SetForcedPayloadType(payloadType); }
  float congestionWindowFillRatio() override { return static_cast<float>(s_->cc_->GetCongestionWindowFillRatio()); }
  void setSendBitrate(uint32_t bps) override {
    for (webrtc::RtpRtcp* module : s_->modules_) module->SetTargetSendBitrate(bps);
  }

 private:
  VideoRtpRtcp* const s_;
};

// The congestion controller's receive-side estimators as the video receiver feeds them.
class VideoRtpRtcp::EstimatorSource : public webrtc::ReceiveEstimatorSource {
 public:
  explicit EstimatorSource(webrtc::cc::CongestionControllerInterface* cc) : cc_(cc), remb_(cc, false), sendSide_(cc, true) {}
  int mode() const override { return cc_->mode(); }
  webrtc::ReceiveBitrateEstimator* estimator(bool sendSide) override {
    // A feed without an estimator behind it is reported as null, because its IncomingPacket uses
    // the pointer unchecked.
    Feed& feed = sendSide ? sendSide_ : remb_;
    return feed.estimator ? &feed : nullptr;
  }

 private:
  // Wraps one controller estimator in the receiver's interface. The pointer is fetched once at
  // construction and the send-side feed stays empty in kModeOrgREMB, so the controller's mode has
  // to be settled before the session is built.
  struct Feed : public webrtc::ReceiveBitrateEstimator {
    Feed(webrtc::cc::CongestionControllerInterface* cc, bool sendSide)
        : estimator(cc->mode() == webrtc::cc::kModeOrgREMB && sendSide ? nullptr : cc->GetRemoteBitrateEstimator(sendSide)) {}
    void IncomingPacket(int64_t arrivalMs, size_t size, const webrtc::RTPHeader& header, bool paced) override {
      estimator->IncomingPacket(arrivalMs, size, header, paced ? 1 : 0);
    }
    webrtc::RemoteBitrateEstimator* const estimator;
  };
  webrtc::cc::CongestionControllerInterface* const cc_;
  Feed remb_, sendSide_;  // Test seam: the estimator a test puts in place.
};

// The module's RTCP packet-type counters go to a registered observer, of which there is none in
// this program; nothing reads the counters, so none are kept.
class VideoRtpRtcp::PacketTypeCounters : public webrtc::RtcpPacketTypeCounterObserver {
 public:
  void RtcpPacketTypesCounterUpdated(uint32_t ssrc, const webrtc::RtcpPacketTypeCounter& counter) override {
    rtc::CritScope cs(&lock_);
    if (observer_) observer_->RtcpPacketTypesCounterUpdated(ssrc, counter);
  }

 private:
  rtc::CriticalSection lock_;
  webrtc::RtcpPacketTypeCounterObserver* observer_ = nullptr;
};

// Receiver reports go to the controller's observer and to the session.
class VideoRtpRtcp::ReportForwarder : public webrtc::RtcpBandwidthObserver {
 public:
  ReportForwarder(VideoRtpRtcp* session, webrtc::RtcpBandwidthObserver* controller)
      : session_(session), controller_(controller) {}
  // A bandwidth estimate from the partner concerns the controller alone; the session sees its
  // effect later as a network change.
  void OnReceivedEstimatedBitrate(uint32_t bps) override {
    if (controller_) controller_->OnReceivedEstimatedBitrate(bps);
  }
  void OnReceivedRtcpReceiverReport(const webrtc::ReportBlockList& blocks, int64_t rttMs, int64_t nowMs) override {
    if (controller_) controller_->OnReceivedRtcpReceiverReport(blocks, rttMs, nowMs);
    session_->OnRtcpReceiverReport(blocks, rttMs, nowMs);
  }

 private:
  VideoRtpRtcp* const session_;
  webrtc::RtcpBandwidthObserver* const controller_;
};

// The session starts without links and without a callback. setUpSession sets the links when the
// configuration has all the parts they need; until a callback is set, the notifications are
// skipped.
VideoRtpRtcp::VideoRtpRtcp(const Config& config)
    : links_(nullptr),
      callback_(nullptr),
      callType_(config.callType),
      alwaysLayeredHistory_(config.alwaysLayeredHistory),
      keepStartOnZero_(config.keepStartOnZero),
      deliverPaddedPayloads_(config.deliverPaddedPayloads),
      processThread_(config.processThread),
      cc_(config.congestionController),
      videoCoding_(config.videoCoding),
      codingModule_(config.videoCoding ? config.videoCoding->getCodingModule() : nullptr),
      audioDevice_(config.audioDevice),
      audioSession_(config.audioSession),
      syncStatistician_(config.syncStatistician),
      clock_(config.clock ? config.clock : webrtc::Clock::GetRealTimeClock()),
      profiles_(std::make_shared<BandwidthProfileManager>()) {
  setUpSession();
}


// Builds the parts in order of dependency: statistics adapters, then the receiver, then the module
// that uses both, then the registrations with process thread and controller. Later steps use the
// raw pointers of earlier ones, so moving a step up can hand out a null pointer.
void VideoRtpRtcp::setUpSession() {
  nackEnabled_ = true;
  lastRtcpMs_ = 0;
  packetTypeCounters_ = std::make_unique<PacketTypeCounters>();
  headerParser_.reset(webrtc::RtpHeaderParser::Create());
  // Round trips travel from the module through rttAdapter_ into callStats_ and come back to this
  // session in OnRttUpdate.
  callStats_.RegisterStatsObserver(this);
  rttAdapter_ = std::make_unique<RttStatsAdapter>(&callStats_);
  if (cc_) {
    // As in the audio session: the session's set-up gives the controller its RTT statistics,
    // although the controller's own description has its callers register none.
    cc_->RegisterCallStats(&callStats_);
    cc_->GetRemoteBitrateEstimator(false);
  }
  statisticsProxy_ = std::make_unique<VideoStatisticsProxy>();

  if (cc_) estimatorSource_ = std::make_unique<EstimatorSource>(cc_);
  // The receiver exists before the module because the module is configured with its receive
  // statistics. The link the other way follows through SetRtpRtcpModule once the module has been
  // created.
  receiver_ = std::make_unique<webrtc::ViEReceiver>(videoCoding_, estimatorSource_.get(), this,
                                                    static_cast<webrtc::CallType>(callType_),
                                                    syncStatistician_ ? this : nullptr);
  const bool sendSide = cc_ && cc_->IsSendSideMode();
  if (sendSide) receiver_->SetReceiveTransportSequenceNumber(true, webrtc::kRtpExtensionTransportSequenceNumber);
  receiver_->GetReceiveStatistics()->RegisterRtcpStatisticsCallback(statisticsProxy_.get());
  receiver_->setDeliverPaddedPayloads(deliverPaddedPayloads_);
  receiver_->StartReceive();
  receiver_->setCallback(this);

  payloadRouter_ = std::make_unique<webrtc::PayloadRouter>();
  payloadRouter_->set_active(true);

  reportForwarder_ = std::make_unique<ReportForwarder>(this, cc_ ? cc_->GetBandwidthObserver() : nullptr);
  // The configuration holds plain pointers to this session and its members. They must be in place
  // before CreateRtpRtcp and stay alive until module_ is gone.
  webrtc::RtpRtcp::Configuration moduleConfig;
  moduleConfig.audio = false;
  moduleConfig.clock = clock_;
  moduleConfig.receive_statistics = receiver_->GetReceiveStatistics();
  moduleConfig.outgoing_transport = this;
  moduleConfig.intra_frame_callback = this;
  moduleConfig.multi_sync_callback = this;
  moduleConfig.bandwidth_callback = reportForwarder_.get();
  moduleConfig.rtt_stats = rttAdapter_.get();
  moduleConfig.rtcp_packet_type_counter_observer = packetTypeCounters_.get();
  moduleConfig.always_layered_history = alwaysLayeredHistory_;
  // Without a controller these fields keep their defaults, and the module gets no pacer, transport
  // sequence numbers or transport feedback from here.
  if (cc_) {
    moduleConfig.transport_feedback_callback = cc_->GetTransportFeedbackObserver();
    moduleConfig.transport_sequence_number_allocator = cc_->packet_router();
    moduleConfig.paced_sender = cc_->pacer();
  }
  module_.reset(webrtc::RtpRtcp::CreateRtpRtcp(moduleConfig));

  if (sendSide) {
    // Sender and parser use the same id, 5, and the partner has to use it too, or the extension is
    // not recognised.
    module_->RegisterSendRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, 5);
    headerParser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, 5);
  }
  if (callType_ == 1 || callType_ == 2) {
    // Call type 2 uses the short form of the group extension and type 1 the other. The extension's
    // own enum value serves as its id, and receiver, parser and sender must all register the same
    // pair, so a change belongs in all three.
    const webrtc::RtpExtensionType group =
        callType_ == 2 ? webrtc::kRtpExtensionSFUShort : webrtc::kRtpExtensionSFU;
    const uint8_t groupId = static_cast<uint8_t>(group);
    receiver_->SetReceiveExtension(true, group, groupId);
    receiver_->SetReceiveRapidSyncStatus(true, webrtc::kRtpExtensionRapidSync);
    headerParser_->RegisterRtpHeaderExtension(group, groupId);
    headerParser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionRapidSync, webrtc::kRtpExtensionRapidSync);
    module_->RegisterSendRtpHeaderExtension(group, groupId);
    module_->RegisterSendRtpHeaderExtensionWithInterval(webrtc::kRtpExtensionRapidSync, webrtc::kRtpExtensionRapidSync, 0);
    // The absolute send time is added just in hybrid mode, and again on all three sides.
    if (cc_ && cc_->mode() == webrtc::cc::kModeHybrid) {
      receiver_->SetReceiveAbsoluteSendTimeStatus(true, webrtc::kRtpExtensionAbsoluteSendTime);
      headerParser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionAbsoluteSendTime, webrtc::kRtpExtensionAbsoluteSendTime);
      module_->RegisterSendRtpHeaderExtension(webrtc::kRtpExtensionAbsoluteSendTime, webrtc::kRtpExtensionAbsoluteSendTime);
    }
  }
  module_->SetSendingStatus(true);
  module_->SetSendingMediaStatus(true);
  module_->SetRTCPStatus(webrtc::kRtcpCompound);
  // Keeps up to 600 sent packets so that the partner's NACKs can be answered; older ones can no
  // longer be resent.
  module_->SetStorePacketsStatus(true, 600);
  // Read once at this point: a later setMaxPacketSize does not reach this module. The value has to
  // fit in 16 bits.
  module_->SetMaxTransferUnit(static_cast<uint16_t>(maxPacketSize()));

  syncModule_ = std::make_unique<webrtc::ViESyncModule>(codingModule_);
  // From here on the process thread may call into these modules at any time. A module registered
  // here needs its counterpart in the destructor.
  if (processThread_) {
    processThread_->RegisterModule(module_.get());
    processThread_->RegisterModule(&callStats_);
    if (codingModule_) processThread_->RegisterModule(codingModule_);
    processThread_->RegisterModule(receiver_->GetReceiveStatistics());
    processThread_->RegisterModule(syncModule_.get());
  }
  receiver_->SetRtpRtcpModule(module_.get());
  receiver_->SetNackStatus(true, 50);
  modules_.push_back(module_.get());
  payloadRouter_->SetSendingRtpModules(modules_);

  if (cc_) {
    cc_->packet_router()->AddRtpModule(module_.get(), cc_->mode() == webrtc::cc::kModeHybrid);
    cc_->SetRembStatus(true, false, module_.get());
    // Provisional limits in bits per second, 100, 200 and 1800 kbps, in force until
    // setBitrateLimit supplies the call's own.
    cc_->SetBweBitrates(100000, 200000, 1800000);
  }
  if (codingModule_) {
    // Receive timing (ms): the minimum receiver delay (also the timing's minimum playout delay of every receiver
    // made later), the minimum playout delay and the render delay.
    codingModule_->SetMinReceiverDelay(100);
    codingModule_->SetMinimumPlayoutDelay(100, 0);
    codingModule_->SetRenderDelay(10);
  }

  // RED and ULPFEC are made known to the receiver from the start, with the payload types
  // setFecStatus uses for sending, so protected packets can be unpacked whether or not this side
  // sends FEC.
  webrtc::VideoCodec fec;
  std::snprintf(fec.plName, sizeof(fec.plName), "%s", "ulpfec");
  fec.codecType = webrtc::kVideoCodecULPFEC;
  fec.plType = kUlpfecPayloadType;
  receiver_->SetReceiveCodec(fec);
  webrtc::VideoCodec red;
  std::snprintf(red.plName, sizeof(red.plName), "%s", "red");
  red.codecType = webrtc::kVideoCodecRED;
  red.plType = kRedPayloadType;
  receiver_->SetReceiveCodec(red);
  // The codec database's default settings for these three codecs let the receiver accept their
  // streams before registerPayload is called.
  for (webrtc::VideoCodecType type : {webrtc::kVideoCodecH264, webrtc::kVideoCodecH265, webrtc::kVideoCodecOpenH264SVC}) {
    webrtc::VideoCodec codec;
    webrtc::VCMCodecDataBase::Codec(type, &codec);
    receiver_->SetReceiveCodec(codec);
  }
  // Lip sync over the voice engine needs an audio session. Without one avSync_ stays empty, and
  // configureAvSync then has nothing to do for call types 0 and 3.
  if (audioSession_) {
    avSync_ = std::make_unique<VideoAudioSync>(audioDevice_, audioSession_->rtpRtcpModule(), audioSession_->rtpReceiver());
    if (videoCoding_) videoCoding_->setAudioVideoSync(avSync_.get());
  }
  // All three parts are required because the links use them unchecked. If one is missing, links_
  // is null and network changes are stored but not applied.
  if (cc_ && codingModule_ && videoCoding_) moduleLinks_ = std::make_unique<ModuleLinks>(this);
  links_ = moduleLinks_.get();
  stableTimer_.start();
  RORA_LOG("Create VideoRtpRtcp: _callType=%d", callType_);
}

VideoRtpRtcp::~VideoRtpRtcp() {
  // A session built over foreign links has no module and registered nothing.
  if (!module_) return;
  if (processThread_) {
    // The process thread comes first, so that it no longer calls into objects the following steps
    // take apart.
    processThread_->DeRegisterModule(module_.get());
    processThread_->DeRegisterModule(&callStats_);
    if (codingModule_) processThread_->DeRegisterModule(codingModule_);
    processThread_->DeRegisterModule(receiver_->GetReceiveStatistics());
    processThread_->DeRegisterModule(syncModule_.get());
  }
  if (cc_) {
    cc_->packet_router()->RemoveRtpModule(module_.get());
    cc_->SetRembStatus(false, false, module_.get());
    cc_->DeregisterCallStats(&callStats_);
  }
  callStats_.DeregisterStatsObserver(this);
  // Cleared before the object is destroyed, so the control methods find null rather than a
  // dangling pointer.
  links_ = nullptr;
  moduleLinks_.reset();
  // The receiver has to forget the module before the module goes, and the module goes before the
  // receiver, whose receive statistics it was given. Likewise the sync module is released before
  // avSync_, which configureAvSync handed to it.
  receiver_->SetRtpRtcpModule(nullptr);
  if (videoCoding_ && avSync_) videoCoding_->setAudioVideoSync(nullptr);
  syncModule_.reset();
  avSync_.reset();
  module_.reset();
  receiver_.reset();
}

void VideoRtpRtcp::setLocalSsrc(uint32_t ssrc) {
  rtc::CritScope cs(&ssrcLock_);
  // Module and stored copy change under one lock, so two concurrent callers cannot leave them with
  // different SSRCs.
  if (module_) module_->SetSSRC(ssrc);
  localSsrc_ = ssrc;
}

uint32_t VideoRtpRtcp::localSsrc() const {
  rtc::CritScope cs(&ssrcLock_);
  return localSsrc_;
}

uint32_t VideoRtpRtcp::remoteSsrc() const {
  rtc::CritScope cs(&ssrcLock_);
  return remoteSsrc_;
}

// The codec is registered for sending first and then with the receiver. True means that both
// accepted it; a refusal by the module ends the call before the receiver is asked.
bool VideoRtpRtcp::registerPayload(const webrtc::VideoCodec& codec) {
  if (!module_) return false;
  const int32_t result = module_->RegisterSendPayload(codec);
  if (result != 0) {
    RORA_LOG("Fail to register send payload for rtp_rtcp module:%d", result);
    return false;
  }
  if (receiver_ && !receiver_->SetReceiveCodec(codec)) {
    RORA_LOG("%s", "Fail to register payload for video receiver");
    return false;
  }
  return true;
}

int VideoRtpRtcp::setFecStatus(bool on) {
  if (!module_) return 0;
  module_->SetGenericFECStatus(on, kRedPayloadType, kUlpfecPayloadType);
  return 0;
}

void VideoRtpRtcp::setProtection(const webrtc::FecProtectionParams* deltaParams,
                                 const webrtc::FecProtectionParams* keyParams, uint32_t* sentVideoRate,
                                 uint32_t* sentNackRate, uint32_t* sentFecRate) {
  uint32_t total = 0, video = 0, fec = 0, nack = 0;
  if (module_) {
    module_->SetFecParameters(deltaParams, keyParams);
    // The rates are measured from packets already sent, so they do not yet reflect the parameters
    // just set. Without a module all three are returned as 0, and null outputs are skipped.
    module_->BitrateSent(&total, &video, &fec, &nack);
  }
  if (sentVideoRate) *sentVideoRate = video;
  if (sentNackRate) *sentNackRate = nack;
  if (sentFecRate) *sentFecRate = fec;
}

void VideoRtpRtcp::setPacketizationMode(int mode) {
  if (mode == 1 && receiver_) {
    RORA_LOG("Use YRTP packetization mode");
    receiver_->setPacketizationMode(webrtc::ViEReceiver::kRelayPacketizationMode);
  }
  // Values outside 1 to 4 fall back to 2, so 0 and 7 both become 2 while 3 stays 3. Mode 1 alone
  // affects this class further, in incomingRtpPacket.
  packetizationMode_ = (mode < 1 || mode > 4) ? 2 : mode;
}

void VideoRtpRtcp::setRembStatus(bool on) {
  if (module_ && cc_) cc_->SetRembStatus(on, on, module_.get());
}

// The caller must supply `header`; it is filled here and also serves the callback and the
// receiver. A packet is dropped when it does not parse or when the owner refuses it.
void VideoRtpRtcp::incomingRtpPacket(const PacketTime& arrival, const YRTPPacket* packet, webrtc::RTPHeader* header) {
  if (!packet || !receiver_ || !header) return;
  const uint8_t* data = packet->payload;
  // A negative length becomes 0; cast directly to size_t it would turn into a huge value.
  const size_t length = packet->payloadLength > 0 ? static_cast<size_t>(packet->payloadLength) : 0;
  // A packet whose header does not parse carries nothing the receive path could use.
  if (!headerParser_->Parse(data, length, header, callType_ == 1 || callType_ == 2)) {
    uint64_t unlogged = 0;
    if (invalidRtpLog_.note(currentTimeMs(), unlogged))
      RORA_LOG("Invalid RTP packet !!!%s", RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  {
    rtc::CritScope cs(&ssrcLock_);
    // The first packet that parses fixes the remote SSRC, even if the owner then refuses that
    // packet. Later packets with another SSRC do not change it.
    if (remoteSsrc_ == 0) {
      remoteSsrc_ = header->ssrc;
      module_->SetRemoteSSRC(remoteSsrc_);
    }
  }
  if (Callback* callback = callback_.load(); callback && !callback->acceptVideoPacket(*header)) return;
  header->payloadTypeFrequency = webrtc::kVideoPayloadTypeFrequency;  // the estimators read it
  webrtc::ViEReceiver::ArrivalInfo info;
  info.timestamp_us = arrival.timestamp;
  // In mode 1 the start of a frame is judged from the RTP headers, using a freshly parsed copy. In
  // the other modes first_packet_of_frame keeps its default.
  if (packetizationMode_ == 1) {
    webrtc::RTPHeader again;
    if (!headerParser_->Parse(data, length, &again, callType_ == 1 || callType_ == 2))
      RORA_LOG_LIMITED("Fail to parse RTP packet");
    else
      info.first_packet_of_frame = frameStart_.isNewFrameStart(again);
  }
  receiver_->ReceivedRTPPacket(data, length, info, *header);
}

void VideoRtpRtcp::incomingRtcpPacket(const YRTPPacket* packet) {
  if (!packet || !receiver_ || packet->payloadLength <= 0) return;
  // Stamped before the packet is processed, so whatever the reports in it trigger already sees
  // RTCP as fresh. Any non-empty packet counts, whatever it contains.
  lastRtcpMs_ = currentTimeMs();
  receiver_->ReceivedRTCPPacket(packet->payload, static_cast<size_t>(packet->payloadLength));
}

// Counts like an arriving RTCP packet: it postpones the time-out without any report having come
// in.
void VideoRtpRtcp::markActivity() { lastRtcpMs_ = currentTimeMs(); }

void VideoRtpRtcp::requestKeyFrame() {
  if (module_ && module_->RequestKeyFrame() != 0) RORA_LOG("Fail to send key frame request");
}

bool VideoRtpRtcp::sendNack(const uint16_t* sequenceNumbers, uint16_t count) {
  // onIncomingRtpPacket clears nackEnabled_ while the partner's video has been suspended for long
  // enough, since resending such frames would waste bandwidth.
  if (!nackEnabled_ || !module_) return false;
  if (module_->SendNACK(sequenceNumbers, count) == -1) {
    std::string text;
    for (uint16_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(sequenceNumbers[i]);
    RORA_LOG("Fail to send NACK request:%s", text.c_str());
    return false;
  }
  return true;
}

// Call types 0 and 3 sync through this session's own module and avSync_, the others through the
// coding module. For types 0 and 3, 0 also covers the case that there is nothing to sync, and -1
// means that the sync module refused.
int VideoRtpRtcp::configureAvSync(int voiceChannel, uint32_t audioSsrc) {
  if (!module_ || !receiver_) return 0;
  if (callType_ == 0 || callType_ == 3) {
    if (!avSync_) return 0;
    if (syncModule_->ConfigureSync(voiceChannel, avSync_.get(), module_.get(), receiver_->GetRtpReceiver()) != 0) {
      RORA_LOG("Fail to config audio video sync module");
      return -1;
    }
    RORA_LOG("Audio video sync config successfully");
    return 0;
  }
  return videoCoding_ ? videoCoding_->configureAvSync(voiceChannel, audioSsrc) : 0;
}

void VideoRtpRtcp::setAvSyncActive(bool active) {
  if (!avSync_ || !receiver_) return;
  avSync_->setEnabled(!active);
  receiver_->ResetRtpReceiver();
}

RtcpReportSummary VideoRtpRtcp::lastReport() const {
  rtc::CritScope cs(&reportLock_);
  return report_;
}

void VideoRtpRtcp::OnRtcpReceiverReport(const webrtc::ReportBlockList& blocks, int64_t rttMs, int64_t) {
  // For a partner that is not legacy, a report refreshes the time here just when its round trip is
  // plausible, 1 to 9999 ms; a legacy partner's reports count with any value.
  if (legacyPartner_ || (rttMs >= 1 && rttMs <= 9999)) lastRtcpMs_ = currentTimeMs();
  if (blocks.empty()) return;
  // A folded remote SSRC sends no reports of its own, so 0 is passed and blocks from any sender
  // match. If none matches, an all-zero summary replaces the stored one; an empty list returned
  // above and kept it.
  RtcpReportSummary summary = summarizeReport(blocks, localSsrc(), remoteSsrc() == webrtc::kFoldedSsrc ? 0 : remoteSsrc(), rttMs);
  // Video RTP time runs at 90 kHz, so 90 units make a millisecond: a jitter of 450 becomes 5 ms.
  summary.jitter /= 90;
  rtc::CritScope cs(&reportLock_);
  report_ = summary;
}

void VideoRtpRtcp::rtcpStatistics(RtcpReportSummary* summary, StreamStats* stats) {
  if (stats) {
    *stats = StreamStats();
    StatisticsProxy::Entry entry;
    // Reads the entry of the lowest SSRC without clearing its maxima, so repeated calls report the
    // peaks since the last takeAll or since the start.
    if (statisticsProxy_ && statisticsProxy_->first(&entry)) {
      stats->fractionLost = entry.last.fraction_lost;
      stats->cumulativeLost = entry.last.cumulative_lost;
      stats->extendedHighestSequenceNumber = entry.last.extended_max_sequence_number;
      stats->jitterMs = entry.last.jitter / 90;
      stats->maxJitterMs = entry.maxJitter / 90;
      stats->maxFractionLost = entry.maxFractionLost;
    }
  }
  if (summary) *summary = lastReport();
}

void VideoRtpRtcp::groupRtcpStatistics(std::map<uint32_t, StreamStats>* perSsrc, RtcpReportSummary* summary) {
  if (perSsrc) {
    perSsrc->clear();
    if (statisticsProxy_) {
      // takeAll clears the maxima for every SSRC, so the peaks cover the time since the previous
      // call. Two independent callers would each see just part of them.
      for (const auto& kv : statisticsProxy_->takeAll()) {
        StreamStats stats;
        stats.fractionLost = kv.second.last.fraction_lost;
        stats.cumulativeLost = kv.second.last.cumulative_lost;
        stats.extendedHighestSequenceNumber = kv.second.last.extended_max_sequence_number;
        stats.jitterMs = kv.second.last.jitter / 90;
        stats.maxJitterMs = kv.second.maxJitter / 90;
        stats.maxFractionLost = kv.second.maxFractionLost;
        (*perSsrc)[kv.first] = stats;
      }
    }
  }
  if (summary) *summary = lastReport();
}

webrtc::ReceiveStatistics* VideoRtpRtcp::receiveStatistics() const {
  return receiver_ ? receiver_->GetReceiveStatistics() : nullptr;
}

bool VideoRtpRtcp::SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) {
  Callback* callback = callback_.load();
  // Reported as sent even without an owner, so the module does not treat a missing callback as a
  // transport failure.
  if (!callback) return true;
  callback->onSendVideoRtp(packet, length, options);
  uint32_t timestamp = 0;
  bool marker = false;
  // The marker bit is set on a frame's last packet, so the trace records when the whole frame has
  // left.
  if (stageTraceEnabled() && rtpTimestampOf(packet, length, &timestamp, &marker) && marker) markStage("sent", timestamp);
  // Told after the hand-over to the owner, with the packet's id and the current time. Send-side
  // estimation compares these send times with the arrival times in the partner's feedback.
  if (cc_ && cc_->IsSendSideMode()) cc_->OnSentPacket(webrtc::SentPacket(options.packet_id, clock_->TimeInMilliseconds()));
  return true;
}

bool VideoRtpRtcp::SendRtcp(const uint8_t* packet, size_t length) {
  if (Callback* callback = callback_.load()) callback->onSendVideoRtcp(packet, length);
  return true;
}

void VideoRtpRtcp::OnReceivedIntraFrameRequest(uint32_t ssrc) {
  if (Callback* callback = callback_.load()) callback->onKeyFrameRequest(ssrc);
}

void VideoRtpRtcp::OnReceivedSLI(uint32_t ssrc, uint8_t) {
  RORA_LOG_LIMITED("VideoRtpRtcp::OnReceivedSLI: ssrc:%d", static_cast<int>(ssrc));
}

void VideoRtpRtcp::OnReceivedRPSI(uint32_t ssrc, uint64_t) {
  RORA_LOG_LIMITED("VideoRtpRtcp::OnReceivedRPSI: ssrc:%d", static_cast<int>(ssrc));
}

void VideoRtpRtcp::OnMultiSyncNotify(uint32_t ssrc, int value) {
  if (!videoCoding_) {
    RORA_LOG("Error: no video coding module.");
    return;
  }
  videoCoding_->onMultiSyncUpdate(ssrc, value);
}

void VideoRtpRtcp::OnLocalSsrcChanged(uint32_t oldSsrc, uint32_t newSsrc) {
  RORA_LOG("VideoRtpRtcp::OnLocalSsrcChanged: old:%u, new:%u", oldSsrc, newSsrc);
}

void VideoRtpRtcp::OnRttUpdate(int64_t, int64_t maxRttMs) {
  if (codingModule_) {
    // Sets the largest round trip first without naming a stream; the loop below then refines it
    // per sender, so the order matters.
    codingModule_->SetReceiveChannelParameters(maxRttMs);
    // A group session receives each partner's stream over that partner's round trip (its reports
    // about our stream measure it); a partner that reports nothing keeps the largest.
    if ((callType_ == 1 || callType_ == 2) && module_)
      for (const auto& kv : reportSenderRtts(*module_)) codingModule_->SetReceiveChannelParameters(kv.second, kv.first);
  }
  if (Callback* callback = callback_.load(); callback && maxRttMs > 0) callback->onVideoRtt(maxRttMs);
}

void VideoRtpRtcp::onIncomingRtpPacket(const uint8_t*, size_t, const webrtc::RTPHeader& header) {
  const BweParams params = bweParams();
  if (params.nackOffTimeMs <= 0) return;
  // Follows the partner's suspension by payload type: the timer runs while suspended frames arrive
  // and stops with the first other packet. After nackOffTimeMs NACKs go off, and that first other
  // packet turns them on again. A time of 0 or less returns above and leaves nackEnabled_
  // unchanged.
  nackOffTimer_.setRunning(header.payloadType == kSuspendedPayloadType);
  if (nackOffTimer_.isRunning() && nackOffTimer_.hasElapsed(params.nackOffTimeMs)) {
    nackEnabled_ = false;
    return;
  }
  if (!nackEnabled_) RORA_LOG("Re-enable video NACK");
  nackEnabled_ = true;
}

void VideoRtpRtcp::OnRtpTiming(uint32_t ssrc, uint32_t rtpTimestamp, int64_t receiveTimeMs) {
  // The receiver was given this session as its timing callback just when a statistician exists;
  // the check covers direct calls as well.
  if (syncStatistician_) syncStatistician_->updateRtpTiming(ssrc, rtpTimestamp, receiveTimeMs);
}

void VideoRtpRtcp::OnPacketTiming(uint32_t ssrc, uint32_t senderNtpSeconds, uint32_t senderNtpFraction,
                                  uint32_t rtpTimestamp, uint32_t arrivalNtpSeconds, uint32_t arrivalNtpFraction) {
  if (syncStatistician_)
    syncStatistician_->updatePacketTiming(ssrc, senderNtpSeconds, senderNtpFraction, rtpTimestamp, arrivalNtpSeconds,
                                          arrivalNtpFraction);
}

}  // namespace rora
