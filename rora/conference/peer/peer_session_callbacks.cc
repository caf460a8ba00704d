// What the audio and video RTP/RTCP sessions and the statistics monitor report back to the media
// peer besides the packets they send and the audio they deliver.
#include <algorithm>
#include <cstring>

#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {
namespace {

// Frame times the audio encoder and the partner's profile may take: 20 to 120 ms in steps of 20.
bool validFrameTime(int ms) { return ms > 0 && ms <= 120 && ms % 20 == 0; }

}  // namespace

// ------------------------------------------------------------------ audio session

void Peer::onIncomingAudioPacket(uint32_t, int audioLevel, int durationMs, int sampleRateHz, bool direct,
                                 const sockaddr_storage& source, uint16_t sequenceNumber) {
  // The direct-path watch runs only while audio may flow.
  if (!isAudioAllowed()) return;
  controller_.autoDetectStopP2P(audioLevel, durationMs, sampleRateHz, direct, source, sequenceNumber);
}

void Peer::onAudioRateChange(uint32_t bitrateBps, int frameTimeMs) {
  if (frameTimeMs != 0) {
    adjustFpTime(frameTimeMs);
    controller_.writeStatEvent(56, std::to_string(frameTimeMs));
  }
  if (bitrateBps != 0) setAudioBitrate(static_cast<int>(bitrateBps / 1000));
}

// ------------------------------------------------------------------ video session

// A new step of the quality ladder: the encoder's rate, size and mode, and without
// congestion-controlled audio also the audio encoder's settings.
void Peer::onBandwidthProfile(const BandwidthProfilePtr& profile) {
  if (!profile || !videoCoding_ || !audioDevice_) return;
  controller_.log("bandwidth profile %d res %d fps %d", profile->id, profile->res, profile->fps);
  if (devConfig_.enableBwEstimate) {
    if (profile->fps > 0) videoCoding_->setEncoderFramerate(profile->fps);
    if (profile->res > 0) videoCoding_->changeEncodeResolution(profile->res);
    const BandwidthProfilePtr last = lastBandwidthProfile_;
    if (!last || last->encId != profile->encId || last->encType != profile->encType ||
        last->encLevel != profile->encLevel)
      videoCoding_->reconfigureEncoder(profile->encId, profile->encType, profile->encLevel);
    if (profile->fps > 0) frameRateLimiter_.setTargetFps(profile->fps);
    if (!controller_.isGccAudio()) applyProfileAudio(*profile);
  }
  if (callStats_) callStats_->bandwidthProfileId = profile->id;
  lastBandwidthProfile_ = profile;
}

void Peer::applyProfileAudio(const BandwidthProfile& profile) {
  auto device = std::atomic_load(&audioDevice_);
  if (!device) return;
  if (profile.audioSampleRate > 0)
    changeAudioCodec(device->getSendCodec().plname, profile.audioSampleRate, profile.audioSampleRate == 16000 ? 1 : 2);
  if (profile.audioBitrate > 0) {
    device->setEncodeBitrate(profile.audioBitrate);
    controller_.setAudioBitrate(profile.audioBitrate);
  }
  if (validFrameTime(profile.audioFrameTime)) {
    controller_.setNetworkFrameTime(true, 0);
    controller_.setAudioFrameTime(profile.audioFrameTime);
    if (device->setFrameLength(profile.audioFrameTime))
      if (auto session = std::atomic_load(&audioRtpRtcp_)) session->setCurrentFrameTimeMs(profile.audioFrameTime);
  } else {
    controller_.setNetworkFrameTime(false, 0);
  }
}

// A receiver report of the partner about our audio. Its loss fraction is not turned into the
// partner channel's output gain: that gain would follow the loss (0 % at no loss mutes the partner).
// Only its round trip is kept.
void Peer::onRtcpReport(uint32_t, const RtcpReportSummary& report) {
  if (report.rttMs > 0 && callStats_) callStats_->audioRtt.add(static_cast<int32_t>(report.rttMs));
}

void Peer::onSendingFec(size_t) {
  if (callStats_) callStats_->summary.fecSent.add(1);
}

void Peer::onReceivedFec(uint32_t, size_t) {
  if (callStats_) callStats_->summary.fecReceived.add(1);
}

void Peer::onVideoRtt(int64_t rttMs) {
  if (rttMs > 0 && callStats_) callStats_->videoRtt.add(static_cast<int32_t>(rttMs));
}

uint32_t Peer::onVideoTargetBitrate(uint32_t bps) {
  return callStats_ ? callStats_->targetVideoBitrate.exchange(bps) : 0;
}

void Peer::onReceivedAudioFormatChanged() {
  if (callStats_) callStats_->receivedAudioFormatChanges.add(1);
}

// Each network update of the video session past the call's first seconds runs its suspension
// check; a muted microphone keeps a running video from being suspended.
void Peer::onVideoNetworkChanged(uint32_t, uint8_t, int64_t, float) {
  if (controller_.getCallTimeSec() <= 5) return;
  auto device = std::atomic_load(&audioDevice_);
  auto video = std::atomic_load(&videoRtpRtcp_);
  if (!device || !video) return;
  video->checkSuspendResume(device->isMicrophoneMuted(), false);
}

int Peer::partnerFrameTimeDelayMs() const {
  const int frameTime = controller_.partnerFrameTime();
  if (!validFrameTime(frameTime)) return 0;
  return std::max(roraCfg_.minAudioDelayMs, roraCfg_.audioDelayByFT * frameTime);
}

void Peer::OnReportPartnerAudioFrameSizeChanged(int) {
  auto device = std::atomic_load(&audioDevice_);
  if (!device || roraCfg_.audioDelayByFT <= 0) return;
  const int delay = partnerFrameTimeDelayMs();
  // The partner's voice channel is keyed by its audio source.
  auto session = std::atomic_load(&audioRtpRtcp_);
  const uint32_t partner = session ? session->remoteSsrc() : 0;
  if (partner == 0) return;
  device->setMinimumPlayoutDelay(static_cast<int>(partner), delay);
  LOG(LS_INFO) << "OnReportPartnerAudioFrameSizeChanged: setMinimumPlayoutDelay=" << delay;
}

}  // namespace rora
