// Watches the one-to-one call's media snapshot once per statistics tick and tells its observer
// about a slow local encoder, a slow partner decoder, a changed partner audio frame time and
// failing sends; turns lasting H.265 key-frame decode failures into the process-wide H.265 switch.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtc/critical_section.h"
#include "rora/common/rtc_log.h"
#include "rora/conference/call_stats.h"
#include "rora/config/rora_config.h"
#include "rora/ycommon/timers.h"

namespace rora {

class RoraStatsMonitor {
 public:
  // Thresholds; booleans are kept in 32-bit slots.
  struct Config {
    int32_t encoderEnable = 1;
    int32_t encoderAvgDelayThresholdMs = 40;
    int32_t encoderObserverTimeHighUsage = 3000;
    int32_t encoderObserverTimeLowUsage = 15000;
    int32_t encoderCallbackLowUsageCounterAllow = 5;
    int32_t partnerDecoderEnable = 1;
    int32_t partnerDecoderAvgDelayThresholdMs = 40;
    int32_t partnerDecoderObserverTimeHighUsage = 5000;
    int32_t partnerDecoderObserverTimeLowUsage = 20000;
    int32_t partnerDecoderCallbackLowUsageCounterAllow = 5;
    int32_t decoderEnable = 1;
    int32_t decoderMaxDecKeyFail = 0;
    int32_t checkSendingStatusEnable = 1;
    int32_t checkSendingStatusObserverTimeMs = 3000;
    int32_t checkSendingStatusGapTimeMs = 15000;
    float checkSendingStatusDropRatioThreshold = 0.25f;
  };

  class RoraStatsObserver {
   public:
    virtual ~RoraStatsObserver() = default;
    // 0: the load was lowered (the monitor then waits for a low-usage report).
    virtual int onEncoderUsageHigh() = 0;
    // -1: not counted; otherwise counted, and 1 keeps the lowered state.
    virtual int onEncoderUsageLow() = 0;
    virtual int onPartnerDecoderUsageHigh() = 0;
    virtual int onPartnerDecoderUsageLow() = 0;
    virtual void OnReportPartnerAudioFrameSizeChanged(int frameTimeMs) = 0;
    // True: handled, the sending check stays quiet for GapTimeMs.
    virtual bool OnReportSendingPacketHasError() { return false; }
  };

  explicit RoraStatsMonitor(const Config& config) : config_(config) {}
  virtual ~RoraStatsMonitor() = default;

  void setObserver(RoraStatsObserver* observer);
  void clearObserver();

  // One evaluation; null does nothing.
  void onStats(const MediaStats* stats);

  // Overwrites the members of `config` given in the JSON text (objects "Encoder",
  // "PartnerDecoder", "Decoder", "CheckSendingStatus"); anything unreadable changes nothing.
  static void loadConfig(Config& config, const std::string& text);

  // The recording check of each statistics tick (see checkRecordActive below).
  template <class AudioDevice>
  static int checkRecordActive(AudioDevice* device, const RoraConfig& config, bool& reported);

 private:
  struct UsageWatch {
    ElapsedTimer high;
    ElapsedTimer low;
    int lowCallbacks = 0;
    bool lowered = false;
  };
  enum class Usage { Encoder, PartnerDecoder };

  void checkUsage(Usage which, int delayMs, UsageWatch& watch, int threshold, int highMs, int lowMs, int lowAllow);
  void checkSending(const MediaStats& stats);

  rtc::CriticalSection lock_;
  RoraStatsObserver* observer_ = nullptr;
  const Config config_;
  UsageWatch encoder_;
  UsageWatch partner_;
  int lastPartnerFrameTime_ = -1;
  ElapsedTimer sendingTimer_;
  int64_t quietUntil_ = -1;
  int previousSent_ = -1;
  int previousFailed_ = -1;
};

// Asks the audio device whether recording delivered nothing (isRecordStalled) or playout was
// inactive (checkPlayoutNotActive) for dynamicDevice ms, or recording was silent for
// checkLevelAudioDeviceReset ms (isRecordSilentFor). No fault: 0 and the flag cleared. A fault
// while the flag is set: 0 and the flag cleared, so a lasting fault is reported every second
// tick. Otherwise the flag is set and the result is -24 (offSwitchAudioDevice set, or a device
// error other than 5 and 6), -25 or -26 from getLastDeviceError.
template <class AudioDevice>
int RoraStatsMonitor::checkRecordActive(AudioDevice* device, const RoraConfig& config, bool& reported) {
  if (!device) return 0;
  const bool stalled = device->isRecordStalled(config.dynamicDevice);
  const bool playoutInactive = device->checkPlayoutNotActive(config.dynamicDevice);
  const bool silent = device->isRecordSilentFor(config.checkLevelAudioDeviceReset);
  if (!stalled && !playoutInactive && !silent) {
    reported = false;
    return 0;
  }
  if (reported) {
    reported = false;
    return 0;
  }
  RORA_LOG("Detect record not active");
  reported = true;
  if (config.offSwitchAudioDevice != 0) return -24;
  switch (device->getLastDeviceError()) {
    case 5: return -25;
    case 6: return -26;
    default: return -24;
  }
}

}  // namespace rora
