// The controller's once-a-second media check of a confirmed call: audio device health, the
// microphone level, the encoder's frame rate and codec, and the statistics monitor's sample; and
// the smaller controller requests answered here.
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {

// Runs one pass of media health checks for each call of onMediaCheck and turns bad readings into
// controller reports or an encoder reset. The audio part runs when there is an audio device and
// the video part on a video call; after them the statistics monitor gets the same figures, so it
// sees the silence counters the audio part has just raised. Streaks and reset counts stay in
// mediaCheck_ between passes until resetMediaCheck replaces them, while some checks end themselves
// by zeroing their setting in roraCfg_. The monitor pointer is shared between threads and is
// copied under statsMonitorLock_.
void Peer::resetMediaCheck() { mediaCheck_ = MediaCheck(); }

void Peer::createStatsMonitor() {
  RoraStatsMonitor::Config config;
  RoraStatsMonitor::loadConfig(config, roraCfg_.ysmc);
  auto monitor = std::make_shared<RoraStatsMonitor>(config);
  monitor->setObserver(this);
  std::lock_guard<std::mutex> lock(statsMonitorLock_);
  // A thread that took the old monitor through statsMonitor() may still hold it, so replacing the
  // pointer alone would leave it able to call this peer.
  if (statsMonitor_) statsMonitor_->clearObserver();
  statsMonitor_ = std::move(monitor);
}

void Peer::releaseStatsMonitor() {
  std::shared_ptr<RoraStatsMonitor> monitor;
  {
    std::lock_guard<std::mutex> lock(statsMonitorLock_);
    // Only the pointer leaves under the lock; the local copy keeps the monitor alive for
    // clearObserver, which runs with the lock released.
    monitor.swap(statsMonitor_);
  }
  if (monitor) monitor->clearObserver();
}

std::shared_ptr<RoraStatsMonitor> Peer::statsMonitor() {
  std::lock_guard<std::mutex> lock(statsMonitorLock_);
  return statsMonitor_;
}

int Peer::exchangePartnerVideoFlag(int value) { return partnerVideoFlag_.exchange(value); }

void Peer::onMediaCheck(int seconds) {
  if (!callStats_) return;
  // Each figure is read once per check; other threads write them.
  MediaStats& m = callStats_->media;
  std::shared_ptr<RoraStatsMonitor> monitor = statsMonitor();
  if (audioDevice_) checkAudioMedia(seconds, m, monitor.get());
  if (controller_.isVideoCall()) checkVideoMedia(seconds, m);
  if (monitor) {
    m.callTimeSec = controller_.getCallTimeSec();
    monitor->onStats(&m);
  }
}

void Peer::checkAudioMedia(int seconds, MediaStats& m, RoraStatsMonitor* monitor) {
  MediaCheck& c = mediaCheck_;
  AudioDevice* device = audioDevice_.get();
  // Once numberAudioDeviceReset reports have been made, the probe goes on only while resetPending
  // is set.
  if (roraCfg_.dynamicDevice > 0 && (c.deviceResets < roraCfg_.numberAudioDeviceReset || c.resetPending) && monitor) {
    const int answer = RoraStatsMonitor::checkRecordActive(device, roraCfg_, c.resetPending);
    if (answer != 0) {
      controller_.reportCallError(c.deviceResets == 0 ? answer : -24);
      ++c.deviceResets;
    }
  }
  // A maxDurCheckNoRecord of zero or less sets no upper end; with 30 the check runs from second 7
  // through second 30.
  if (seconds >= 7 && roraCfg_.timeCheckNoRecord > 0 &&
      (roraCfg_.maxDurCheckNoRecord <= 0 || seconds <= roraCfg_.maxDurCheckNoRecord)) {
    // A device that stopped delivering is reported also while muted; a silent one only with
    // "checkLevelNoRecord".
    bool stopped = false;
    const bool inactive = device->checkRecordNotActive(roraCfg_.timeCheckNoRecord, stopped);
    if (stopped || (inactive && roraCfg_.checkLevelNoRecord == 1 && seconds > 2)) {
      RORA_LOG("Cannot record data");
      controller_.reportNoRecordData(stopped ? 1 : 0);
      roraCfg_.timeCheckNoRecord = 0;  // once per call
    }
  }
  if (seconds > roraCfg_.minDurCheckSlow && roraCfg_.numSlowTimes > 0 && roraCfg_.slowFpsThreshold > 0 &&
      c.slowDeviceResets < roraCfg_.maxResetDeviceBySlow) {
    // A rate of 0 is not slow and ends the streak. With a threshold of 5 and numSlowTimes of 3,
    // readings 4, 5, 3 give a report on the third pass, but 4, 0, 3 leave the streak at 1.
    const auto slow = [&](int fps) { return fps >= 1 && fps <= roraCfg_.slowFpsThreshold; };
    c.slowRecord = slow(m.recordFps) ? c.slowRecord + 1 : 0;
    c.slowPlayout = slow(m.playoutFps) ? c.slowPlayout + 1 : 0;
    // At most one report is made per pass. If both streaks are full, playout keeps its count and
    // is reported on the next pass if it is still slow and resets remain.
    if (c.slowRecord >= roraCfg_.numSlowTimes) {
      c.slowRecord = 0;
      ++c.slowDeviceResets;
      controller_.reportCallError(-30);
    } else if (c.slowPlayout >= roraCfg_.numSlowTimes) {
      c.slowPlayout = 0;
      ++c.slowDeviceResets;
      controller_.reportCallError(-31);
    }
  }
  const int input = m.inputLevel;
  if (input == 0 && !device->isMicrophoneMuted()) ++m.noInputLevelSec;
  if (m.outputLevel == 0) ++m.noOutputLevelSec;
  if (seconds >= 3 && roraCfg_.lowMicTime > 0 && roraCfg_.lowMicPercent > 0 && input > 0) {
    if (input >= roraCfg_.lowMicMinLvl && input <= roraCfg_.lowMicMaxLvl) {
      ++c.levelIn;
      if (c.highestLevel < 0 || input > c.highestLevel) c.highestLevel = input;
      if (c.lowestLevel < 0 || input < c.lowestLevel) c.lowestLevel = input;
    } else {
      ++c.levelOut;
    }
    // Readings of 0 enter neither count, so the window closes after lowMicTime audible passes.
    // With lowMicTime 10 and lowMicPercent 80, 8 readings in range give 800 >= 800 and a report if
    // their spread is within lowMicDelta; 7 end the check.
    if (c.levelIn + c.levelOut == roraCfg_.lowMicTime) {
      if (c.highestLevel - c.lowestLevel <= roraCfg_.lowMicDelta &&
          c.levelIn * 100 >= roraCfg_.lowMicTime * roraCfg_.lowMicPercent) {
        c.levelIn = c.levelOut = 0;
        c.highestLevel = c.lowestLevel = -1;
        controller_.reportLowMicrophone(input);
      } else {
        roraCfg_.lowMicTime = 0;  // the check ends for the call
      }
    }
  }
}

void Peer::checkVideoMedia(int seconds, const MediaStats& m) {
  MediaCheck& c = mediaCheck_;
  auto session = std::atomic_load(&videoRtpRtcp_);
  // Without the partner's RTCP the send estimate halves each check, down to video suspension.
  if (session) session->checkRtcpTimeout();
  if (session && seconds >= roraCfg_.durationCheckNoReportSec && !controller_.isLocalVideoOff())
    session->checkSuspendResume(false, false);
  if (!videoCoding_) return;
  if (videoCoding_->getEncoderCodecType() == kCodecIdH264 && seconds >= 3 && roraCfg_.encodeMaxReset > 0 &&
      roraCfg_.encodeFpsNormal > 0 && roraCfg_.encodeFpsNormalThreshold > 0 && roraCfg_.encodeFpsLowThreshold > 0 &&
      roraCfg_.encodeFpsLow >= 0) {
    // When capture or the limiter's target is itself below normal, neither count moves, so a slow
    // source is not held against the encoder.
    if (m.captureFps >= roraCfg_.captureFpsNormal && frameRateLimiter_.targetFps() >= roraCfg_.encodeFpsNormal) {
      if (m.encodeFps >= roraCfg_.encodeFpsNormal) {
        ++c.encodeNormal;
        c.encodeLow = 0;
      } else {
        c.encodeNormal = 0;
        // A rate between low and normal leaves encodeLow as it is. With normal 15 and low 5,
        // readings 4, 9, 3 bring it to 2.
        if (m.encodeFps <= roraCfg_.encodeFpsLow) ++c.encodeLow;
      }
    }
    if (c.encodeNormal >= roraCfg_.encodeFpsNormalThreshold) c.normalReached = true;
    if (c.encodeLow >= roraCfg_.encodeFpsLowThreshold && c.encoderResets < roraCfg_.encodeMaxReset) {
      // An encoder that has not reached normal since its last reset takes the hardware branch, one
      // that reached it and then fell takes resetEncoder(2). Clearing normalReached below makes
      // the next choice start afresh.
      resetEncoderH264(!c.normalReached);
      ++c.encoderResets;
      c.encodeNormal = c.encodeLow = 0;
      c.normalReached = false;
    }
  }
  if (videoCoding_->resetEncoderIfBitrateIgnored()) controller_.reportCallError(-32);
  checkEncoderCodec();
}

void Peer::resetEncoderH264(bool hardware) {
  RORA_LOG("_resetEncoderH264 %d", hardware ? 1 : 0);
  if (!videoCoding_) return;
  if (hardware)
    videoCoding_->resetEncoderH264();
  else
    videoCoding_->resetEncoder(2);
  onControllerKeyFrameRequest();
}

}  // namespace rora
