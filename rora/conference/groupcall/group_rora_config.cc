/*
 * Turns a JSON configuration into the settings of a group call or, when built with
 * MeetingDefaults, of a meeting. A parse first returns to the defaults, then overlays the keys
 * that are present and substitutes certain figures that fall outside their range. parse accepts
 * text and hands the resulting object to parseJson, which reads the flat keys before the nested
 * groupcall and gcShrScreen profiles, because screen layers depend on shrScreenFps and a meeting's
 * screen profile on the camera's. The constructor sets meeting_, which selects the differing
 * defaults, substitutes and complaints.
 */
#include "rora/conference/groupcall/group_rora_config.h"

#include <cstring>
#include <limits>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/config/key_reader.h"

namespace rora {

using config::KeyReader;
using config::kInvalid;
using config::kSilent;

namespace {

// Yields a null pointer when the key is absent, which lets callers tell a missing member from one
// that is present but has the wrong type. The lookup expects an object, so callers check isObject
// beforehand. The pointer refers into the document and is valid only as long as that lives.
const Json::Value* member(const Json::Value& object, const char* name) {
  return object.find(name, name + strlen(name));
}

// The initialisers follow the member order of SpatialLayer: scale numerator and denominator,
// lowest and highest bitrate in bit/s, fps, presetIdx. The first entry is thus half scale, 30000
// to 100000 bit/s at 16 fps. The bitrate ranges join up: each layer starts where the one before it
// ends, at 100000 and 300000.
std::vector<SpatialLayer> defaultCameraLayers() {
  return {{1, 2, 30000, 100000, 16, 1}, {3, 4, 100000, 300000, 20, 2}, {1, 1, 300000, 700000, 24, 2}};
}

// Screen layers carry the frame rate negated, so shrScreenFps 10 is stored as -10. parseJson and
// readScreenProfile use the same sign, and the three places have to agree.
std::vector<SpatialLayer> defaultScreenLayers(int shrScreenFps) {
  return {{4, 5, 100000, 500000, -shrScreenFps, 0}, {1, 1, 500000, 1500000, -shrScreenFps, 0}};
}

// A one-byte member: values outside 0..255 are clamped instead of wrapping.
uint8_t readByte(const Json::Value& object, const char* key, int fallback, const char* profile) {
  // The fallback stays in place when the key is missing. It passes through the same range check as
  // a configured value.
  int value = fallback;
  getJsonInt(key, object, value);
  // The message comes before the clamp so that it shows the configured figure. Without the clamp
  // the cast would keep only the low eight bits: 300 would become 44 instead of 255.
  if (value < 0 || value > 255) {
    RORA_LOG("%s.%s out of range: %d", profile, key, value);
    value = value < 0 ? 0 : 255;
  }
  return static_cast<uint8_t>(value);
}

// Only ever clears ok, never sets it, so one flag can cover several conversions as long as the
// caller starts it at true. The product is formed in 64 bits because it can exceed an int: 2147483
// kbps gives 2147483000 and fits, 2147484 gives 2147484000 and is refused. Negative figures within
// the range pass through.
int kbpsToBps(int kbps, bool& ok) {
  const long long bps = static_cast<long long>(kbps) * 1000;
  if (bps > std::numeric_limits<int32_t>::max() || bps < std::numeric_limits<int32_t>::min()) {
    ok = false;
    return 0;
  }
  return static_cast<int>(bps);
}

// Replaces `layers` with the complete elements of a present `spatialLayers` array. Elements that
// lack a member are skipped silently; a scale factor without a positive denominator or a bitrate
// that does not fit in bit/s is skipped with a message; the list stops at kMaxSpatialLayers.
void readLayers(const Json::Value& object, bool withFps, int screenFps, const char* profile,
                std::vector<SpatialLayer>& layers) {
  const Json::Value* list = member(object, "spatialLayers");
  // Leaving here keeps the layers the caller already had, normally the defaults. An array that is
  // present but empty goes on to the clear and leaves no layers at all.
  if (!list || list->isNull() || !list->isArray()) return;
  layers.clear();
  for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
    const Json::Value& element = (*list)[i];
    int minKbps = 0;
    int kbps = 0;
    // The fps starts as screenFps and is overwritten only when withFps is set. Screen layers
    // therefore take the common rate, and an fps member in their elements is not looked at.
    SpatialLayer layer{0, 0, 0, 0, screenFps, 0};
    // The chain stops at the first member that cannot be read. A half-filled layer does no harm,
    // since it is a local of this iteration and is dropped by the continue.
    if (!element.isObject() || !getJsonInt("factorNum", element, layer.factorNum) ||
        !getJsonInt("factorDen", element, layer.factorDen) || !getJsonInt("minBitrateKbps", element, minKbps) ||
        !getJsonInt("bitrateKbps", element, kbps) || (withFps && !getJsonInt("fps", element, layer.fps)) ||
        !getJsonInt("presetIdx", element, layer.presetIdx))
      continue;
    if (layer.factorDen < 1) {
      RORA_LOG("%s layer %u skipped: factorDen %d", profile, i, layer.factorDen);
      continue;
    }
    bool ok = true;
    layer.minBitrate = kbpsToBps(minKbps, ok);
    layer.bitrate = kbpsToBps(kbps, ok);
    if (!ok) {
      RORA_LOG("%s layer %u skipped: bitrate out of range", profile, i);
      continue;
    }
    // Checked after the validity tests, so skipped elements do not use up a place. The message
    // appears only when a further valid element meets a full list; a list of exactly
    // kMaxSpatialLayers valid elements stays quiet.
    if (static_cast<int>(layers.size()) >= GroupRoraConfig::kMaxSpatialLayers) {
      RORA_LOG("%s: more than %d spatial layers, the rest is ignored", profile, GroupRoraConfig::kMaxSpatialLayers);
      break;
    }
    layers.push_back(layer);
  }
}

}  // namespace

GroupRoraConfig::GroupRoraConfig() { setDefaults(); }

// meeting_ has to be set in the initialiser list, since setDefaults already branches on it.
GroupRoraConfig::GroupRoraConfig(MeetingDefaults) : meeting_(true) { setDefaults(); }

// Runs at construction and again at the start of each parse, so it has to cope with an object that
// already holds configured values. The figures that outlive a parse are saved first, because the
// assignment below overwrites the whole base part.
void GroupRoraConfig::setDefaults() {
  const int keepStartMicLevel = startMicLevel;
  const int keepMinMbShrScreenBr = minMbShrScreenBr;
  const int keepMaxMbShrScreenBr = maxMbShrScreenBr;
  const int keepMinShrScreenRes = minShrScreenRes;
  const int keepMaxShrScreenRes = maxShrScreenRes;
  // Assigns the base subobject only, so meeting_, which belongs to the derived class, keeps its
  // value. A setting added to GroupRoraConfigValues is reset here without further code.
  static_cast<GroupRoraConfigValues&>(*this) = GroupRoraConfigValues();
  startMicLevel = keepStartMicLevel;
  // Example: one configuration sets minMbShrScreenBr to 300 and the next omits the key. A group
  // still has 300 afterwards, while a meeting is back at the default.
  if (!meeting_) {
    // The group keeps its screen-share figures; the meeting's return to their defaults.
    minMbShrScreenBr = keepMinMbShrScreenBr;
    maxMbShrScreenBr = keepMaxMbShrScreenBr;
    minShrScreenRes = keepMinShrScreenRes;
    maxShrScreenRes = keepMaxShrScreenRes;
  }
  // Has to follow the assignment above, which would otherwise wipe these meeting figures.
  if (meeting_) {
    minBitrate = 30;
    maxBitrate = 800;
    maxAudioDelayMs = 1000;
    h264Decoder = 1;
    partnerLimitVQ = true;
  }
  pingJson = Json::Value();
  // Comes last because the screen layers are built from shrScreenFps, which must hold its default
  // by now.
  resetProfiles();
}

// layerCount duplicates the size of layers, here 3 for the camera and 2 for the screen, so it is
// recomputed wherever a list is replaced. These profiles stay in force when the configuration has
// no groupcall or gcShrScreen object.
void GroupRoraConfig::resetProfiles() {
  groupcall.kind = 2;
  groupcall.codec = 61;
  groupcall.temporalNum = 1;
  groupcall.layers = defaultCameraLayers();
  groupcall.layerCount = static_cast<uint8_t>(groupcall.layers.size());
  groupcall.useBwProfile = false;

  gcShrScreen.kind = 2;
  gcShrScreen.codec = 61;
  gcShrScreen.temporalNum = 1;
  gcShrScreen.layers = defaultScreenLayers(shrScreenFps);
  gcShrScreen.layerCount = static_cast<uint8_t>(gcShrScreen.layers.size());
  gcShrScreen.maxEncodeAllowMs = 60;
  gcShrScreen.maxDecodeAllowMs = 60;
}

void GroupRoraConfig::readCameraProfile(const Json::Value& object) {
  GroupVideoProfile& p = groupcall;
  p.codec = 61;
  getJsonInt("codec", object, p.codec);
  // kind is derived from codec and is not read from the configuration: 4 gives 3, 60 and 61 give
  // 2, anything else gives 1. Because codec was put back to 61 above, an object without that key
  // ends with kind 2.
  p.kind = p.codec == 4 ? 3 : (p.codec == 60 || p.codec == 61) ? 2 : 1;
  // An object without temporalNum yields 0, whereas a configuration with no groupcall object keeps
  // the 1 from resetProfiles.
  p.temporalNum = readByte(object, "temporalNum", 0, "groupcall");
  p.paddingRatio = 0.0f;
  getJsonFloat("paddingRatio", object, p.paddingRatio);
  p.partnerTimeout = readByte(object, "partnerTimeout", 25, "groupcall");
  readLayers(object, true, 0, "groupcall", p.layers);
  // Recounted even if readLayers left the list alone, so the count matches the list in either
  // case.
  p.layerCount = static_cast<uint8_t>(p.layers.size());
  getJsonBool("useBwProfile", object, p.useBwProfile);
  getJsonInt("maxEncodeAllowMs", object, p.maxEncodeAllowMs);
  getJsonInt("maxDecodeAllowMs", object, p.maxDecodeAllowMs);
}

// Needs shrScreenFps and, for a meeting, the finished camera profile, so parseJson calls it after
// both are read. camera may be null or something other than an object.
void GroupRoraConfig::readScreenProfile(const Json::Value& object, const Json::Value* camera) {
  GroupVideoProfile& p = gcShrScreen;
  if (meeting_) {
    // The meeting's share takes its temporal layers (as the camera read them) and its time limits
    // from the camera's object.
    p.temporalNum = groupcall.temporalNum;
  } else {
    p.temporalNum = readByte(object, "temporalNum", 0, "gcShrScreen");
  }
  readLayers(object, false, -shrScreenFps, "gcShrScreen", p.layers);
  p.layerCount = static_cast<uint8_t>(p.layers.size());
  // A group takes the limits from its own object. A meeting without a usable camera object keeps
  // the values already in the profile, 60 ms each after resetProfiles.
  const Json::Value* limits = meeting_ ? camera : &object;
  if (limits && limits->isObject()) {
    getJsonInt("maxEncodeAllowMs", *limits, p.maxEncodeAllowMs);
    getJsonInt("maxDecodeAllowMs", *limits, p.maxDecodeAllowMs);
  }
}

bool GroupRoraConfig::parse(const std::string& text) {
  Json::Value root;
  // The rora:: qualifier is needed: inside the class the bare name finds the member parseJson,
  // which hides the free function.
  if (!rora::parseJson(text, root) || !root.isObject()) {
    // Text that cannot be used still resets the settings, so a caller that ignores the false
    // result runs on defaults and not on the previous configuration.
    setDefaults();
    RORA_LOG("Config is not json:%s", config::loggableConfigText(text).c_str());
    return false;
  }
  return parseJson(root);
}

// The result tells only whether the value was an object. A member that is missing, mistyped or out
// of range does not turn it false; that setting keeps its default or gets a substitute.
bool GroupRoraConfig::parseJson(const Json::Value& value) {
  setDefaults();
  if (!value.isObject()) {
    RORA_LOG("Config is not json");
    return false;
  }
  KeyReader r(value);

  r.readInt("minBitrate", minBitrate, kSilent);
  // The substitute for an unusable figure need not equal the default: a meeting without this key
  // has 30, one that sends 0 gets 200.
  if (minBitrate < 1) minBitrate = meeting_ ? 200 : 30;
  r.readInt("maxBitrate", maxBitrate, kSilent);
  // For a meeting 0 is replaced by 1500. A group keeps 0, and the next line raises its negative
  // figures to 0.
  if (meeting_ && maxBitrate < 1) maxBitrate = 1500;
  if (maxBitrate < 0) maxBitrate = 0;
  r.readInt("minShrScreenBr", minShrScreenBr, kSilent);
  r.readInt("maxShrScreenBr", maxShrScreenBr, kSilent);
  r.readInt("minMbShrScreenBr", minMbShrScreenBr, kSilent);
  r.readInt("maxMbShrScreenBr", maxMbShrScreenBr, kSilent);
  r.readInt("minShrScreenRes", minShrScreenRes, kSilent);
  r.readInt("maxShrScreenRes", maxShrScreenRes, kSilent);
  r.readInt("shrScreenFps", shrScreenFps, kSilent);
  // The default layers were built in setDefaults with the default rate, so they need the
  // configured one now. Layers listed under gcShrScreen replace them later and get the same rate.
  for (auto& layer : gcShrScreen.layers) layer.fps = -shrScreenFps;
  if (minShrScreenBr < 1) minShrScreenBr = 100;
  if (maxShrScreenBr < 1) maxShrScreenBr = 1500;
  if (minMbShrScreenBr < 1) minMbShrScreenBr = 200;
  if (maxMbShrScreenBr < 1) maxMbShrScreenBr = 800;
  if (minShrScreenRes < 1) minShrScreenRes = 1080;
  if (maxShrScreenRes < 1) maxShrScreenRes = 480;
  r.readInt("startupBitrate", startupBitrate, kSilent);
  if (startupBitrate < 1) startupBitrate = meeting_ ? 800 : 200;
  r.readInt("maxWidth", maxWidth, kSilent);
  if (maxWidth < 1) maxWidth = 1280;
  r.readInt("maxHeight", maxHeight, kSilent);
  if (maxHeight < 1) maxHeight = 720;
  r.readInt("qpMax", qpMax, kSilent);
  // qpMax is settled before qpMin because it is the upper bound for it. With qpMax 60 and qpMin 55
  // the first becomes 51 and the second then drops to 51, so qpMin never exceeds qpMax.
  if (qpMax > 51) qpMax = 51;
  if (qpMax < 0) qpMax = 0;
  r.readInt("qpMin", qpMin, kSilent);
  if (qpMin < 0) qpMin = 0;
  if (qpMin > qpMax) qpMin = qpMax;
  r.readInt("codecMaxFps", codecMaxFps, kSilent);
  r.readString("x264Tune", x264Tune, kSilent);
  r.readString("x264Preset", x264Preset, kSilent);
  r.readString("resolverAddress", resolverAddress, kSilent);
  r.readBool("useYlsBwProfile", useYlsBwProfile, kSilent);
  r.readInt("encodeThread", encodeThread, kSilent);
  r.readInt("opusComplex", opusComplex, kSilent);
  // Only negative figures are replaced; 0 is kept.
  if (opusComplex < 0) opusComplex = 10;
  r.readBool("audioEngine", audioEngine, kSilent);
  r.readBool("audioEchoCancellation", audioEchoCancellation, kSilent);
  r.readBool("aecForMobile", aecForMobile, kSilent);
  r.readBool("aecOptimize", aecOptimize, kSilent);
  r.readBool("audioNoiseSuppression", audioNoiseSuppression, kSilent);
  r.readBool("audioHighPassFilter", audioHighPassFilter, kSilent);
  r.readBool("audioGainControl", audioGainControl, kSilent);
  r.readBool("audioVoiceDetection", audioVoiceDetection, kSilent);
  r.readInt("agcMode", agcMode, kSilent);
  r.readInt("agcMaxLevel", agcMaxLevel, kSilent);
  r.readInt("agcGain", agcGain, kSilent);
  r.readInt("agcTargetLevel", agcTargetLevel, kSilent);
  r.readInt("agcTargetLevelInternal", agcTargetLevelInternal, kSilent);
  r.readInt("audioNSLevel", audioNSLevel, kSilent);
  r.readInt("audioVDLevel", audioVDLevel, kSilent);
  r.readInt("audioChannel", audioChannel, kSilent);
  r.readInt("audioSampleRate", audioSampleRate, kSilent);
  r.readInt("audioBitrate", audioBitrate, kSilent);
  r.readInt("audioFrameTime", audioFrameTime, kSilent);
  r.readInt("maxFT", maxFT, kSilent);
  // Accepts the multiples of 20 from 20 to 120: 40 stays, 50 becomes 60. audioFrameTime below
  // follows the same rule but falls back to 20, so 30 becomes 20 there.
  if (maxFT < 20 || maxFT > 120 || maxFT % 20 != 0) maxFT = 60;
  if (audioChannel < 1 || audioChannel > 2) audioChannel = 1;
  if (audioSampleRate < 1 || audioSampleRate > 95999) audioSampleRate = 16000;
  if (audioBitrate < 1 || audioBitrate > 128) audioBitrate = 20;
  if (audioFrameTime < 20 || audioFrameTime > 120 || audioFrameTime % 20 != 0) audioFrameTime = 20;
  r.readInt("keyFrameIntervalMs", keyFrameIntervalMs, kSilent);
  r.readBool("videoNack", videoNack, kSilent);
  r.readBool("audioNack", audioNack, kSilent);
  r.readBool("audioFecInband", audioFecInband, kSilent);
  r.readBool("rembPacket", rembPacket, kSilent);
  r.readBool("timebaseEncoding", timebaseEncoding, kSilent);
  r.readBool("frameDropper", frameDropper, kSilent);
  r.readBool("audioHwEngine", audioHwEngine, kSilent);
  r.readInt("minVideoDelayMs", minVideoDelayMs, kSilent);
  r.readInt("maxVideoDelayMs", maxVideoDelayMs, kSilent);
  r.readInt("minAudioDelayMs", minAudioDelayMs, kSilent);
  r.readInt("maxAudioDelayMs", maxAudioDelayMs, kSilent);
  r.readInt("mobileNwMaxBitrate", mobileNwMaxBitrate, kSilent);
  r.readBool("hwVideoEncoder", hwVideoEncoder, kSilent);
  r.readInt("rateControl", rateControl, kSilent);
  r.readInt("increaseBwIntervalMs", increaseBwIntervalMs, kSilent);
  r.readInt("decreaseBwIntervalMs", decreaseBwIntervalMs, kSilent);
  r.readBool("increaseBwStepByStep", increaseBwStepByStep, kSilent);
  r.readInt("audioEchoRouting", audioEchoRouting, kSilent);
  r.readInt("aecmInternalRouting", aecmInternalRouting, kSilent);
  r.readInt("audioEchoLevel", audioEchoLevel, kSilent);
  r.readInt("audioEchoLevelInternal", audioEchoLevelInternal, kSilent);
  r.readBool("audioEchoComfortNoise", audioEchoComfortNoise, kSilent);
  r.readInt("bweSendSideLowLoss", bweSendSideLowLoss, kSilent);
  r.readInt("bweSendSideHighLoss", bweSendSideHighLoss, kSilent);
  r.readInt("bweSendSideLowRttMs", bweSendSideLowRttMs, kSilent);
  r.readInt("bweSendSideHighRttMs", bweSendSideHighRttMs, kSilent);
  r.readInt("micSource", micSource, kSilent);
  r.readInt("maxPacketSize", maxPacketSize, kSilent);
  r.readInt("audioNoVoiceFrameSize", audioNoVoiceFrameSize, kSilent);
  r.readInt("audioNoVoiceBitrate", audioNoVoiceBitrate, kSilent);
  r.readInt("muteLimitVQ", muteLimitVQ, kSilent);
  r.readBool("partnerLimitVQ", partnerLimitVQ, kSilent);
  r.readInt("retryNwEnable", retryNwEnable, kSilent);
  r.readBool("enableRetryUdpIO", enableRetryUdpIO, kSilent);
  r.readInt("retryNwQueue", retryNwQueue, kSilent);
  r.readInt("retryNwTimeMs", retryNwTimeMs, kSilent);
  r.readBool("audioLevelHeader", audioLevelHeader, kSilent);
  r.readBool("audioEncodeWorker", audioEncodeWorker, kSilent);
  r.readBool("videoBwRttLimit", videoBwRttLimit, kSilent);
  r.readInt("audioJitterMax", audioJitterMax, kSilent);
  r.readInt("jbMs", jbMs, kSilent);
  r.readInt("jitterPostponeDecode", jitterPostponeDecode, kSilent);
  r.readInt("jitterOptimize", jitterOptimize, kSilent);
  r.readBool("audioFastAccelarate", audioFastAccelarate, kSilent);
  r.readBool("videoEncoderFb", videoEncoderFb, kSilent);
  r.readInt("audioDeviceLayer", audioDeviceLayer, kSilent);
  r.readInt("incResTime", incResTime, kSilent);
  r.readInt("noRtcpDecBwTime", noRtcpDecBwTime, kSilent);
  r.readBool("noRtcpDecByStep", noRtcpDecByStep, kSilent);
  {
    int hangup = 0;
    // Taken above 0; only a missing or non-integer value is complained about.
    if (!getJsonInt("autoHangupTime", value, hangup))
      RORA_LOG("Invalid autoHangupTime");
    else if (hangup > 0)
      autoHangupTime = hangup;
  }
  r.readInt("timeCheckRecord", timeCheckRecord, kSilent);
  r.readInt("maxDurAudioDeviceReset", maxDurAudioDeviceReset, kSilent);
  r.readInt("checkLevelAudioDeviceReset", checkLevelAudioDeviceReset, kSilent);
  r.readInt("timeCheckNoRecord", timeCheckNoRecord, kSilent);
  r.readInt("maxDurCheckNoRecord", maxDurCheckNoRecord, kSilent);
  r.readInt("checkLevelNoRecord", checkLevelNoRecord, kSilent);
  r.readBool("removeUnusedReceiver", removeUnusedReceiver, kSilent);
  r.readBool("optimizeIVS", optimizeIVS, kSilent);
  r.readBool("optimizeRender", optimizeRender, kSilent);
  r.readInt("checkFpsToRestartAudio", checkFpsToRestartAudio, kSilent);
  r.readInt("checkFpsToRestartVideo", checkFpsToRestartVideo, kSilent);
  r.readInt("minDurCheckSlow", minDurCheckSlow, kSilent);
  r.readInt("slowFpsThreshold", slowFpsThreshold, kSilent);
  r.readInt("maxResetDeviceBySlow", maxResetDeviceBySlow, kSilent);
  r.readInt("numSlowTimes", numSlowTimes, kSilent);
  r.readInt("vidThresholdBitrate", vidThresholdBitrate, kSilent);
  r.readInt("vidStableTimeMs", vidStableTimeMs, kSilent);
  r.readInt("vidThresholdTimeMs", vidThresholdTimeMs, kSilent);
  r.readInt("vidBwHoldToInc", vidBwHoldToInc, kSilent);
  r.readInt("vidBwHldToIncThreshold", vidBwHldToIncThreshold, kSilent);
  r.readFloat("vidBweLimitRate", vidBweLimitRate, kSilent);
  r.readInt("vidBweLimitThreshold", vidBweLimitThreshold, kSilent);
  r.readInt("vidBweMinResetMs", vidBweMinResetMs, kSilent);
  r.readInt("lossPkgRatePoor", lossPkgRatePoor, kSilent);
  r.readInt("lossPkgRateNormal", lossPkgRateNormal, kSilent);
  r.readInt("poorSignalTime", poorSignalTime, kSilent);
  r.readInt("normalSignalTime", normalSignalTime, kSilent);
  r.readInt("poorSignalPeriod", poorSignalPeriod, kSilent);
  r.readInt("vieEmptyOffNackTimeMs", vieEmptyOffNackTimeMs, kSilent);
  // The key and the field differ in name here, as they do for the two mtk keys below. The string
  // is what a configuration has to contain, so renaming a field must leave it untouched.
  r.readBool("h264ToolboxTsFix", h264HwTimestampFix, kSilent);
  r.readInt("h264Decoder", h264Decoder, kSilent);
  r.readBool("mtkHwSupport", socHwSupport, kSilent);
  r.readBool("mtkHwVideoDecoder", socHwVideoDecoder, kSilent);
  r.readInt("selectTimeoutMs", selectTimeoutMs, kSilent);
  r.readBool("nwPipe", nwPipe, kSilent);
  r.readBool("voiceDetect", voiceDetect, kSilent);
  r.readBool("voiceMicMuteDetect", voiceMicMuteDetect, kSilent);
  r.readInt("voiceProbability", voiceProbability, kSilent);
  r.readInt("durationCheckNoReportSec", durationCheckNoReportSec, kSilent);
  r.readInt("renderFpsLow", renderFpsLow, kSilent);
  r.readBool("vidInitFormatInStart", vidInitFormatInStart, kSilent);
  r.readInt("setSocketDF", setSocketDF, kSilent);
  r.readInt("maxRetryInitYRTP", maxRetryInitYRTP, kSilent);
  r.readInt("encodeFpsLow", encodeFpsLow, kSilent);
  r.readInt("encodeFpsLowThreshold", encodeFpsLowThreshold, kSilent);
  r.readInt("encodeFpsNormal", encodeFpsNormal, kSilent);
  r.readInt("encodeFpsNormalThreshold", encodeFpsNormalThreshold, kSilent);
  r.readInt("captureFpsNormal", captureFpsNormal, kSilent);
  r.readInt("encodeMaxReset", encodeMaxReset, kSilent);
  r.readInt("minMbBr", minMbBr, kSilent);
  r.readInt("maxMbBr", maxMbBr, kSilent);
  r.readBool("autoCheckRoaming", autoCheckRoaming, kSilent);
  r.readInt("hwBitrateMode", hwBitrateMode, kSilent);
  r.readInt("resetDecoderOnError", resetDecoderOnError, kSilent);
  // Unlike the checks above, this one and the next three apply only if the reader reports success,
  // so a default is never replaced. For svcDecMod 0 is a valid figure, for the other three it is
  // not.
  if (r.readInt("vieMaxDecodeTimeMs", vieMaxDecodeTimeMs, kInvalid) && vieMaxDecodeTimeMs < 1) vieMaxDecodeTimeMs = 40;
  if (r.readInt("vieMaxEncodeTimeMs", vieMaxEncodeTimeMs, kInvalid) && vieMaxEncodeTimeMs < 1) vieMaxEncodeTimeMs = 20;
  if (r.readInt("vieMaxSlowDurMs", vieMaxSlowDurMs, kInvalid) && vieMaxSlowDurMs < 1) vieMaxSlowDurMs = 3000;
  if (r.readInt("svcDecMod", svcDecMod, kSilent) && svcDecMod < 0) svcDecMod = 1;
  r.readInt("gccMode", gccMode, kSilent);
  r.readInt("gccCwndMs", gccCwndMs, kSilent);
  r.readFloat("gccPacingFactor", gccPacingFactor, kSilent);
  r.readBool("gccPlt", gccPlt, kSilent);
  r.readBool("gccNewLossControll", gccNewLossControll, kSilent);
  r.readBool("gccOverheadNack", gccOverheadNack, kSilent);
  r.readInt("qualityStorage", qualityStorage, kSilent);
  r.readInt("maxLogDuration", maxLogDuration, kSilent);
  r.readBool("fastVQR", fastVQR, kSilent);
  r.readBool("offEncodeVideoNoReq", offEncodeVideoNoReq, kSilent);
  r.readInt("timeInitStat", timeInitStat, kSilent);
  // The lower bounds differ on purpose of the value: 0 is accepted for timeInitStat and
  // echoCallPeriod, but pingAlivePeriod and resSlowEncode need at least 1.
  if (timeInitStat < 0) timeInitStat = 3;
  r.readInt("pingAlivePeriod", pingAlivePeriod, kSilent);
  if (pingAlivePeriod < 1) pingAlivePeriod = 5000;
  r.readInt("echoCallPeriod", echoCallPeriod, kSilent);
  if (echoCallPeriod < 0) echoCallPeriod = 2000;
  r.readInt("resSlowEncode", resSlowEncode, kSilent);
  if (resSlowEncode < 1) resSlowEncode = 144;
  if (const Json::Value* ping = member(value, "pingJson")) {
    // Anything but an array is ignored, which leaves the null value that setDefaults stored.
    if (ping->isArray()) pingJson = *ping;
  }
  r.readInt("supportTCP", supportTCP, kSilent);
  r.readInt("timeTryTCP", timeTryTCP, kSilent);
  r.readBool("noRecvPartnerMute", noRecvPartnerMute, kSilent);
  r.readInt("maxRecvAudio", maxRecvAudio, kSilent);
  r.readInt("timeCheckAutoMute", timeCheckAutoMute, kSilent);
  r.readBool("vieEncBrNotWorkFx", vieEncBrNotWorkFx, kSilent);
  r.readInt("vieEncBrNotWorkDur", vieEncBrNotWorkDur, kSilent);
  r.readFloat("vieEncBrNotWorkThresh", vieEncBrNotWorkThresh, kSilent);
  r.readString("srtpKey", srtpKey, kSilent);
  r.readInt("srtpNoSeq", srtpNoSeq, kSilent);
  // Makes the general setting the fallback for audio. With srtpNoSeq 1 and no audSrtpNoSeq key
  // both end up 1; the order of these three statements is what gives the audio key the last word.
  audSrtpNoSeq = srtpNoSeq;
  r.readInt("audSrtpNoSeq", audSrtpNoSeq, kSilent);
  r.readInt("nalHeaderSize", nalHeaderSize, kSilent);
  r.readInt("pauseRemoteRender", pauseRemoteRender, kSilent);
  r.readInt("thresholdSpeechMs", thresholdSpeechMs, kSilent);
  r.readInt("profileH264", profileH264, kSilent);
  // -1 is itself an accepted figure and also the substitute for anything outside -1 to 5.
  // levelH264 works alike with an upper bound of 9.
  if (profileH264 < -1 || profileH264 > 5) profileH264 = -1;
  r.readInt("levelH264", levelH264, kSilent);
  if (levelH264 < -1 || levelH264 > 9) levelH264 = -1;
  r.readBool("autoModifySpeakerVolume", autoModifySpeakerVolume, kSilent);
  r.readInt("minVolumeLvlThreshold", minVolumeLvlThreshold, kSilent);
  r.readInt("minVolumeLvlExpect", minVolumeLvlExpect, kSilent);
  // The meeting's configuration complains only about its four logged keys.
  const config::Complaint agcComplaint = meeting_ ? kSilent : kInvalid;
  // The value is logged only when the reader returns true, so the log shows which of these
  // settings came from the configuration.
  if (r.readBool("agc1Enabled", agc1Enabled, agcComplaint)) RORA_LOG("agc1Enabled: %d", agc1Enabled);
  if (r.readBool("agc1AdaptiveDigitalEnabled", agc1AdaptiveDigitalEnabled, agcComplaint)) RORA_LOG("agc1AdaptiveDigitalEnabled: %d", agc1AdaptiveDigitalEnabled);
  if (r.readBool("agc2Enabled", agc2Enabled, agcComplaint)) RORA_LOG("agc2Enabled: %d", agc2Enabled);
  if (r.readBool("agc2AdaptiveDigitalEnabled", agc2AdaptiveDigitalEnabled, agcComplaint)) RORA_LOG("agc2AdaptiveDigitalEnabled: %d", agc2AdaptiveDigitalEnabled);
  if (r.readInt("agc2FixedDigitalGaindB", agc2FixedDigitalGaindB, agcComplaint))
    RORA_LOG("agc2FixedDigitalGaindB: %d", agc2FixedDigitalGaindB);
  // setDefaults carried the earlier level over, so a configuration without this key leaves it as
  // it was before the parse, for groups and meetings alike.
  r.readInt("startMicLevel", startMicLevel, kSilent);
  const Json::Value* camera = member(value, "groupcall");
  // The camera goes first because a meeting's screen profile copies its temporalNum. The raw
  // pointer is passed on below even if it is null or no object; readScreenProfile checks it before
  // use.
  if (camera && camera->isObject()) readCameraProfile(*camera);
  if (const Json::Value* screen = member(value, "gcShrScreen")) {
    if (screen->isObject()) readScreenProfile(*screen, camera);
  }
  return true;
}

}  // namespace rora
