// Automatic microphone gain: the statistics period feeds the sampled input level to the gain
// helper. The helper is left disabled at set-up, so while "autoAgc" is on each period gives the
// device the configured gain again and no new gain is proposed.
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {

void Peer::configureAutoAgc() {
  autoAgcTimer_.setInterval(roraCfg_.autoAgcIntervalMs);
  autoAgcTimer_.startNow();
  if (callStats_) {
    callStats_->media.agcGain = roraCfg_.agcGain;
    callStats_->media.agcAdjustedGain = -1;
  }
  autoAgc_.configure(roraCfg_.agcTargetLevel, roraCfg_.agcGain, roraCfg_.autoAgcThreshold, roraCfg_.autoAgcMaxGain);
  autoAgc_.setEnabled(false);
}

void Peer::adjustAutoAgc(MediaStats& m) {
  if (!roraCfg_.autoAgc || !roraCfg_.audioGainControl) return;
  auto device = std::atomic_load(&audioDevice_);
  if (!device || !callStats_) return;
  if (!autoAgc_.isEnabled()) device->setAgcLevel(roraCfg_.agcGain);
  autoAgc_.addLevel(m.inputLevel);
  // The device's own rule decides voice activity (heard for 10 ms); "autoAgcIntervalMs" is the
  // adjuster's timer, not the length of voice the gate asks for.
  if (!device->isVoiceActive() || !autoAgcTimer_.isDue()) return;
  int gain = 0;
  if (!autoAgc_.computeGain(gain)) return;
  device->setAgcLevel(gain);
  m.agcAdjustedGain = gain;
}

}  // namespace rora
