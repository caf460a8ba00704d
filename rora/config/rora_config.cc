/*
 * Fills the configuration values from JSON: every reading starts from the defaults, then each key
 * that is present with the right type replaces its member. parse handles text and hands the root
 * object to parseJson, which reads key by key through one KeyReader. The order of the reads
 * matters, because some members are derived from earlier ones, some are written by two keys, and a
 * last block overrides values that are out of range. A bad key costs only that key; only input
 * that is not a JSON object makes the result false, and the defaults then stand.
 */
#include "rora/config/rora_config.h"

#include <json/json.h>

#include <cmath>
#include <limits>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/config/key_reader.h"

namespace rora {

using config::KeyReader;
using config::kInvalid;
using config::kSilent;

namespace {

// Before reading, the H.265 bitrate is the H.264 one scaled by hevcCoef; a taken value below 1
// falls back to that product. A product beyond the int range is clamped to it, with a complaint.
void readHevcBitrate(KeyReader& r, const char* key, int& out, int h264Bitrate, float hevcCoef) {
  // The product as float arithmetic gives it (so 30 x 0.7 is 21), range-checked before the conversion.
  const double product = static_cast<double>(static_cast<float>(h264Bitrate) * hevcCoef);
  // The limits are tested before the conversion because converting a floating-point value that
  // does not fit into an int is undefined behaviour.
  int scaled;
  if (product >= static_cast<double>(std::numeric_limits<int>::max())) {
    scaled = std::numeric_limits<int>::max();
  } else if (product <= static_cast<double>(std::numeric_limits<int>::min())) {
    // Reached by a large negative product; the value is clamped here and not raised to a positive
    // bitrate.
    scaled = std::numeric_limits<int>::min();
  } else if (std::isnan(product)) {
    // NaN makes both comparisons above false, so it arrives here and the unscaled H.264 bitrate is
    // used.
    scaled = h264Bitrate;
  } else {
    // The conversion cuts off the fraction. For 1500 and 0.7 the float product rounds to exactly
    // 1050; a double product of the same float factor would be just below it and give 1049.
    scaled = static_cast<int>(product);
  }
  // Equal after an ordinary conversion, so the complaint appears only for a clamped product or for
  // NaN, which compares unequal to everything.
  if (static_cast<double>(scaled) != std::trunc(product))
    RORA_LOG("Invalid %s: %d x hevcCoef %g out of range, %d used", key, h264Bitrate, static_cast<double>(hevcCoef),
             scaled);
  // Stored before the read because readInt leaves `out` untouched when the key is not taken. The
  // product is kept in `scaled` as well, since a taken value of 0 or less has overwritten `out` by
  // the time it is refused.
  out = scaled;
  if (r.readInt(key, out, kInvalid) && out < 1) out = scaled;
}

// Taken only when 0 or above; anything else keeps the current value and complains.
void readNonNegative(KeyReader& r, const char* key, int& out) {
  // Read into a local so that a refused negative number never reaches the member. A missing key is
  // logged too.
  int value = 0;
  if (getJsonInt(key, r.object(), value) && value >= 0)
    out = value;
  else
    RORA_LOG("Invalid %s", key);
}

// Taken only when above 0; anything else keeps the current value and complains.
void readPositive(KeyReader& r, const char* key, int& out) {
  // Differs from readNonNegative in refusing 0, for settings where zero is not a usable value.
  int value = 0;
  if (getJsonInt(key, r.object(), value) && value > 0)
    out = value;
  else
    RORA_LOG("Invalid %s", key);
}

// The warning needs both a taken key and the value true, so a switch given as false stays quiet.
void warnTestSwitch(KeyReader& r, const char* key, bool& out) {
  if (r.readBool(key, out, kSilent) && out)
    LOG(LS_ERROR) << key << ": true; <-- only use this flag for testing purpose";
}

}  // namespace

// An object that has never parsed anything already holds the defaults.
RoraConfig::RoraConfig() { setDefaults(); }

// Assigns a fresh RoraConfigValues to the base part only. A value added to that struct is
// therefore reset here without a change to this method.
void RoraConfig::setDefaults() { static_cast<RoraConfigValues&>(*this) = RoraConfigValues(); }

bool RoraConfig::parse(const std::string& text) {
  Json::Value root;
  // The qualification is needed: inside the class the plain name finds the member parseJson, which
  // hides the free function.
  if (!rora::parseJson(text, root) || !root.isObject()) {
    // parseJson is not reached on this path, so the reset has to happen here; otherwise the values
    // of an earlier successful parse would remain.
    setDefaults();
    // The text can carry srtpKey, so it goes through loggableConfigText and is not logged as it
    // came.
    RORA_LOG("Config is not json:%s", config::loggableConfigText(text).c_str());
    return false;
  }
  // The members receive copies, so `root` may go away when this returns.
  return parseJson(root);
}

bool RoraConfig::parseJson(const Json::Value& value) {
  // Comes before the type check, so a refused value also leaves the defaults. It also keeps a
  // second, shorter configuration from inheriting keys of the first.
  setDefaults();
  if (!value.isObject()) {
    RORA_LOG("Config is not json");
    return false;
  }
  // Two forms of correction follow. A test chained to the read with && acts only on a value taken
  // from the JSON, while a separate if after the read also corrects the default.
  KeyReader r(value);

  // Video bitrates (kbit/s), sizes and encoder presets
  if (r.readFloat("hevcCoef", hevcCoef, kInvalid) && hevcCoef <= 0) hevcCoef = 0.7f;
  // A configured 0 becomes 200, while a missing key logs the message and keeps the default.
  if (r.readInt("minBitrate", minBitrate, "Wrong minBitrate configuration") && minBitrate < 1) minBitrate = 200;
  if (r.readInt("maxBitrate", maxBitrate, "Wrong maxBitrateJson configuration") && maxBitrate < 1) maxBitrate = 1500;
  // This member has a second key, minShrScreenBr, read further down; when both are given, the
  // later one wins.
  if (r.readInt("minShareScrBitrate", minShareScrBitrate, "Invalid minShareScrBitrate:") && minShareScrBitrate < 1)
    minShareScrBitrate = 900;
  if (r.readInt("maxShareScrBitrate", maxShareScrBitrate, "Invalid maxShareScrBitrate:") && maxShareScrBitrate < 1)
    maxShareScrBitrate = 1500;
  if (r.readInt("startupBitrate", startupBitrate, kInvalid) && startupBitrate < 1) startupBitrate = 800;
  // These three reads must stay below hevcCoef and the three H.264 bitrates, whose corrected
  // values they scale. With hevcCoef 0.7, maxBitrate 1500 and no hevcMaxBitrate key, the result is
  // 1050, and the missing key is still logged.
  readHevcBitrate(r, "hevcMinBitrate", hevcMinBitrate, minBitrate, hevcCoef);
  readHevcBitrate(r, "hevcMaxBitrate", hevcMaxBitrate, maxBitrate, hevcCoef);
  readHevcBitrate(r, "hevcStartupBitrate", hevcStartupBitrate, startupBitrate, hevcCoef);
  if (r.readInt("maxWidth", maxWidth, "Wrong maxWidth") && maxWidth < 1) maxWidth = 1280;
  if (r.readInt("maxHeight", maxHeight, "Wrong maxHeight") && maxHeight < 1) maxHeight = 720;
  // Writes the same member as minShareScrBitrate above. A 500 from that key is kept when this one
  // is absent, but a 0 given here replaces it and then becomes 100, not the 900 used above.
  r.readInt("minShrScreenBr", minShareScrBitrate, kSilent);
  if (minShareScrBitrate < 1) minShareScrBitrate = 100;
  // Second key for maxShareScrBitrate, with the same precedence; here both fallbacks are 1500.
  r.readInt("maxShrScreenBr", maxShareScrBitrate, kSilent);
  if (maxShareScrBitrate < 1) maxShareScrBitrate = 1500;
  r.readInt("minMbShrScreenBr", minMbShrScreenBr, kSilent);
  // Not tied to the read, so the member is at least 1 afterwards whatever the default was.
  if (minMbShrScreenBr < 1) minMbShrScreenBr = 200;
  r.readInt("maxMbShrScreenBr", maxMbShrScreenBr, kSilent);
  if (maxMbShrScreenBr < 1) maxMbShrScreenBr = 800;
  r.readInt("minShrScreenRes", minShrScreenRes, kSilent);
  if (minShrScreenRes < 1) minShrScreenRes = 1080;
  r.readInt("maxShrScreenRes", maxShrScreenRes, kSilent);
  if (maxShrScreenRes < 1) maxShrScreenRes = 480;
  if (r.readInt("qpMax", qpMax, kInvalid)) {
    // 51 is the highest quantiser of 8-bit H.264 and H.265.
    if (qpMax > 51) qpMax = 51;
    if (qpMax < 0) qpMax = 0;
  }
  if (r.readInt("qpMin", qpMin, kInvalid) && qpMin < 0) qpMin = 0;
  // Runs after both limits are settled and lowers the minimum, never raises the maximum. A qpMax
  // of 60 with a qpMin of 55 gives 51 for both.
  if (qpMax < qpMin) qpMin = qpMax;
  // Stored as given: no range is applied here, and the same holds for the other reads that have no
  // test beside them or further down.
  r.readInt("codecMaxFps", codecMaxFps, kInvalid);
  r.readString("x264Tune", x264Tune, kInvalid);
  r.readString("x264Preset", x264Preset, kInvalid);
  r.readString("x265Preset", x265Preset, kInvalid);
  r.readString("x265Tune", x265Tune, "Invalid x265Tune");
  r.readBool("useYlsBwProfile", useYlsBwProfile, kInvalid);
  r.readInt("encodeThread", encodeThread, kInvalid);

  // Audio engine and processing
  r.readInt("opusComplex", opusComplex, kSilent);
  // 10 is the top of the Opus complexity scale, so a negative value selects the most thorough
  // encoding.
  if (opusComplex < 0) opusComplex = 10;
  // With kInvalid an absent key is logged as well as a mistyped one, so a short configuration
  // gives many "Invalid" lines and still parses. Keys that are normally left out can use kSilent.
  r.readBool("audioEngine", audioEngine, kInvalid);
  r.readBool("audioEchoCancellation", audioEchoCancellation, kInvalid);
  r.readBool("aecForMobile", aecForMobile, kInvalid);
  r.readBool("aecOptimize", aecOptimize, kInvalid);
  r.readBool("audioNoiseSuppression", audioNoiseSuppression, kInvalid);
  r.readBool("audioHighPassFilter", audioHighPassFilter, kInvalid);
  r.readBool("audioGainControl", audioGainControl, kInvalid);
  r.readInt("agcMode", agcMode, kInvalid);
  r.readInt("agcMaxLevel", agcMaxLevel, kInvalid);
  r.readInt("agcGain", agcGain, kInvalid);
  r.readInt("agcTargetLevel", agcTargetLevel, kInvalid);
  r.readInt("agcTargetLevelInternal", agcTargetLevelInternal, kInvalid);
  r.readBool("audioVoiceDetection", audioVoiceDetection, kInvalid);
  r.readInt("audioNSLevel", audioNSLevel, kInvalid);
  r.readInt("audioVDLevel", audioVDLevel, kInvalid);
  r.readInt("audioChannel", audioChannel, kInvalid);
  r.readInt("audioSampleRate", audioSampleRate, kInvalid);
  r.readInt("audioBitrate", audioBitrate, kInvalid);

  // RTP features, delays and bandwidth steps
  r.readInt("keyFrameIntervalMs", keyFrameIntervalMs, kInvalid);
  r.readBool("videoNack", videoNack, kInvalid);
  r.readBool("audioNack", audioNack, kInvalid);
  r.readBool("videoFec", videoFec, kInvalid);
  r.readBool("rembPacket", rembPacket, kInvalid);
  r.readBool("timebaseEncoding", timebaseEncoding, kInvalid);
  r.readBool("frameDropper", frameDropper, kInvalid);
  r.readBool("audioHwEngine", audioHwEngine, kInvalid);
  r.readString("listHwHevcDecAllowed", listHwHevcDecAllowed, kInvalid);
  r.readInt("minVideoDelayMs", minVideoDelayMs, kInvalid);
  r.readInt("maxVideoDelayMs", maxVideoDelayMs, kInvalid);
  r.readInt("minAudioDelayMs", minAudioDelayMs, kInvalid);
  r.readInt("maxAudioDelayMs", maxAudioDelayMs, kInvalid);
  r.readInt("mobileNwMaxBitrate", mobileNwMaxBitrate, kInvalid);
  r.readBool("hwVideoEncoder", hwVideoEncoder, kInvalid);
  r.readInt("rateControl", rateControl, kInvalid);
  r.readInt("increaseBwIntervalMs", increaseBwIntervalMs, kInvalid);
  r.readInt("decreaseBwIntervalMs", decreaseBwIntervalMs, kInvalid);
  r.readBool("increaseBwStepByStep", increaseBwStepByStep, kInvalid);
  r.readInt("audioEchoRouting", audioEchoRouting, kInvalid);
  r.readInt("aecmInternalRouting", aecmInternalRouting, kInvalid);
  r.readInt("audioEchoLevel", audioEchoLevel, kInvalid);
  r.readInt("audioEchoLevelInternal", audioEchoLevelInternal, kInvalid);
  r.readBool("audioEchoComfortNoise", audioEchoComfortNoise, kInvalid);
  r.readInt("bweSendSideLowLoss", bweSendSideLowLoss, kInvalid);
  r.readInt("bweSendSideHighLoss", bweSendSideHighLoss, kInvalid);
  r.readInt("bweSendSideLowRttMs", bweSendSideLowRttMs, kInvalid);
  r.readInt("bweSendSideHighRttMs", bweSendSideHighRttMs, kInvalid);
  r.readInt("micSource", micSource, kInvalid);
  r.readInt("maxPacketSize", maxPacketSize, kInvalid);
  r.readBool("newUdpIo", newUdpIo, kInvalid);
  r.readInt("retryNwEnable", retryNwEnable, kSilent);
  r.readInt("retryNwQueue", retryNwQueue, kInvalid);
  r.readInt("retryNwTimeMs", retryNwTimeMs, kInvalid);
  r.readBool("audioEncodeWorker", audioEncodeWorker, kInvalid);
  r.readBool("videoBwRttLimit", videoBwRttLimit, kInvalid);
  r.readInt("audioJitterMax", audioJitterMax, kInvalid);
  r.readInt("jbMs", jbMs, kSilent);

  // SRTP, peer-to-peer and video adaptation
  r.readString("srtpKey", srtpKey, kInvalid);
  r.readInt("srtpNoSeq", srtpNoSeq, kInvalid);
  // Not final: a recordPacket above 0 sets srtpMode to 0 near the end.
  r.readInt("srtpMode", srtpMode, kInvalid);
  r.readBool("srtpRTCP", srtpRTCP, kInvalid);
  r.readBool("sP2P", sP2P, kInvalid);
  r.readInt("overusingBwe", overusingBwe, kSilent);
  r.readBool("audioFastAccelarate", audioFastAccelarate, kSilent);
  r.readBool("videoEncoderFb", videoEncoderFb, kInvalid);
  r.readInt("audioDeviceLayer", audioDeviceLayer, kInvalid);
  r.readInt("incResTime", incResTime, kInvalid);
  r.readInt("noRtcpDecBwTime", noRtcpDecBwTime, kInvalid);
  r.readBool("noRtcpDecByStep", noRtcpDecByStep, kInvalid);
  r.readBool("socketReset", socketReset, kInvalid);
  r.readInt("socketPendingBuffer", socketPendingBuffer, kInvalid);
  r.readInt("socketResetTimer", socketResetTimer, kInvalid);
  r.readInt("socketMaxPendingTime", socketMaxPendingTime, kInvalid);
  // A configured 0 or a negative time is refused with a complaint, and the default stays; no
  // second fallback number has to be kept in step with it.
  readPositive(r, "autoHangupTime", autoHangupTime);
  readPositive(r, "badConnectionTime", badConnectionTime);

  // Device supervision
  r.readInt("dynamicDevice", dynamicDevice, kSilent);
  r.readInt("numberAudioDeviceReset", numberAudioDeviceReset, kSilent);
  // A duration in ms: checkRecordActive hands it to the audio device as the length of silence that
  // counts as a fault.
  r.readInt("checkLevelAudioDeviceReset", checkLevelAudioDeviceReset, kSilent);
  // Any value but 0 makes checkRecordActive answer -24 without asking for the device's last error.
  r.readInt("offSwitchAudioDevice", offSwitchAudioDevice, kSilent);
  // 0 is accepted here; -1 is refused and logged.
  readNonNegative(r, "vidUpThreshold", vidUpThreshold);
  r.readInt("timeCheckNoRecord", timeCheckNoRecord, kSilent);
  r.readInt("maxDurCheckNoRecord", maxDurCheckNoRecord, kSilent);
  r.readInt("checkLevelNoRecord", checkLevelNoRecord, kSilent);
  r.readInt("checkFpsToRestartAudio", checkFpsToRestartAudio, kSilent);
  // refreshCameraIfNoFrames acts only on exactly 1, so any other number leaves the camera refresh
  // off.
  r.readInt("checkFpsToRestartVideo", checkFpsToRestartVideo, kSilent);
  r.readInt("lowMicMaxLvl", lowMicMaxLvl, kSilent);
  r.readInt("lowMicMinLvl", lowMicMinLvl, kSilent);
  r.readInt("lowMicDelta", lowMicDelta, kSilent);
  r.readInt("lowMicTime", lowMicTime, kSilent);
  r.readInt("lowMicPercent", lowMicPercent, kSilent);
  r.readInt("minDurCheckSlow", minDurCheckSlow, kSilent);
  r.readInt("slowFpsThreshold", slowFpsThreshold, kSilent);
  r.readInt("maxResetDeviceBySlow", maxResetDeviceBySlow, kSilent);
  r.readInt("numSlowTimes", numSlowTimes, kSilent);
  r.readBool("autoModifySpeakerVolume", autoModifySpeakerVolume, kSilent);
  r.readInt("minVolumeLvlThreshold", minVolumeLvlThreshold, kSilent);
  r.readInt("minVolumeLvlExpect", minVolumeLvlExpect, kSilent);

  // Video bandwidth adaptation, signal quality and suspension
  r.readInt("vidThresholdBitrate", vidThresholdBitrate, kInvalid);
  r.readInt("vidStableTimeMs", vidStableTimeMs, kInvalid);
  r.readInt("vidThresholdTimeMs", vidThresholdTimeMs, kInvalid);
  r.readInt("vidBwHoldToInc", vidBwHoldToInc, kInvalid);
  r.readInt("vidBwHldToIncThreshold", vidBwHldToIncThreshold, kInvalid);
  r.readBool("feedFpsToBwe", feedFpsToBwe, kInvalid);
  r.readFloat("vidBweLimitRate", vidBweLimitRate, kInvalid);
  r.readInt("vidBweLimitThreshold", vidBweLimitThreshold, kInvalid);
  r.readInt("vidBweMinResetMs", vidBweMinResetMs, kInvalid);
  r.readInt("lossPkgRatePoor", lossPkgRatePoor, kInvalid);
  r.readInt("lossPkgRateNormal", lossPkgRateNormal, kInvalid);
  r.readInt("poorSignalTime", poorSignalTime, kInvalid);
  r.readInt("normalSignalTime", normalSignalTime, kInvalid);
  r.readInt("poorSignalPeriod", poorSignalPeriod, kInvalid);
  r.readBool("poorSignalNoPlayout", poorSignalNoPlayout, kInvalid);
  r.readBool("poorSignalCheckByRtcp", poorSignalCheckByRtcp, kInvalid);
  r.readInt("audioHDBw", audioHDBw, kSilent);
  r.readInt("audioHDTime", audioHDTime, kSilent);
  r.readInt("vieSuspendBwKbit", vieSuspendBwKbit, kInvalid);
  r.readInt("vieSuspendTimeMs", vieSuspendTimeMs, kInvalid);
  r.readInt("vieResumeTimeMs", vieResumeTimeMs, kInvalid);
  r.readInt("vieFastStartThreKbit", vieFastStartThreKbit, kInvalid);
  r.readInt("vieFastStartPer", vieFastStartPer, kInvalid);
  r.readInt("vieEmptyOffNackTimeMs", vieEmptyOffNackTimeMs, kInvalid);

  // Decoders, network pipe and voice detection
  r.readBool("h264ToolboxTsFix", h264HwTimestampFix, kInvalid);
  // Checked in the last block, where a value outside 0 to 2 becomes 0.
  r.readInt("h264Decoder", h264Decoder, kInvalid);
  // Key and member have different names here and in the next read, so a search for one does not
  // find the other.
  r.readBool("mtkHwSupport", socHwSupport, kInvalid);
  r.readBool("mtkHwVideoDecoder", socHwVideoDecoder, kInvalid);
  r.readInt("selectTimeoutMs", selectTimeoutMs, kInvalid);
  r.readBool("nwPipe", nwPipe, kInvalid);
  r.readBool("aecStats", aecStats, kInvalid);
  r.readBool("voiceDetect", voiceDetect, kInvalid);
  r.readBool("voiceMicMuteDetect", voiceMicMuteDetect, kInvalid);
  r.readInt("voiceProbability", voiceProbability, kInvalid);
  r.readBool("autoAgc", autoAgc, kInvalid);
  r.readInt("autoAgcIntervalMs", autoAgcIntervalMs, kInvalid);
  r.readInt("autoAgcThreshold", autoAgcThreshold, kInvalid);
  r.readInt("autoAgcMaxGain", autoAgcMaxGain, kInvalid);
  r.readInt("durationCheckNoReportSec", durationCheckNoReportSec, kInvalid);

  // Call flow, encoder rates and server selection
  r.readInt("startAudioInConnecting", startAudioInConnecting, kSilent);
  r.readInt("startAudioInRingring", startAudioInRingring, kSilent);
  r.readBool("noNeedAnswer", noNeedAnswer, kSilent);
  r.readInt("renderFpsLow", renderFpsLow, kSilent);
  r.readBool("vidInitFormatInStart", vidInitFormatInStart, kSilent);
  r.readInt("timeUdpLog", timeUdpLog, kSilent);
  r.readInt("setSocketDF", setSocketDF, kSilent);
  r.readInt("maxRetryInitYRTP", maxRetryInitYRTP, kSilent);
  r.readInt("timeSecTryNewYRTP", timeSecTryNewYRTP, kSilent);
  r.readInt("encodeFpsLow", encodeFpsLow, kSilent);
  r.readInt("encodeFpsLowThreshold", encodeFpsLowThreshold, kSilent);
  r.readInt("encodeFpsNormal", encodeFpsNormal, kSilent);
  r.readInt("encodeFpsNormalThreshold", encodeFpsNormalThreshold, kSilent);
  r.readInt("captureFpsNormal", captureFpsNormal, kSilent);
  r.readInt("encodeMaxReset", encodeMaxReset, kSilent);
  r.readInt("minMbBr", minMbBr, kSilent);
  r.readInt("maxMbBr", maxMbBr, kSilent);
  r.readInt("selectServer2Side", selectServer2Side, kSilent);
  r.readInt("numSelectedServer", numSelectedServer, kSilent);
  r.readInt("fallbackServers", fallbackServers, kSilent);
  r.readInt("timeWaitSelectServer", timeWaitSelectServer, kSilent);
  r.readInt("timeWaitInitServer", timeWaitInitServer, kSilent);
  r.readBool("use1Socket", use1Socket, kSilent);
  r.readBool("hardLocalPort", hardLocalPort, kSilent);
  r.readBool("autoCheckRoaming", autoCheckRoaming, kSilent);
  r.readBool("cleanStats406", cleanStats406, kSilent);
  r.readInt("logQualityChange", logQualityChange, kSilent);
  r.readInt("preConnectExpire", preConnectExpire, kSilent);
  r.readInt("zone", zone, kSilent);
  r.readInt("selectedServer", selectedServer, kSilent);
  r.readInt("cacheType", cacheType, kSilent);
  r.readString("partnerIP", partnerIP, kSilent);
  r.readInt("expireCacheEndCall", expireCacheEndCall, kSilent);
  r.readInt("hwBitrateMode", hwBitrateMode, kSilent);

  // HEVC, coding time limits and congestion control
  r.readInt("vieHevcEncEnable", vieHevcEncEnable, kInvalid);
  r.readInt("vieHevcDecoder", vieHevcDecoder, kInvalid);
  // A zero or negative limit is replaced, here by 40 ms; the next two reads do the same with 20
  // and 3000.
  if (r.readInt("vieMaxDecodeTimeMs", vieMaxDecodeTimeMs, kInvalid) && vieMaxDecodeTimeMs < 1) vieMaxDecodeTimeMs = 40;
  if (r.readInt("vieMaxEncodeTimeMs", vieMaxEncodeTimeMs, kInvalid) && vieMaxEncodeTimeMs < 1) vieMaxEncodeTimeMs = 20;
  if (r.readInt("vieMaxSlowDurMs", vieMaxSlowDurMs, kInvalid) && vieMaxSlowDurMs < 1) vieMaxSlowDurMs = 3000;
  // 0 is kept, and only a negative value turns into 1.
  if (r.readInt("svcDecMod", svcDecMod, kSilent) && svcDecMod < 0) svcDecMod = 1;
  // Read ahead of the other gcc keys because two later corrections depend on it.
  r.readInt("gccMode", gccMode, kSilent);
  r.readInt("gccCwndMs", gccCwndMs, kSilent);
  r.readBool("gccAudio", gccAudio, kSilent);
  r.readBool("gccEarlyCall", gccEarlyCall, kSilent);
  // Must follow the reads of gccAudio and gccEarlyCall. With gccMode 0 both end up false even when
  // the JSON sets them to true.
  if (gccMode == 0) {
    gccAudio = false;
    gccEarlyCall = false;
  }
  r.readInt("gccEarlyCallMaxBitrate", gccEarlyCallMaxBitrate, kSilent);
  r.readInt("gccAudioMinBitrate", gccAudioMinBitrate, kSilent);
  r.readInt("gccAudioMaxBitrate", gccAudioMaxBitrate, kSilent);
  r.readInt("gccAudioStartBitrate", gccAudioStartBitrate, kSilent);
  r.readBool("gccAudioDfs", gccAudioDfs, kSilent);
  r.readFloat("gccPacingFactor", gccPacingFactor, kSilent);
  r.readBool("gccPlt", gccPlt, kSilent);
  r.readBool("gccNewLossControll", gccNewLossControll, kSilent);
  r.readBool("gccOverheadNack", gccOverheadNack, kSilent);
  r.readFloat("gccVideoBaw", gccVideoBaw, kSilent);
  // Values below 1 are raised to 1, so 0.8 becomes 1.0 and 1.2 stays.
  if (gccVideoBaw < 1.0f) gccVideoBaw = 1.0f;
  r.readFloat("gccAudioPaddingRatio", gccAudioPaddingRatio, kSilent);
  if (gccAudioPaddingRatio <= 0.0f) gccAudioPaddingRatio = 0.0f;  // NaN included
  // Upper end of the ratio: 1.5 becomes 1.0, while 0.3 passes both tests unchanged.
  if (gccAudioPaddingRatio > 1.0f) gccAudioPaddingRatio = 1.0f;
  r.readBool("gccSuspendVideoLowBitrate", gccSuspendVideoLowBitrate, kSilent);
  // Depends on gccAudio after its own correction above, so this has to stay below that block. A
  // true value survives only with a nonzero gccMode and gccAudio on.
  if (gccMode == 0 || !gccAudio) gccSuspendVideoLowBitrate = false;
  r.readInt("requestKeyFrameRateMs", requestKeyFrameRateMs, kSilent);

  // Audio frame length, quality rating, TCP and server switching
  r.readInt("maxFT", maxFT, kSilent);
  // Four frame lengths are accepted, and there is no rounding to the nearest: 90 becomes 60, not
  // 80 or 100. The default passes through the same test.
  if (maxFT != 60 && maxFT != 80 && maxFT != 100 && maxFT != 120) maxFT = 60;
  r.readInt("audioDelayByFT", audioDelayByFT, kSilent);
  r.readBool("newRating", newRating, kSilent);
  r.readBool("allowNoDown", allowNoDown, kSilent);
  r.readInt("resetDecoderOnError", resetDecoderOnError, kSilent);
  r.readBool("audQualityEst", audQualityEst, kSilent);
  r.readInt("qualityStorage", qualityStorage, kSilent);
  r.readInt("qualityRange", qualityRange, kSilent);
  r.readInt("supportTCP", supportTCP, kSilent);
  r.readInt("timeTryTCP", timeTryTCP, kSilent);
  // Kept as one string; its form is not checked here.
  r.readString("tcpServers", tcpServers, kSilent);
  r.readInt("forceTCP", forceTCP, kSilent);
  r.readInt("loopbackMode", loopbackMode, kSilent);
  r.readInt("numPktNotSameIp", numPktNotSameIp, kSilent);
  r.readInt("selectedServerNum", selectedServerNum, kSilent);
  r.readInt("maxSwitchServer", maxSwitchServer, kSilent);
  r.readInt("thresholdSwitch", thresholdSwitch, kSilent);
  r.readInt("thresholdBadSwitch", thresholdBadSwitch, kSilent);
  r.readBool("manualControlPkt", manualControlPkt, kSilent);
  r.readBool("dependPartnerDown", dependPartnerDown, kSilent);
  r.readInt("testBefSwitch", testBefSwitch, kSilent);

  // Spectrum analysis, encoder bitrate watch and gain control
  r.readBool("sazPlayoutOn", sazPlayoutOn, kSilent);
  r.readBool("sazRecordOn", sazRecordOn, kSilent);
  r.readInt("sazPlayoutMax", sazPlayoutMax, kSilent);
  r.readInt("sazRecordMax", sazRecordMax, kSilent);
  r.readInt("sazSliceDur", sazSliceDur, kSilent);
  r.readInt("sazImgWidthMax", sazImgWidthMax, kSilent);
  r.readInt("sazSpecMul", sazSpecMul, kSilent);
  r.readBool("vieEncBrNotWorkFx", vieEncBrNotWorkFx, kSilent);
  r.readInt("vieEncBrNotWorkDur", vieEncBrNotWorkDur, kSilent);
  r.readFloat("vieEncBrNotWorkThresh", vieEncBrNotWorkThresh, kSilent);
  r.readBool("farEndAgc", farEndAgc, kSilent);
  // The value is logged only when the key was taken, so a line here means that the configuration
  // set it, even if it equals the default. The same goes for the other agc switches and the fixed
  // gain below.
  if (r.readBool("agc1Enabled", agc1Enabled, kInvalid)) RORA_LOG("agc1Enabled: %d", agc1Enabled);
  if (r.readBool("agc1AdaptiveDigitalEnabled", agc1AdaptiveDigitalEnabled, kInvalid)) RORA_LOG("agc1AdaptiveDigitalEnabled: %d", agc1AdaptiveDigitalEnabled);
  if (r.readBool("agc2Enabled", agc2Enabled, kInvalid)) RORA_LOG("agc2Enabled: %d", agc2Enabled);
  if (r.readBool("agc2AdaptiveDigitalEnabled", agc2AdaptiveDigitalEnabled, kInvalid)) RORA_LOG("agc2AdaptiveDigitalEnabled: %d", agc2AdaptiveDigitalEnabled);
  if (r.readInt("agc2FixedDigitalGaindB", agc2FixedDigitalGaindB, kInvalid))
    RORA_LOG("agc2FixedDigitalGaindB: %d", agc2FixedDigitalGaindB);

  // Codec details, logging and test switches
  r.readInt("changeSSRC", changeSSRC, kSilent);
  // Negative numbers are folded into 0, which leaves 0 and the positive values.
  if (changeSSRC < 1) changeSSRC = 0;
  r.readInt("dtmfType", dtmfType, kSilent);
  r.readInt("profileH264", profileH264, kSilent);
  r.readInt("levelH264", levelH264, kSilent);
  // -1 is itself an allowed value and the fallback for everything outside the range, so a profile
  // of 6 and a level of 10 both end as -1.
  if (profileH264 < -1 || profileH264 > 5) profileH264 = -1;
  if (levelH264 < -1 || levelH264 > 9) levelH264 = -1;
  r.readInt("packetMode", packetMode, kSilent);
  r.readInt("g711", g711, kSilent);
  // The codec has no key of its own and is derived from g711 at each parse: 1 gives "pcmu", 2
  // gives "pcma", and every other number, negative ones included, gives "opus".
  codec = g711 == 1 ? "pcmu" : g711 == 2 ? "pcma" : "opus";
  // Keeps the value as JSON text, so a nested object survives and can be parsed again later. A
  // missing or null value leaves the member alone and logs nothing.
  r.readStyled("ysmc", ysmc);
  r.readInt("appLog", appLog, kSilent);
  r.readBool("enableDSCP", enableDSCP, kSilent);
  r.readInt("startMicLevel", startMicLevel, kSilent);
  r.readInt("recordPacket", recordPacket, kSilent);
  if (recordPacket > 0) {
    // Overrides the srtpMode key read earlier, so this block must stay after that read. The other
    // srtp members keep their values.
    srtpMode = 0;
    LOG(LS_INFO) << "disable srtp when in record packet mode !";
  }
  r.readBool("roamingResetSocket", roamingResetSocket, kSilent);
  // These four are read like other switches, but one that is switched on leaves an error-level
  // line in the log.
  warnTestSwitch(r, "testIPv6Caller", testIPv6Caller);
  warnTestSwitch(r, "testIPv6Callee", testIPv6Callee);
  warnTestSwitch(r, "testRoamingIPv6", testRoamingIPv6);
  warnTestSwitch(r, "testInitYrtpUdpFail", testInitYrtpUdpFail);

  // Final normalisation
  if (vieHevcDecoder < 0 || vieHevcDecoder > 3) vieHevcDecoder = 3;
  // The bounds are applied whether or not the key was given: 3 and -1 both become 0.
  if (h264Decoder < 0 || h264Decoder > 2) h264Decoder = 0;
  // Only 0 and 2 can remain, so a configured 1 becomes 2.
  if (vieHevcEncEnable != 0 && vieHevcEncEnable != 2) vieHevcEncEnable = 2;
  // The videoFec key has no effect on the result: whatever was read above, the member is false
  // after a parse.
  videoFec = false;
  // Negative values of audioHDBw and audioHDTime are raised to 0; larger ones have no upper limit
  // here.
  if (audioHDBw < 0) audioHDBw = 0;
  if (audioHDTime < 0) audioHDTime = 0;
  // True means that a JSON object was read, not that each key was accepted: an empty object also
  // gets here, with the defaults and the corrections applied to them.
  return true;
}

}  // namespace rora
