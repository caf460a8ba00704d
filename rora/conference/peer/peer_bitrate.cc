// Bitrates of the media peer: the limits given to the congestion controller, the bitrate
// allocator and the video session, the expected video range, the start-up bitrate, and the
// early-call estimator that probes the path while the call rings.
#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {
namespace {

bool mobileNetwork(int type) { return type == 2 || type == 3; }

}  // namespace

// When this is false, the audio session adds nothing to the controller's limits and is not
// registered with the allocator.
bool Peer::audioThroughController() const {
  return congestionControllerRef() && std::atomic_load(&audioRtpRtcp_) && controller_.isGccAudio();
}

// Takes kbps and hands the controller the sum of the audio and video ranges in bps. With audio
// 10-40, audio start 20 and video 100-800 starting at 300, the controller gets 110/320/840 kbps.
// With withVideo false the video maximum still raises the ceiling, but the video session gets no
// share and no new limits.
void Peer::applyBitrateLimits(int videoMinKbps, int videoStartKbps, int videoMaxKbps, int audioMaxKbps,
                              bool withVideo) {
  if (!congestionController_) return;
  // An audio maximum of 0 stands for the configured one.
  if (audioMaxKbps == 0) audioMaxKbps = roraCfg_.gccAudioMaxBitrate;
  const bool audioCc = audioThroughController();
  const bool svlr = controller_.isGccSVLR();
  int minKbps = 0, startKbps = 0, maxKbps = 0;
  if (audioCc) {
    minKbps = roraCfg_.gccAudioMinBitrate;
    // Audio adds its start value only when video brings one, so a caller that passes 0 changes the
    // range with a start of 0 instead of an audio-only figure.
    startKbps = (!withVideo || videoStartKbps == 0) ? 0 : roraCfg_.gccAudioStartBitrate;
    maxKbps = audioMaxKbps;
  }
  auto video = std::atomic_load(&videoRtpRtcp_);
  const bool videoCall = video && controller_.isVideoCall();
  if (videoCall) {
    // With SVLR the video minimum stays out of the sum and the allocator is told not to enforce
    // minimums; the two settings go together here and in updateStartupBitrate.
    if (!svlr) minKbps += videoMinKbps;
    maxKbps += videoMaxKbps;
    if (withVideo) {
      video->updateBitrateLimit(videoMinKbps, videoMaxKbps);
      startKbps += videoStartKbps;
    }
  }
  auto allocator = bitrateAllocator();
  if (allocator) {
    // The observers are dropped first and added again below with their new ranges, so a session
    // left out by the flags stops receiving a share.
    allocator->RemoveObservers();
    allocator->EnforceMinBitrate(!svlr);
  }
  congestionController_->SetBweBitrates(minKbps * 1000, startKbps * 1000, maxKbps * 1000);
  if (!allocator) return;
  if (audioCc)
    allocator->AddObserver(audioRtpRtcp_.get(), static_cast<uint32_t>(roraCfg_.gccAudioMinBitrate) * 1000,
                           static_cast<uint32_t>(audioMaxKbps) * 1000, 1.0);
  if (withVideo && videoCall)
    allocator->AddObserver(video.get(), static_cast<uint32_t>(roraCfg_.minBitrate) * 1000,
                           static_cast<uint32_t>(roraCfg_.maxBitrate) * 1000, roraCfg_.gccVideoBaw);
}

// Returns 0 without a controller, otherwise the given value unchanged. The range comes from the
// configuration and the partner's platform, and both sessions are registered again.
int Peer::updateStartupBitrate(int kbps) {
  if (!congestionController_) return 0;
  RORA_LOG("Update startup bitrate: %d", kbps);
  const bool audioCc = audioThroughController();
  const bool svlr = controller_.isGccSVLR();
  const int audioMin = audioCc ? roraCfg_.gccAudioMinBitrate : 0;
  const int audioMax = audioCc ? roraCfg_.gccAudioMaxBitrate : 0;
  const bool mobile = controller_.partnerPlatform() == 1;
  const int videoMin = mobile ? roraCfg_.minMbBr : roraCfg_.minBitrate;
  const int videoMax = mobile ? roraCfg_.maxMbBr : roraCfg_.maxBitrate;
  int minKbps = audioMin, maxKbps = audioMax;
  auto video = std::atomic_load(&videoRtpRtcp_);
  const bool videoCall = video && controller_.isVideoCall();
  if (videoCall) {
    video->updateBitrateLimit(videoMin, videoMax);
    if (!svlr) minKbps += videoMin;
    maxKbps += videoMax;
  }
  auto allocator = bitrateAllocator();
  if (allocator) {
    allocator->RemoveObservers();
    allocator->EnforceMinBitrate(!svlr);
  }
  // The start value is a total that already covers audio and video, so no audio start is added to
  // it.
  congestionController_->SetBweBitrates(minKbps * 1000, kbps * 1000, maxKbps * 1000);
  if (allocator) {
    if (audioCc)
      allocator->AddObserver(audioRtpRtcp_.get(), static_cast<uint32_t>(audioMin) * 1000,
                             static_cast<uint32_t>(audioMax) * 1000, 1.0);
    if (videoCall)
      allocator->AddObserver(video.get(), static_cast<uint32_t>(videoMin) * 1000,
                             static_cast<uint32_t>(videoMax) * 1000, roraCfg_.gccVideoBaw);
  }
  controller_.setStartBitrate(kbps);
  return kbps;
}

// The rules run in order and the later ones overwrite the maximum, so their order decides. With an
// H.265 maximum of 1000, a mobile maximum of 600 and a limit profile of 400, the result is 400.
// The minimum depends on platform and codec alone.
void Peer::getExpectedMinMaxVideoBitrate(int& minKbps, int& maxKbps) {
  // The low-data mode's limits would replace these; nothing in the call process switches the mode
  // on, so the call's own range is the range.
  const bool mobileNw = mobileNetwork(controller_.getNetworkType());
  const bool hevc = videoCoding_ && videoCoding_->getEncoderCodecType() == kCodecIdH265;
  if (controller_.partnerPlatform() == 1) {
    minKbps = roraCfg_.minMbBr;
    maxKbps = roraCfg_.maxMbBr;
  } else {
    minKbps = hevc ? roraCfg_.hevcMinBitrate : roraCfg_.minBitrate;
    maxKbps = hevc ? roraCfg_.hevcMaxBitrate : roraCfg_.maxBitrate;
  }
  if (mobileNw) maxKbps = roraCfg_.mobileNwMaxBitrate;
  if (auto video = std::atomic_load(&videoRtpRtcp_)) {
    BandwidthProfileManager& profiles = video->profiles();
    if (profiles.isLimited())
      if (BandwidthProfilePtr limit = profiles.limitProfile()) maxKbps = limit->bitrate;
  }
  RORA_LOG("_getExpectedMinMaxVideoBitrate %d-%d", minKbps, maxKbps);
}

void Peer::applyNetworkTypeLimit() {
  const bool bothType1 = controller_.thisNetworkType() == 1 && controller_.partnerNetworkType() == 1;
  if (auto video = std::atomic_load(&videoRtpRtcp_)) video->setNetworkBitrateCap(bothType1 ? 0 : roraCfg_.mobileNwMaxBitrate);
  onVideoPauseChanged();
}

// While the camera is stopped the audio session alone shares the target and the pacer pads up to
// the audio maximum and the video's share, so that the estimate holds for the camera's return;
// the camera's return brings the video session back and ends the padding. A shared screen is real
// video in its own range: no padding while it runs, whatever the camera does.
void Peer::onVideoPauseChanged() {
  // Does nothing before the call is confirmed, when audio is not under the controller, or when the
  // padding ratio is zero or less.
  const auto cc = congestionControllerRef();
  if (!cc || !isCallConfirmed() || !audioThroughController() || roraCfg_.gccAudioPaddingRatio <= 0) return;
  int minKbps = 0, maxKbps = 0;
  getExpectedMinMaxVideoBitrate(minKbps, maxKbps);
  // Before the controller reported a target, the one the allocator shares now.
  uint32_t target = cc->GetEstimatedBitrate(true);
  auto allocator = bitrateAllocator();
  if (target == 0 && allocator) target = allocator->LastTargetBps();
  // This branch leaves the limits as they are: applySendingVideoRange has set the screen's range
  // before it calls here.
  if (sharingScreen_) {
    cc->SetAllocatedSendBitrateLimits(0, 0, 0);
    if (target > 0) OnNetworkChanged(target, 0, 0);
  } else if (videoPaused_) {
    // With a ratio of 0.5, a video maximum of 800 and an audio maximum of 40, padKbps is 400 and
    // the pacer may pad up to 440 kbps. The target handed on is held to that same 440.
    const int padKbps = static_cast<int>(maxKbps * roraCfg_.gccAudioPaddingRatio);
    applyBitrateLimits(0, 0, padKbps, 0, false);
    const int64_t paddingBps = int64_t{roraCfg_.gccAudioMaxBitrate + padKbps} * 1000;
    cc->SetAllocatedSendBitrateLimits(0, paddingBps, 0);
    if (target > 0) OnNetworkChanged(static_cast<uint32_t>(std::min<int64_t>(paddingBps, target)), 0, 0);
  } else {
    // The target covers audio too, and applyBitrateLimits adds the audio start back. A target of
    // 500 with an audio start of 20 gives 480 here and 500 in total; a target below the audio
    // start gives 0.
    const int startKbps = std::max(0, static_cast<int>(target / 1000) - roraCfg_.gccAudioStartBitrate);
    // The limits come before OnNetworkChanged, so that the video session is an observer again when
    // the target is handed out.
    applyBitrateLimits(minKbps, startKbps, maxKbps, 0, true);
    cc->SetAllocatedSendBitrateLimits(0, 0, 0);
    if (target > 0) OnNetworkChanged(target, 0, 0);
  }
}

// ------------------------------------------------------------------ early-call estimation

std::shared_ptr<EarlyCallBandwidthEstimator> Peer::earlyCallEstimator() {
  // The returned copy keeps the estimator alive for its user even if stopEarlyCallEstimator takes
  // it out of the field meanwhile.
  std::lock_guard<std::mutex> lock(earlyCallLock_);
  return earlyCallEstimator_;
}

bool Peer::isEarlyCallEstimating() {
  if (!controller_.isGccAudio() || !controller_.isGccEarlyCall()) return false;
  auto estimator = earlyCallEstimator();
  return estimator && estimator->isRunning();
}

// The estimator works on the RTP module of the session that matches the call, so that session must
// exist already; without it nothing is created and the previous estimator stays.
void Peer::createEarlyCallEstimator() {
  if (!congestionController_) return;
  std::shared_ptr<EarlyCallBandwidthEstimator> estimator;
  if (controller_.isVideoCall()) {
    if (!videoRtpRtcp_) return;
    estimator = std::make_shared<EarlyCallBandwidthEstimator>(congestionController_.get(),
                                                              videoRtpRtcp_->rtpRtcpModule());
  } else {
    if (!audioRtpRtcp_) return;
    estimator = std::make_shared<EarlyCallBandwidthEstimator>(congestionController_.get(),
                                                              audioRtpRtcp_->rtpRtcpModule());
    estimator->configure(101, 2, 48000, 20);
  }
  // Ends a previous estimator before it is replaced. The call must come before the lock below,
  // because it takes the same non-recursive mutex.
  stopEarlyCallEstimator();
  std::lock_guard<std::mutex> lock(earlyCallLock_);
  earlyCallEstimator_ = estimator;
}

void Peer::startEarlyCallEstimator() {
  auto estimator = earlyCallEstimator();
  if (!estimator || estimator->isRunning() || !congestionController_) return;
  const bool audioCc = audioThroughController();
  auto video = std::atomic_load(&videoRtpRtcp_);
  const bool videoCall = video && controller_.isVideoCall();
  int minKbps = 0, startKbps = 0, maxKbps = 0;
  if (audioCc) {
    minKbps = roraCfg_.gccAudioMinBitrate;
    startKbps = roraCfg_.gccAudioStartBitrate;
    maxKbps = roraCfg_.gccAudioMaxBitrate;
  }
  if (videoCall) {
    minKbps += roraCfg_.minBitrate;
    startKbps += roraCfg_.startupBitrate;
    maxKbps += roraCfg_.maxBitrate;
  }
  // The early-call ceiling applies to the sum: maxima of 40 and 800 under a ceiling of 500 give
  // 500.
  congestionController_->SetBweBitrates(minKbps * 1000, startKbps * 1000,
                                        std::min(roraCfg_.gccEarlyCallMaxBitrate, maxKbps) * 1000);
  if (auto allocator = bitrateAllocator()) {
    allocator->RemoveObservers();
    if (videoCall)
      allocator->AddObserver(estimator.get(), static_cast<uint32_t>(roraCfg_.minBitrate) * 1000,
                             static_cast<uint32_t>(roraCfg_.maxBitrate) * 1000, roraCfg_.gccVideoBaw);
    if (audioCc) {
      // The estimator is registered at most once. In a video call it already holds the video
      // share, so a callee there has no audio observer; a caller's audio share goes to the real
      // audio session.
      webrtc::BitrateObserver* audioObserver = nullptr;
      if (controller_.isCaller()) audioObserver = audioRtpRtcp_.get();
      else if (!controller_.isVideoCall()) audioObserver = estimator.get();
      if (audioObserver)
        allocator->AddObserver(audioObserver, static_cast<uint32_t>(roraCfg_.gccAudioMinBitrate) * 1000,
                               static_cast<uint32_t>(roraCfg_.gccAudioMaxBitrate) * 1000, 1.0);
    }
  }
  estimator->start(controller_.isVideoCall(), startKbps);
  startNetworkQueue();
}

// The pointer is moved out under the lock, so a second call finds nothing and stop() runs without
// the lock held. The allocator was given a raw pointer, so the estimator is removed there before
// it can be destroyed.
void Peer::stopEarlyCallEstimator() {
  std::shared_ptr<EarlyCallBandwidthEstimator> estimator;
  {
    std::lock_guard<std::mutex> lock(earlyCallLock_);
    estimator = std::move(earlyCallEstimator_);
  }
  if (!estimator) return;
  if (auto allocator = bitrateAllocator()) allocator->RemoveObserver(estimator.get());
  estimator->stop();
}

// The congestion controller's estimate becomes the start-up bitrate; the estimator ends and the
// sessions get the estimate at once.
void Peer::handOverStartupEstimate() {
  // The controller is used unchecked, so the caller must have tested it. updateStartupBitrate puts
  // the sessions in the estimator's place as observers, which has to happen before
  // OnNetworkChanged shares out the estimate.
  const uint32_t bps = congestionController_->GetEstimatedBitrate(true);
  updateStartupBitrate(static_cast<int>(bps / 1000));
  stopEarlyCallEstimator();
  OnNetworkChanged(bps, 0, 0);
}

// A caller gets 1, which is a plain answer and no bitrate; 0 means that no estimation was running.
// The estimate is read before the hand-over, which gives the controller new limits.
int Peer::applyEarlyCallEstimate() {
  if (controller_.isCaller()) return 1;
  if (!isEarlyCallEstimating() || !congestionController_) return 0;
  const int kbps = static_cast<int>(congestionController_->GetEstimatedBitrate(true) / 1000);
  handOverStartupEstimate();
  return kbps;
}

}  // namespace rora
