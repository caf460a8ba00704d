// The once-a-second housekeeping tick of a one-to-one call: media statistics, the audio link
// rating, quality levels with their hysteresis, poor signal, HD audio, lost connection, video
// rendering, the link report to the partner and the statistics JSON for the application.
#include <algorithm>
#include <cmath>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {

// Maps 0..255 to 0..100, rounding down: 128 gives 50, 255 gives 100, and 2 already reads as 0.
int lossPercent(uint8_t fraction) { return fraction * 100 / 255; }

// The poor-side hysteresis shared by the audio and the video poor side: from none the
// candidate moves at once; between the two sides only on the `confirmTicks`-th tick since the
// last move that suspects the other side.
void followSuspicion(int suspect, int confirmTicks, int& candidate, int& run, bool* movedBetweenSides) {
  // The flag describes this call alone; a first move from none leaves it false, and null is
  // accepted when the caller doesn't need it.
  if (movedBetweenSides) *movedBetweenSides = false;
  if (candidate == 0) {
    candidate = suspect;
    run = 0;
    return;
  }
  // A tick that agrees with the candidate leaves the run as it is. With confirmTicks 2, the
  // suspects 1, 2, 1, 2 set side 1 at once, count one on the second tick, keep it on the third and
  // move to side 2 on the fourth.
  if (candidate == suspect) return;
  if (++run >= confirmTicks) {
    candidate = suspect;
    run = 0;
    if (movedBetweenSides) *movedBetweenSides = true;
  }
}

}  // namespace

// Brings counters, windows and hysteresis runs back to their starting values; a run or baseline
// left out here would carry over into the first ticks after the reset.
void CallController::resetQualityMonitor() {
  tickAudioRecv_ = tickAudioSend_ = tickVideoRecv_ = tickVideoSend_ = StreamStats();
  downlinkScore_ = uplinkScore_ = audioRating_ = receiveLossFraction_ = 0;
  downlinkScoreStat_.reset();
  uplinkScoreStat_.reset();
  audioRatingStat_.reset();
  // Without a baseline the first tick can't form packet differences, and _rateAudioLink then
  // treats nothing as expected.
  haveLastAudioRecv_ = false;
  lastAudioHighestSeq_ = lastAudioReceived_ = 0;
  lastReceivedAudioMs_ = 0;
  // Monitoring starts from the best level, so only measured trouble lowers it.
  videoLevel_ = overallLevel_ = 5;
  poorSideCandidate_ = poorSideRun_ = 0;
  // Matches the best class, so a first tick of class 5 adds no change event.
  lastQualityClass_ = 5;
  for (LockedIntWindow* w : {&qualityClasses_, &overallLevels_, &poorSideCandidates_, &audioLevels_}) w->clear();
  for (auto& c : qualityClassHistogram_) c = 0;
  for (auto& c : downStats_) c = 0;
  for (auto& c : encodeResolutionHistogram_) c = 0;
  for (auto& c : decodeResolutionHistogram_) c = 0;
  // -1 equals no resolution class, so the first video sample counts as a change and is logged when
  // change logging is on.
  lastEncodeResolutionClass_ = lastDecodeResolutionClass_ = -1;
  goodUplinkSeconds_ = hdGoodRun_ = hdBadRun_ = 0;
  poorSignal_ = false;
  poorSignalRun_ = normalSignalRun_ = 0;
  lostConnection_ = false;
  noTrafficSeconds_ = 0;
  renderLowRun_ = renderOkRun_ = vidPoorSideRun_ = 0;
  videoSampleWindow_.clear();
  partnerVideoNotRendered_.reset();
  notRenderedEvents_ = 0;
  linkValue_ = 0;
  lowBandwidthVideoSuspended_ = false;
  {
    // No receive count from the partner yet: a partner that never reports must not read as one
    // that receives nothing.
    rtc::CritScope cd(&callDataLock_);
    partnerReport_[3] = -1;
  }
  suspendedVideoSeconds_ = 0;
  lastTickDurationMs_ = 0;
  partnerFrameTime_ = 0;
  partnerFrameTimeChanged_.start();
  receivedAudioMs_ = 0;
  // Figures of the end-of-call summary.
  pingLossStat_.reset();
  pingRttStat_.reset();
  hwEncodeStart_ = hwEncodeEnd_ = false;
  hwDecodeType_ = 0;
}

void CallController::_housekeepingJob() {
  // Held for the whole tick, so sampledMedia, storeAudioBlockRates and fillCallStatsNow wait for
  // it to finish and never meet a half-filled sample.
  rtc::CritScope sample(&mediaSampleLock_);
  if (callState_ == CONFIRMED) {
    // A call that is CONFIRMED but not yet entered gets no tick at all, not even the early one.
    if (!confirmedEntered_) return;
    createStatLog();
    _confirmedTick();
  } else {
    _earlyCallTick();
  }
}

// Takes the same lock as the tick, so this fill can't interleave with the tick's own fill of the
// statistics.
void CallController::fillCallStatsNow() {
  rtc::CritScope sample(&mediaSampleLock_);
  if (CallControllerCallback* peer = callControllerCallback_) peer->fillCallStats();
}

void CallController::storeAudioBlockRates(int recordFps, int playoutFps) {
  rtc::CritScope sample(&mediaSampleLock_);
  // Rates that arrive while there is no statistics object are dropped.
  if (!mediaStats_) return;
  mediaStats_->media.recordFps = recordFps;
  mediaStats_->media.playoutFps = playoutFps;
}

// Returns a copy made under the lock, so the caller can read it while later ticks go on; default
// figures when no statistics object exists.
MediaStats CallController::sampledMedia() const {
  rtc::CritScope sample(&mediaSampleLock_);
  return mediaStats_ ? mediaStats_->media : MediaStats();
}

// Dereferences callControllerCallback_ and mediaStats_ without a test: both tick methods check
// them before calling. The snapshots are cleared first, so a stream the peer leaves untouched
// reads as zero and not as the last tick's figures.
void CallController::sampleMediaStats() {
  tickAudioRecv_ = tickAudioSend_ = tickVideoRecv_ = tickVideoSend_ = StreamStats();
  callControllerCallback_.load()->getMediaStats(tickAudioRecv_, tickAudioSend_, tickVideoRecv_, tickVideoSend_);
  callControllerCallback_.load()->fillCallStats();
  MediaStats& m = mediaStats_->media;
  m.audioPacketLoss = lossPercent(tickAudioRecv_.fractionLost);
  m.remoteAudioLoss = lossPercent(tickAudioSend_.fractionLost);
  m.callTimeSec = getCallTimeSec();
  m.partnerFTime = partnerFrameTime_;
  m.srtpMode = srtpMode_;
  m.srtpRTCP = srtcp_ ? 1 : 0;
  const YRTPServerInfo cur = currentServer();
  m.rtpServer = cur.isValid() ? cur.rtpAddressText() : std::string();
  m.serverType = cur.type == 1 ? 1 : 0;
  {
    // The partner's server is the first it reported (or was given); its kind is 1 when that server
    // is a TCP relay or the partner said it reaches its relay over TCP.
    rtc::CritScope ss(&serverLock_);
    const bool partner = !partnerServers_.empty();
    m.partnerServer = partner ? partnerServers_.front().rtpAddressText() : std::string();
    m.partnerServerType = (partner && partnerServers_.front().type == 1) || partnerOnTcp_ ? 1 : 0;
    m.initNewServer = initNewServer_ ? 1 : 0;
    m.cacheServerType = cacheServerType_;
  }
  const std::string p2pIp = getP2pAddress();
  m.p2pAddress = p2pIp.empty() ? std::string() : formatAddress(p2pIp, getP2pPort());
  if (!videoCall_) return;
  m.remoteVideoLoss = lossPercent(tickVideoSend_.fractionLost);
  // The partner's figures count from the fourth confirmed tick on, since _confirmedTick raises the
  // counter before it samples.
  if (callState_ == CONFIRMED && housekeepingTicks_ > 3) {
    {
      rtc::CritScope cd(&callDataLock_);
      m.vidPartnerRenderFps = partnerReport_[0];
      m.partnerVideoDecodeTime = partnerReport_[1];
    }
    partnerVideoNotRendered_.add(partnerVideoState_ == 4 ? 1 : 0);
    // The share of seconds the partner's video was not rendered: "VidNoSignal", "videoNoSignal".
    mediaStats_->noSignal.add(partnerVideoState_ == 4 ? 1.0f : 0.0f);
  }
}

// Runs only while ringing or connecting with gccEarlyCall_ set. It samples and publishes figures
// but rates nothing, so levels, windows and hysteresis runs stay untouched until the confirmed
// ticks.
void CallController::_earlyCallTick() {
  const int state = callState_;
  if ((state != RINGRING && state != CONNECTING) || !gccEarlyCall_) return;
  if (!callControllerCallback_ || !mediaStats_) return;
  const int64_t began = currentTimeMs();
  sampleMediaStats();
  writePeriodicStats(tickAudioRecv_, tickAudioSend_, tickVideoRecv_, tickVideoSend_);
  if (auto* callback = callCallback_.load()) callback->onCallStatsJson(mediaStats_->toJson());
  lastTickDurationMs_ = static_cast<int>(currentTimeMs() - began);
}

// The steps build on one another: sample, rate the audio link, derive the levels, push them into
// the windows, then vote on the reported quality and publish. Moving a step ahead of its input
// would make it work with the previous tick's values.
void CallController::_confirmedTick() {
  const int64_t began = currentTimeMs();
  ++housekeepingTicks_;
  statTimeSec_ = getCallTimeSec();
  // A call time of 0 falls back to the tick count, so the events of this tick aren't stamped 0.
  if (statTimeSec_ == 0) statTimeSec_ = housekeepingTicks_;
  if (!callControllerCallback_ || !mediaStats_) return;
  const RoraConfig& rc = roraConfig_;
  MediaStats& m = mediaStats_->media;

  sampleMediaStats();
  // The packets sent again on request in this period.
  m.audioNackPktUpload = mediaStats_->audioNackUploadPackets.takeDelta();
  m.videoNackPktUpload = mediaStats_->videoNackUploadPackets.takeDelta();
  // Must precede _checkPartnerFrameRate, which may judge by the receive loss set here, and the
  // level mapping below, which reads audioRating_.
  _rateAudioLink();
  _checkLocalActiveIps();
  _checkPartnerFrameRate();

  // HD audio: both directions at or above the HD bandwidth for audioHDTime ticks.
  if (callCallback_ && gccAudio_ && rc.audioHDBw > 0 && rc.audioHDTime > 0) {
    // A setting of 20 gives a threshold of 2560; a bandwidth exactly at the threshold counts as
    // good.
    const int threshold = rc.audioHDBw * 128;
    if (m.outputAudioBw < threshold || m.inputAudioBw < threshold) {
      ++hdBadRun_;
      hdGoodRun_ = 0;
      // A tick on the other side of the threshold resets the run, so with audioHDTime 3 it takes
      // three ticks in a row to switch. The flag keeps the callback to one per switch although the
      // run goes on growing.
      if (partnerAudioHd_ && hdBadRun_ >= rc.audioHDTime) {
        partnerAudioHd_ = false;
        app().onCallAudioState(18);
      }
    } else {
      ++hdGoodRun_;
      hdBadRun_ = 0;
      if (!partnerAudioHd_ && hdGoodRun_ >= rc.audioHDTime) {
        partnerAudioHd_ = true;
        app().onCallAudioState(17);
      }
    }
  }

  int level;
  // The rating lies between 0 and 5 and the first matching limit wins, so rangeRating has to be in
  // ascending order. A rating equal to a limit falls into the better level.
  if (audioRating_ < 0.001f)
    level = 1;
  else if (audioRating_ < callConfig_.rangeRating[0])
    level = 2;
  else if (audioRating_ < callConfig_.rangeRating[1])
    level = 3;
  else if (audioRating_ < callConfig_.rangeRating[2])
    level = 4;
  else
    level = 5;

  // Flow class: 1 nothing received, 2 a trickle, 0 flowing.
  int flowClass = 0;
  {
    int received;
    int trickle;
    // With newRating the amount is audio milliseconds gained since the last tick, so 100 is still
    // a trickle and 101 flows; otherwise it is packets per second with a limit of 5.
    if (rc.newRating) {
      const int32_t total = receivedAudioMs_;
      received = total - lastReceivedAudioMs_;
      lastReceivedAudioMs_ = total;
      trickle = 100;
    } else {
      received = m.audioPacketPerSec;
      trickle = 5;
    }
    if (received <= 0) {
      flowClass = 1;
      flowingSeconds_ = 0;
    } else if (received <= trickle) {
      flowClass = 2;
      flowingSeconds_ = 0;
    } else {
      ++flowingSeconds_;
    }
  }
  // The factor 5 brings the 0..1 score to the scale of the ratings: 0.8 is compared as 4.0. One
  // tick at or below the limit restarts the count.
  if (5 * uplinkScore_ > callConfig_.rangeRemoteRating[2])
    ++goodUplinkSeconds_;
  else
    goodUplinkSeconds_ = 0;

  // Missing or trickling audio replaces the rated level, so even a rating worth level 5 ends at 2,
  // unless allowNoDown accepts silence.
  if (!rc.allowNoDown && flowClass != 0) level = 2;
  if (rc.dependPartnerDown) {
    int32_t partnerReceived;
    {
      rtc::CritScope cd(&callDataLock_);
      partnerReceived = partnerReport_[3];
    }
    // A negative count means the partner hasn't reported yet and must not lower the level.
    if (partnerReceived >= 0 && partnerReceived <= (rc.newRating ? 1 : 5)) level = 2;
  }
  qualityLevel_ = level;
  audioLevels_.push(level);
  linkValue_ = m.videoDecodeTime;

  // Video level.
  int video = 5;
  // An audio call keeps 5 here, so the minimum taken below is decided by the audio level alone.
  if (videoCall_) {
    int partnerState;
    {
      rtc::CritScope cd(&callDataLock_);
      partnerState = partnerVideoState_;
    }
    // Slow video costs one level at most: video by itself can't bring the overall level below 4 or
    // start the search for a poor side.
    if (partnerState != 0 && partnerState != 2 && divideBy128(m.inputVideoBw) <= rc.vidUpThreshold) video = 4;
    videoSampleWindow_.push(tickVideoRecv_.frameRate);
    // Comes before sampleVideoQuality, which reads the partner state and the video poor side
    // decided here for the same tick.
    _checkVideoRendering();
    sampleVideoQuality();
  }
  videoLevel_ = video;

  // Overall level and poor side.
  int overall;
  if (!poorSignal_) {
    // Ticks before timeInitStat count as 5, so the unsettled start of a call doesn't show as poor
    // quality.
    overall = housekeepingTicks_ < callConfig_.timeInitStat ? 5 : std::min(videoLevel_, qualityLevel_);
  } else {
    // While the signal is poor the level is held at its previous value, capped at 3: a 5 becomes
    // 3, a 2 stays 2, and nothing can raise it until _checkPartnerFrameRate ends the state.
    overall = std::min(overallLevel_, 3);
  }
  // One good tick forgets the side, so the next poor tick takes its suspect at once instead of
  // waiting for two.
  if (overall >= 4) {
    poorSideCandidate_ = 0;
    poorSideRun_ = 0;
  } else {
    // Side 2 is suspected only when this side isn't roaming and its own echo is good; in any other
    // case the suspicion falls on side 1, this side's link.
    const int suspect = !roaming_ && isInCallEchoGood() ? 2 : 1;
    followSuspicion(suspect, 2, poorSideCandidate_, poorSideRun_, nullptr);
  }
  overallLevel_ = overall;

  // Levels 4 and 5 are their own class, while a poor level is classed by its side: level 3 with
  // candidate 1 gives class 2, with candidate 2 class 3.
  const int qualityClass = overall >= 4 ? overall : poorSideCandidate_ == 1 ? 2 : poorSideCandidate_ == 2 ? 3 : 1;
  ++qualityHistogram_[overall];
  ++qualityClassHistogram_[qualityClass];
  // The level and the side candidate are pushed together each tick, because _updateReportedQuality
  // looks both up with the same index.
  overallLevels_.push(overall);
  poorSideCandidates_.push(poorSideCandidate_);
  qualityClasses_.push(qualityClass);
  if (qualityClass != lastQualityClass_) {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(19, statTimeSec_, qualityClass);
  }
  lastQualityClass_ = qualityClass;

  // The update stands on the left so that it runs each tick, even with no callback to tell.
  if (_updateReportedQuality() && callCallback_) app().onCallQualityChanged(quality_);
  // The condition stays true for as long as the silence lasts, so the hangup callback is repeated
  // on each such tick.
  if (_checkLostConnection()) {
    poorNetwork_ = true;
    if (auto* callback = callCallback_.load()) callback->onCallAutoHangup();
  }
  networkQualityCheck();
  if (rc.manualControlPkt) _sendLinkReport();
  if (gccSVLR_ && lowBandwidthVideoSuspended_) ++suspendedVideoSeconds_;
  callControllerCallback_.load()->onMediaCheck(housekeepingTicks_);
  writePeriodicStats(tickAudioRecv_, tickAudioSend_, tickVideoRecv_, tickVideoSend_);
  if (auto* callback = callCallback_.load()) callback->onCallStatsJson(mediaStats_->toJson());
  lastTickDurationMs_ = static_cast<int>(currentTimeMs() - began);
}

void CallController::notePartnerFrameTime(int ms) {
  // Repeating the same frame time doesn't restart the timer; otherwise regular notices would keep
  // the frame rate check suspended.
  if (ms == partnerFrameTime_) return;
  partnerFrameTime_ = ms;
  partnerFrameTimeChanged_.start();
}

// Scores each direction from loss, jitter and round trip, then joins them into audioRating_. The
// scores lie between 0 and 1, so a single bad direction pulls down the whole rating.
void CallController::_rateAudioLink() {
  const StreamStats& ar = tickAudioRecv_;
  const StreamStats& as = tickAudioSend_;
  int expected = 0, received = 0;
  if (haveLastAudioRecv_) {
    // The 16-bit cast keeps the difference right when the sequence number wraps: from 65530 to 4
    // gives 10.
    expected = static_cast<uint16_t>(ar.highestSeq - lastAudioHighestSeq_);
    received = static_cast<int>(ar.packets - lastAudioReceived_);
  }
  float loss;
  // Nothing expected counts as total loss unless allowNoDown is set. This includes the first tick
  // after a reset. In the packet count branch the maximum with 0 covers duplicates, which can make
  // more packets arrive than were expected.
  if (expected == 0)
    loss = roraConfig_.allowNoDown ? 0.0f : 1.0f;
  else if (!roraConfig_.newRating)
    loss = static_cast<float>(std::max(0, expected - received)) / static_cast<float>(expected);
  else
    loss = ar.fractionLost / 255.0f;
  receiveLossFraction_ = loss;
  // Jitter takes off at most 30 percent, reached at 50, and the round trip at most 80 percent,
  // reached at 3000. Jitter 25 with a round trip of 750 gives 0.85 * 0.8 = 0.68.
  auto factor = [](float jitter, float rtt) {
    return (1.0f - 0.3f * std::min(1.0f, jitter / 50.0f)) * (1.0f - 0.8f * std::min(1.0f, rtt / 3000.0f));
  };
  // Loss weighs exponentially: 10 percent leaves about 0.67 of the score, total loss about 0.02.
  downlinkScore_ = std::exp(-4.0f * loss) * factor(static_cast<float>(ar.jitter), static_cast<float>(ar.rttMs));
  uplinkScore_ = std::exp(-4.0f * (as.fractionLost / 255.0f)) *
                 factor(static_cast<float>(as.jitter), static_cast<float>(as.rttMs));
  // Scores of 0.9 down and 0.8 up give 3.6.
  audioRating_ = downlinkScore_ * 5.0f * uplinkScore_;
  downlinkScoreStat_.add(downlinkScore_);
  uplinkScoreStat_.add(uplinkScore_);
  audioRatingStat_.add(audioRating_);
  // The baseline moves only after the differences were taken; the next tick measures from here.
  lastAudioHighestSeq_ = ar.highestSeq;
  lastAudioReceived_ = ar.packets;
  haveLastAudioRecv_ = true;
}

// Enters and leaves the poor signal state by the loss percentage x, with separate limits and run
// lengths for the two directions.
void CallController::_checkPartnerFrameRate() {
  const RoraConfig& rc = roraConfig_;
  if (housekeepingTicks_ < 3 || !callCallback_) return;
  // Limits over 100, or a normal limit above the poor one, switch the check off: the hysteresis
  // needs normal to be no higher than poor.
  if (rc.lossPkgRatePoor > 100 || rc.lossPkgRateNormal > 100 || rc.lossPkgRateNormal > rc.lossPkgRatePoor) return;
  int x;
  if (rc.poorSignalCheckByRtcp) {
    x = static_cast<int>(receiveLossFraction_ * 100.0f);
  } else {
    // Just after a switch the packets of the last second were sent at mixed frame times, so their
    // count can't be compared with either rate.
    if (partnerFrameTimeChanged_.isWithin(1000)) {
      log("Partner have just switch fptime");
      return;
    }
    const int frameTime = partnerFrameTime_;
    // A frame time of 20 ms means 50 packets a second, 60 ms means 16; 50 is assumed while no
    // frame time is known.
    const int expected = frameTime > 0 ? 1000 / frameTime : 50;
    // Frame times above 1000 ms come out as 0 packets, which would divide by zero below.
    if (expected <= 0) {
      log("_checkPartnerFrameRate: partner frame time %d ms out of range", frameTime);
      return;
    }
    // With 50 expected and 40 received x is 20; a surplus of packets counts as 0, not as negative
    // loss.
    x = std::max(0, expected - mediaStats_->media.audioPacketPerSec) * 100 / expected;
  }
  if (!poorSignal_) {
    // A nonzero network state also breaks the run, so the poor signal state can't begin during it.
    if (x < rc.lossPkgRatePoor || networkState_ != 0) {
      poorSignalRun_ = 0;
      return;
    }
    ++poorSignalRun_;
    normalSignalRun_ = 0;
    // The run keeps growing during the hold-off, so if the loss persists the state begins on the
    // first tick after it expires.
    if (poorSignalRun_ >= rc.poorSignalTime && poorSignalHoldOff_.isExpired()) {
      if (rc.poorSignalNoPlayout) callControllerCallback_.load()->muteSpeaker(true);
      poorSignal_ = true;
      app().onCallAudioState(8);
    }
    return;
  }
  // With a poor limit of 20 and a normal limit of 10, the state begins at 20 but ends only after
  // normalSignalTime ticks in a row below 10; values between the two keep it.
  if (x >= rc.lossPkgRateNormal) {
    normalSignalRun_ = 0;
    return;
  }
  ++normalSignalRun_;
  poorSignalRun_ = 0;
  if (normalSignalRun_ >= rc.normalSignalTime) {
    // Undoes the mute made on entry, under the same setting.
    if (rc.poorSignalNoPlayout) callControllerCallback_.load()->muteSpeaker(false);
    poorSignal_ = false;
    app().onCallAudioState(9);
    // Blocks a new poor signal for the set period, so a wavering link doesn't make the notices
    // alternate quickly.
    poorSignalHoldOff_.start(rc.poorSignalPeriod);
  }
}

void CallController::_checkVideoRendering() {
  const int fps = tickVideoRecv_.frameRate;
  const int low = roraConfig_.renderFpsLow;
  int state;
  bool notRendered = false, rendered = false;
  {
    // The receive thread changes the partner state on a notice: read, decide and write it back
    // under the same lock, so a notice is never overwritten by a decision taken before it. The
    // render pause goes with the decision inside the lock (the peer's side is one atomic
    // exchange): set after it, a pause could land after a notice that turned the video off.
    rtc::CritScope cd(&callDataLock_);
    state = partnerVideoState_;
    if (partnerVideoSuspended() || state == 0 || state == 2 || state == 4) {
      renderLowRun_ = 0;
      if (state == 4) {
        // Coming back takes two ticks in a row above the limit; a single slow tick starts the
        // count again.
        if (fps > low) {
          if (++renderOkRun_ > 1) {
            renderOkRun_ = 0;
            state = 5;
            callControllerCallback_.load()->setVideoRenderPaused(0);
            rendered = true;
          }
        } else {
          renderOkRun_ = 0;
        }
      }
    } else {
      renderOkRun_ = 0;
      // A limit of 0 turns the detection off. Otherwise the fifth tick in a row at or below it
      // marks the video as not rendered.
      if (low > 0 && fps <= low) {
        if (++renderLowRun_ > 4) {
          renderLowRun_ = 0;
          state = 4;
          partnerVideoValue_ = 0;
          callControllerCallback_.load()->setVideoRenderPaused(1);
          notRendered = true;
        }
      } else {
        renderLowRun_ = 0;
      }
    }
    partnerVideoState_ = state;
  }
  // Logging and the application callbacks use the local results, after callDataLock_ has been
  // released.
  if (rendered) log("Rendered video frame");
  if (notRendered) log("Don't render video frame");
  if (state == 4) {
    const int suspect = !roaming_ && isInCallEchoGood() ? 2 : 1;
    bool moved = false;
    int side = vidPoorSide_;
    // The first tick in state 4 takes a side at once and reports no move. A later change needs
    // three ticks that suspect the other side, and then the notice goes out again although the
    // video was already marked.
    followSuspicion(suspect, 3, side, vidPoorSideRun_, &moved);
    vidPoorSide_ = side;
    if (moved) notRendered = true;
  } else {
    vidPoorSide_ = vidPoorSideRun_ = 0;
  }
  if (notRendered) {
    ++notRenderedEvents_;
    if (auto* callback = callCallback_.load()) callback->onCallVideoState(12);
  }
  if (rendered && callCallback_) app().onCallVideoState(13);
}

namespace {
// Resolution class of a frame: 3..8 for 144, 240, 360, 480, 720 and 1080 lines, 0 for any other.
// The lines are the frame's short side (the encoder's resolution is the short side in lines), not
// the encode width as such: the width of an upright frame, the height of a wide one, so a wide
// 640x360 frame counts as 360 lines.
int resolutionClassOf(int width, int height) {
  static const int kSizes[6] = {144, 240, 360, 480, 720, 1080};
  // A missing dimension gives size 0, which matches no class. Only exact sizes match: 1280x720 is
  // the fifth entry and gives 7, a frame of 352 lines gives 0.
  const int size = width > 0 && height > 0 ? std::min(width, height) : 0;
  for (int i = 0; i < 6; ++i)
    if (size == kSizes[i]) return 3 + i;
  return 0;
}
}  // namespace

void CallController::sampleVideoQuality() {
  if (!videoCall_ || !mediaStats_) return;
  int partnerState;
  {
    rtc::CritScope cd(&callDataLock_);
    partnerState = partnerVideoState_;
  }
  const bool partnerOff = partnerState == 0 || partnerState == 2 || partnerVideoSuspended();
  // Class 0 means the partner's video is off and 4 that it is on and not marked as unrendered;
  // unrendered video is split by its suspected side into 2 and 3, or 1 with no side.
  int stateClass = 4;
  if (partnerOff) {
    stateClass = 0;
  } else if (partnerState == 4) {
    stateClass = vidPoorSide_ == 1 ? 2 : vidPoorSide_ == 2 ? 3 : 1;
  }
  ++downStats_[stateClass];

  const MediaStats& m = mediaStats_->media;
  const CallSummaryFigures& f = mediaStats_->summary;
  const int local = localVideoState_;
  // The order of the tests matters: video that is off gives 1 whatever was encoded earlier, and 2
  // stands for video that is on with no frame counted so far. Only then do the dimensions decide.
  const int encodeClass = local == 0 || local == 2            ? 1
                          : f.encodedFrames.sum64() <= 0 ? 2
                                                            : resolutionClassOf(m.encodeWidth, m.encodeHeight);
  const int decodeClass = partnerOff                           ? 1
                          : f.decodedFrames.sum64() <= 0 ? 2
                                                            : resolutionClassOf(m.videoWidth, m.videoHeight);
  ++encodeResolutionHistogram_[encodeClass];
  ++decodeResolutionHistogram_[decodeClass];
  if (roraConfig_.logQualityChange > 0) {
    rtc::CritScope cd(&callDataLock_);
    if (encodeClass != lastEncodeResolutionClass_) callEvents_.emplace_back(20, statTimeSec_, encodeClass);
    if (decodeClass != lastDecodeResolutionClass_) callEvents_.emplace_back(21, statTimeSec_, decodeClass);
  }
  // Remembered even when change logging is off, and outside that test, so the comparison always
  // refers to the previous sample.
  lastEncodeResolutionClass_ = encodeClass;
  lastDecodeResolutionClass_ = decodeClass;
}

// Takes a majority vote over the last qualityRange + 1 ticks, or fewer early on, with all levels
// below 4 counted together as poor. It returns whether the quality or the side differs from what
// was last reported.
bool CallController::_updateReportedQuality() {
  const int n = overallLevels_.count();
  const int first = std::max(0, n - (roraConfig_.qualityRange + 1));
  int quality = 5, side = 0, best = 0;
  int fives = 0, fours = 0, poor = 0;
  for (int i = first; i < n; ++i) {
    const int level = overallLevels_.at(i);
    if (level == 5) {
      // Going from old to new with >= lets the later level win a tie: 5, 5, 3, 3 ends as quality
      // 3, because the second poor tick draws level with the two fives.
      if (++fives >= best) {
        quality = 5;
        best = fives;
      }
    } else if (level == 4) {
      if (++fours >= best) {
        quality = 4;
        best = fours;
      }
    } else if (++poor >= best) {
      quality = 3;
      side = poorSideCandidates_.at(i);
      best = poor;
    }
  }
  // Roaming overrides the vote: the quality is reported as 3 on this side, however good the ticks
  // were.
  if (roaming_) {
    quality = 3;
    side = 1;
  } else if (downlinkScore_ * 100.0f < 51.0f) {
    // The audio received by this side is poor: this side's link is the suspect.
    side = 1;
  }
  const bool changed = quality != quality_ || side != poorSide_;
  quality_ = quality;
  poorSide_ = side;
  return changed;
}

// Tracks how long neither audio nor video has arrived, tells the application when the connection
// is lost or back, and returns true once the silence calls for a hangup.
bool CallController::_checkLostConnection() {
  int side = 1;
  if (!roaming_) {
    rtc::CritScope cd(&callDataLock_);
    const int idx = echoSlotIndex_;
    // Echo replies in the current or the previous slot show this side's link working, so side 2 is
    // suspected. The index is tested first to keep the array access in range, and (idx + 4) % 5
    // steps back around the ring: slot 0 looks at slot 4.
    if (idx < 0 || idx > 4 || echoSlots_[idx].count > 0 || echoSlots_[(idx + 4) % 5].count > 0) side = 2;
  }
  const MediaStats& m = mediaStats_->media;
  if (m.audioPacketPerSec > 0 || m.videoPacketPerSec > 0) {
    noTrafficSeconds_ = 0;
    if (lostConnection_) {
      lostConnection_ = false;
      if (auto* callback = callCallback_.load()) callback->onCallAudioState(21);
      rtc::CritScope cd(&callDataLock_);
      callEvents_.emplace_back(23, statTimeSec_, 0);
    }
  } else {
    ++noTrafficSeconds_;
    // The application hears of the loss again if the suspected side changes, while the event list
    // gets just one entry for each loss.
    if (noTrafficSeconds_ >= roraConfig_.badConnectionTime && (side != lostConnectionSide_ || !lostConnection_)) {
      lostConnectionSide_ = side;
      if (auto* callback = callCallback_.load()) callback->onCallAudioState(20);
      if (!lostConnection_) {
        lostConnection_ = true;
        rtc::CritScope cd(&callDataLock_);
        callEvents_.emplace_back(23, statTimeSec_, 1);
      }
    }
  }
  lostConnectionSide_ = side;
  // The tick check holds the hangup back during the first two ticks, whatever autoHangupTime is
  // set to.
  return housekeepingTicks_ >= 3 && noTrafficSeconds_ >= roraConfig_.autoHangupTime;
}

void CallController::_sendLinkReport() {
  if (!partnerNewRora_) return;
  const int samples = videoSampleWindow_.count();
  int32_t sum = 0;
  for (int i = 0; i < samples; ++i) sum += videoSampleWindow_.at(i);
  const MediaStats& m = mediaStats_->media;
  // An empty window sends 0 and so avoids a division by zero. The position gives each value its
  // meaning, so a reordering here has to be matched by whoever reads the body.
  const int32_t values[5] = {samples > 0 ? sum / samples : 0, linkValue_, thisNetworkType_, m.audioPacketPerSec,
                             m.videoPacketPerSec};
  std::string body;
  // Writes each value as four bytes, lowest first, 20 bytes in all: 300 becomes 2c 01 00 00. The
  // unsigned cast keeps the shift well defined for negative values.
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
  auto p = YRTPPacket::create();
  p->setP2pRequest10(static_cast<int32_t>(userId_), currentToken_, housekeepingTicks_, body);
  sendToCurrent(p, 0);
}

}  // namespace rora
