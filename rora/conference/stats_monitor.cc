/*
 * Judges one media snapshot per onStats call and turns lasting trouble into observer callbacks.
 * The local encoder and the partner decoder share checkUsage, which times how long a delay stays
 * on either side of its threshold; checkSending compares packet totals with those of the previous
 * snapshot. Callbacks run with lock_ held, so another thread cannot replace the observer in the
 * middle of one. Timers and counters are used outside that lock, so onStats calls must not
 * overlap.
 */
#include "rora/conference/stats_monitor.h"

#include <json/json.h>

#include "platform/rtc/logging.h"
#include "rora/common/hevc_switch.h"
#include "rora/common/utils.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {
// In seconds and compared strictly: a call time of 5 is still too early for the usage checks.
constexpr int kMinCallTimeSec = 5;
constexpr int kX264 = 4;
constexpr int kH265 = 5;

// The flags sit in 32-bit slots, so the value goes through a local bool; a key that is not taken
// leaves the slot as it was.
void readFlag(const Json::Value& object, const char* key, int32_t& out) {
  bool value = false;
  if (getJsonBool(key, object, value)) out = value ? 1 : 0;
}
}  // namespace

// The pointer is not owned: the observer must live until clearObserver returns or another observer
// is set.
void RoraStatsMonitor::setObserver(RoraStatsObserver* observer) {
  rtc::CritScope lock(&lock_);
  observer_ = observer;
}

void RoraStatsMonitor::clearObserver() {
  rtc::CritScope lock(&lock_);
  observer_ = nullptr;
}

void RoraStatsMonitor::onStats(const MediaStats* stats) {
  if (!stats) return;
  const bool longEnough = stats->callTimeSec > kMinCallTimeSec;

  if (config_.encoderEnable && longEnough && stats->vidEncCodecId == kX264)
    checkUsage(Usage::Encoder, stats->videoEncodeTime, encoder_, config_.encoderAvgDelayThresholdMs,
               config_.encoderObserverTimeHighUsage, config_.encoderObserverTimeLowUsage,
               config_.encoderCallbackLowUsageCounterAllow);

  // With the default limit of 0 a single failed key frame is enough; a negative limit turns the
  // check off. There is no minimum call time here, and nothing in this class sets the switch back.
  if (config_.decoderEnable && stats->vidDecCodecId == kH265 && config_.decoderMaxDecKeyFail >= 0 &&
      stats->hevcKeyFrameDecodeFail1 + stats->hevcKeyFrameDecodeFail2 > config_.decoderMaxDecKeyFail)
    hevcDisabled.exchange(1);

  if (config_.partnerDecoderEnable && longEnough && stats->vidEncCodecId == kX264)
    checkUsage(Usage::PartnerDecoder, stats->partnerVideoDecodeTime, partner_,
               config_.partnerDecoderAvgDelayThresholdMs, config_.partnerDecoderObserverTimeHighUsage,
               config_.partnerDecoderObserverTimeLowUsage, config_.partnerDecoderCallbackLowUsageCounterAllow);

  // The value is remembered even when no observer is set, so an observer that arrives later hears
  // only of the next change.
  if (stats->partnerFTime != lastPartnerFrameTime_ && isValidAudioFrameTime(stats->partnerFTime)) {
    lastPartnerFrameTime_ = stats->partnerFTime;
    rtc::CritScope lock(&lock_);
    if (observer_) observer_->OnReportPartnerAudioFrameSizeChanged(stats->partnerFTime);
  }

  if (config_.checkSendingStatusEnable) checkSending(*stats);
}

void RoraStatsMonitor::checkUsage(Usage which, int delayMs, UsageWatch& watch, int threshold, int highMs, int lowMs,
                                  int lowAllow) {
  const bool above = delayMs > threshold;
  // At most one of the two times runs. A delay equal to the threshold counts as low: with 40, a
  // delay of 40 ms runs the low timer and 41 ms the high one.
  watch.high.setRunning(above);
  watch.low.setRunning(!above);
  // A limit of 0 or less counts as reached at once, but only while the time is above the
  // threshold: a limit from the configuration text must not report a fast encoder every tick.
  if (watch.high.isRunning() && watch.high.hasElapsedOrZero(highMs)) {
    LOG(LS_INFO) << (which == Usage::Encoder ? "Encoder is usage high for time=" : "Partner's decoder is usage high for time=")
                 << highMs;
    rtc::CritScope lock(&lock_);
    if (observer_) {
      const int result = which == Usage::Encoder ? observer_->onEncoderUsageHigh() : observer_->onPartnerDecoderUsageHigh();
      // Low-usage reports are possible only after the observer has answered 0 here.
      if (result == 0) watch.lowered = true;
    }
    watch.high.stop();
    watch.low.stop();
    return;
  }
  // With the encoder defaults, 15000 ms at or below 40 ms brings a low report, and after five
  // counted ones no more follow from this monitor.
  if (watch.lowCallbacks < lowAllow && watch.lowered && watch.low.hasElapsed(lowMs)) {
    rtc::CritScope lock(&lock_);
    if (!observer_) return;
    const int result = which == Usage::Encoder ? observer_->onEncoderUsageLow() : observer_->onPartnerDecoderUsageLow();
    if (result != -1) {
      ++watch.lowCallbacks;
      // An answer of 1 allows another low report after a further full period; other counted
      // answers require a new high report first. -1 leaves both fields alone.
      watch.lowered = result == 1;
    }
    watch.high.stop();
    watch.low.stop();
  }
}

void RoraStatsMonitor::checkSending(const MediaStats& stats) {
  const int64_t now = currentTimeMs();
  // The totals are not updated during the quiet time. They were cleared when it began, so the
  // first tick after it only takes a new baseline.
  if (quietUntil_ >= 0 && now < quietUntil_) {
    sendingTimer_.stop();
    return;
  }
  int dSent = 0;
  int dFailed = 0;
  if (previousSent_ >= 0) {
    dSent = stats.totalSentPackets - previousSent_;
    dFailed = stats.totalSendFailedPackets - previousFailed_;
  }
  previousSent_ = stats.totalSentPackets;
  previousFailed_ = stats.totalSendFailedPackets;
  bool bad = false;
  // Also keeps the division away from zero. With 100 packets sent and 30 failed since the last
  // tick the ratio is 0.3, above the default 0.25.
  if (dSent > 0) {
    const float ratio = static_cast<float>(dFailed) / static_cast<float>(dSent);
    bad = ratio > config_.checkSendingStatusDropRatioThreshold;
    if (bad) LOG(LS_INFO) << "Something go wrong with sending packet: drop ratio=" << ratio;
  }
  sendingTimer_.setRunning(bad);
  if (!sendingTimer_.isRunning() || !sendingTimer_.hasElapsed(config_.checkSendingStatusObserverTimeMs)) return;
  {
    rtc::CritScope lock(&lock_);
    if (observer_ && observer_->OnReportSendingPacketHasError())
      quietUntil_ = now + config_.checkSendingStatusGapTimeMs;
  }
  sendingTimer_.stop();
  // -1 marks a missing baseline: the next evaluated tick sees no difference, and a new report
  // needs the full observing time again.
  previousSent_ = -1;
  previousFailed_ = -1;
}

void RoraStatsMonitor::loadConfig(Config& c, const std::string& text) {
  if (text.empty()) return;
  Json::Value root;
  // Members can be looked up by name only in a JSON object, so other JSON types are turned away
  // first.
  if (!parseJson(text, root) || !root.isObject()) return;
  const Json::Value& encoder = root["Encoder"];
  if (encoder.isObject()) {
    readFlag(encoder, "Enable", c.encoderEnable);
    getJsonInt("AvgDelayThresholdMs", encoder, c.encoderAvgDelayThresholdMs);
    getJsonInt("ObserverTimeHighUsage", encoder, c.encoderObserverTimeHighUsage);
    getJsonInt("ObserverTimeLowUsage", encoder, c.encoderObserverTimeLowUsage);
    getJsonInt("CallbackLowUsageCounterAllow", encoder, c.encoderCallbackLowUsageCounterAllow);
  }
  const Json::Value& partner = root["PartnerDecoder"];
  if (partner.isObject()) {
    readFlag(partner, "Enable", c.partnerDecoderEnable);
    getJsonInt("AvgDelayThresholdMs", partner, c.partnerDecoderAvgDelayThresholdMs);
    getJsonInt("ObserverTimeHighUsage", partner, c.partnerDecoderObserverTimeHighUsage);
    getJsonInt("ObserverTimeLowUsage", partner, c.partnerDecoderObserverTimeLowUsage);
    getJsonInt("CallbackLowUsageCounterAllow", partner, c.partnerDecoderCallbackLowUsageCounterAllow);
  }
  const Json::Value& decoder = root["Decoder"];
  if (decoder.isObject()) {
    readFlag(decoder, "Enable", c.decoderEnable);
    getJsonInt("MaxDecKeyFail", decoder, c.decoderMaxDecKeyFail);
  }
  const Json::Value& sending = root["CheckSendingStatus"];
  if (sending.isObject()) {
    readFlag(sending, "Enable", c.checkSendingStatusEnable);
    getJsonInt("ObserverTimeMs", sending, c.checkSendingStatusObserverTimeMs);
    getJsonInt("GapTimeMs", sending, c.checkSendingStatusGapTimeMs);
    getJsonFloat("DropRatioThreshold", sending, c.checkSendingStatusDropRatioThreshold);
  }
}

}  // namespace rora
