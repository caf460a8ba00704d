#include "rora/conference/config/dev_config.h"

#include <json/json.h>

#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {

void DevConfig::reset() {
  audioLossPercent = 0;
  videoLossPercent = 0;
  videoBitrate = 300;
  videoEncodeFps = 30;
  videoNack = true;
  encodeRes = 360;
  audioNack = true;
  audioBitrate = 20;  // the engine's audio bitrate; every successful parse sets it
  audioChannel = 2;
  audioSampleRate = 48000;
  codec = "opus";
  enableBwEstimate = true;
}

bool DevConfig::parse(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root) || !root.isObject()) {
    RORA_LOG_ERROR("Config is not json:%s", redactSecrets(text).c_str());
    return false;
  }
  DevConfig next;
  struct IntKey {
    const char* key;
    int* out;
  };
  struct BoolKey {
    const char* key;
    bool* out;
  };
  const IntKey first[] = {{"audioLossPercent", &next.audioLossPercent},
                          {"videoLossPercent", &next.videoLossPercent},
                          {"videoBitrate", &next.videoBitrate},
                          {"videoEncodeFps", &next.videoEncodeFps}};
  const BoolKey flags[] = {
      {"videoNack", &next.videoNack}, {"audioNack", &next.audioNack}, {"enableBwEstimate", &next.enableBwEstimate}};
  const IntKey last[] = {{"audioBitrate", &next.audioBitrate},
                         {"encodeRes", &next.encodeRes},
                         {"audioChannel", &next.audioChannel},
                         {"audioSampleRate", &next.audioSampleRate}};
  auto invalid = [](const char* key) {
    RORA_LOG_ERROR("Invalid %s", key);
    return false;
  };
  for (const auto& k : first)
    if (!getJsonInt(k.key, root, *k.out)) return invalid(k.key);
  for (const auto& k : flags)
    if (!getJsonBool(k.key, root, *k.out)) return invalid(k.key);
  for (const auto& k : last)
    if (!getJsonInt(k.key, root, *k.out)) return invalid(k.key);
  getJsonString("codec", root, next.codec);
  *this = next;
  return true;
}

void LowDataModeConfig::reset() {
  minBitrate = 10;
  maxBitrate = 300;
  mobileNwMaxBitrate = 300;
  gccAudioMaxBitrate = 20;
  increaseBwIntervalMs = 1000;
  decreaseBwIntervalMs = 500;
  increaseBwStepByStep = false;
  hevcCoef = 1.0f;
}

bool LowDataModeConfig::parse(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root) || !root.isObject()) {
    reset();
    RORA_LOG("can not parse low data config");
    return false;
  }
  getJsonInt("minBitrate", root, minBitrate);
  getJsonInt("maxBitrate", root, maxBitrate);
  getJsonInt("mobileNwMaxBitrate", root, mobileNwMaxBitrate);
  getJsonInt("gccAudioMaxBitrate", root, gccAudioMaxBitrate);
  getJsonInt("increaseBwIntervalMs", root, increaseBwIntervalMs);
  getJsonInt("decreaseBwIntervalMs", root, decreaseBwIntervalMs);
  getJsonBool("increaseBwStepByStep", root, increaseBwStepByStep);
  getJsonFloat("hevcCoef", root, hevcCoef);
  return true;
}

}  // namespace rora
