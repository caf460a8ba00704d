/*
 * Checks how RoraConfig turns JSON text into typed members, driven by four tables that hold a
 * key's default, a sample value and the complaint logged when it is missing or has the wrong type.
 * parsed() and expectDefaults() connect the tables to the parser, and parsedDefault() supplies the
 * three H.265 bitrates that a parse computes. One test compares the tables with the keys found in
 * the reader's source text, so reader and tables have to change together. The others cover clamps,
 * values that depend on other keys, log messages, refused input and repeated parsing. A LogCapture
 * has to exist before the parse whose messages it examines.
 */
#include "rora/config/rora_config.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/rora/config/config_key_tables.h"
#include "tests/support/log_capture.h"

namespace {

using rora::RoraConfig;
using V = rora::RoraConfigValues;
using testing_support::LogCapture;

using IntKey = config_test::IntKey<V>;
using BoolKey = config_test::BoolKey<V>;
using FloatKey = config_test::FloatKey<V>;
using StringKey = config_test::StringKey<V>;
using config_test::oneKeyJson;

// The columns are key, member, default, value given, value then held, and complaint. A given value
// must differ from the default, or a key that was ignored would look like one that was taken; many
// are the default plus 7. Keys with a narrow range need a value that passes: h264Decoder 2,
// vieHevcDecoder 1, maxFT 80, levelH264 6. minShrScreenBr and maxShrScreenBr fill the same members
// as minShareScrBitrate and maxShareScrBitrate, so the defaults in those rows have to agree.
const IntKey kIntKeys[] = {
    {"minBitrate", &V::minBitrate, 30, 37, 37, "Wrong minBitrate configuration"},
    {"maxBitrate", &V::maxBitrate, 800, 807, 807, "Wrong maxBitrateJson configuration"},
    {"minShareScrBitrate", &V::minShareScrBitrate, 100, 107, 107, "Invalid minShareScrBitrate:"},
    {"maxShareScrBitrate", &V::maxShareScrBitrate, 1500, 1507, 1507, "Invalid maxShareScrBitrate:"},
    {"startupBitrate", &V::startupBitrate, 200, 207, 207, "Invalid startupBitrate"},
    {"hevcMinBitrate", &V::hevcMinBitrate, 120, 127, 127, "Invalid hevcMinBitrate"},
    {"hevcMaxBitrate", &V::hevcMaxBitrate, 720, 727, 727, "Invalid hevcMaxBitrate"},
    {"hevcStartupBitrate", &V::hevcStartupBitrate, 240, 247, 247, "Invalid hevcStartupBitrate"},
    {"maxWidth", &V::maxWidth, 720, 727, 727, "Wrong maxWidth"},
    {"maxHeight", &V::maxHeight, 360, 367, 367, "Wrong maxHeight"},
    {"minShrScreenBr", &V::minShareScrBitrate, 100, 107, 107, nullptr},
    {"maxShrScreenBr", &V::maxShareScrBitrate, 1500, 1507, 1507, nullptr},
    {"minMbShrScreenBr", &V::minMbShrScreenBr, 200, 207, 207, nullptr},
    {"maxMbShrScreenBr", &V::maxMbShrScreenBr, 800, 807, 807, nullptr},
    {"minShrScreenRes", &V::minShrScreenRes, 1080, 1087, 1087, nullptr},
    {"maxShrScreenRes", &V::maxShrScreenRes, 480, 487, 487, nullptr},
    {"qpMax", &V::qpMax, 40, 45, 45, "Invalid qpMax"},
    {"qpMin", &V::qpMin, 2, 9, 9, "Invalid qpMin"},
    {"codecMaxFps", &V::codecMaxFps, 24, 31, 31, "Invalid codecMaxFps"},
    {"encodeThread", &V::encodeThread, 2, 9, 9, "Invalid encodeThread"},
    {"opusComplex", &V::opusComplex, 5, 12, 12, nullptr},
    {"agcMode", &V::agcMode, 3, 10, 10, "Invalid agcMode"},
    {"agcMaxLevel", &V::agcMaxLevel, 200, 207, 207, "Invalid agcMaxLevel"},
    {"agcGain", &V::agcGain, 9, 16, 16, "Invalid agcGain"},
    {"agcTargetLevel", &V::agcTargetLevel, 3, 10, 10, "Invalid agcTargetLevel"},
    {"agcTargetLevelInternal", &V::agcTargetLevelInternal, 3, 10, 10, "Invalid agcTargetLevelInternal"},
    {"audioNSLevel", &V::audioNSLevel, 2, 9, 9, "Invalid audioNSLevel"},
    {"audioVDLevel", &V::audioVDLevel, 1, 8, 8, "Invalid audioVDLevel"},
    {"audioChannel", &V::audioChannel, 1, 8, 8, "Invalid audioChannel"},
    {"audioSampleRate", &V::audioSampleRate, 16000, 16007, 16007, "Invalid audioSampleRate"},
    {"audioBitrate", &V::audioBitrate, 20, 27, 27, "Invalid audioBitrate"},
    {"keyFrameIntervalMs", &V::keyFrameIntervalMs, 0, 7, 7, "Invalid keyFrameIntervalMs"},
    {"minVideoDelayMs", &V::minVideoDelayMs, 150, 157, 157, "Invalid minVideoDelayMs"},
    {"maxVideoDelayMs", &V::maxVideoDelayMs, 1000, 1007, 1007, "Invalid maxVideoDelayMs"},
    {"minAudioDelayMs", &V::minAudioDelayMs, 80, 87, 87, "Invalid minAudioDelayMs"},
    {"maxAudioDelayMs", &V::maxAudioDelayMs, 1000, 1007, 1007, "Invalid maxAudioDelayMs"},
    {"mobileNwMaxBitrate", &V::mobileNwMaxBitrate, 500, 507, 507, "Invalid mobileNwMaxBitrate"},
    {"rateControl", &V::rateControl, 2, 9, 9, "Invalid rateControl"},
    {"increaseBwIntervalMs", &V::increaseBwIntervalMs, 1000, 1007, 1007, "Invalid increaseBwIntervalMs"},
    {"decreaseBwIntervalMs", &V::decreaseBwIntervalMs, 500, 507, 507, "Invalid decreaseBwIntervalMs"},
    {"audioEchoRouting", &V::audioEchoRouting, 3, 10, 10, "Invalid audioEchoRouting"},
    {"aecmInternalRouting", &V::aecmInternalRouting, 1, 8, 8, "Invalid aecmInternalRouting"},
    {"audioEchoLevel", &V::audioEchoLevel, 1, 8, 8, "Invalid audioEchoLevel"},
    {"audioEchoLevelInternal", &V::audioEchoLevelInternal, 1, 8, 8, "Invalid audioEchoLevelInternal"},
    {"bweSendSideLowLoss", &V::bweSendSideLowLoss, 2, 9, 9, "Invalid bweSendSideLowLoss"},
    {"bweSendSideHighLoss", &V::bweSendSideHighLoss, 10, 17, 17, "Invalid bweSendSideHighLoss"},
    {"bweSendSideLowRttMs", &V::bweSendSideLowRttMs, 1000, 1007, 1007, "Invalid bweSendSideLowRttMs"},
    {"bweSendSideHighRttMs", &V::bweSendSideHighRttMs, 2000, 2007, 2007, "Invalid bweSendSideHighRttMs"},
    {"micSource", &V::micSource, 7, 14, 14, "Invalid micSource"},
    {"maxPacketSize", &V::maxPacketSize, 1400, 1407, 1407, "Invalid maxPacketSize"},
    {"retryNwEnable", &V::retryNwEnable, 1, 8, 8, nullptr},
    {"retryNwQueue", &V::retryNwQueue, 100, 107, 107, "Invalid retryNwQueue"},
    {"retryNwTimeMs", &V::retryNwTimeMs, 1000, 1007, 1007, "Invalid retryNwTimeMs"},
    {"audioJitterMax", &V::audioJitterMax, 0, 7, 7, "Invalid audioJitterMax"},
    {"jbMs", &V::jbMs, -1, 60, 60, nullptr},
    {"srtpNoSeq", &V::srtpNoSeq, 0, 7, 7, "Invalid srtpNoSeq"},
    {"srtpMode", &V::srtpMode, 0, 7, 7, "Invalid srtpMode"},
    {"overusingBwe", &V::overusingBwe, 0, 7, 7, nullptr},
    {"audioDeviceLayer", &V::audioDeviceLayer, 0, 7, 7, "Invalid audioDeviceLayer"},
    {"incResTime", &V::incResTime, 2000, 2007, 2007, "Invalid incResTime"},
    {"noRtcpDecBwTime", &V::noRtcpDecBwTime, 3000, 3007, 3007, "Invalid noRtcpDecBwTime"},
    {"socketPendingBuffer", &V::socketPendingBuffer, 10240, 10247, 10247, "Invalid socketPendingBuffer"},
    {"socketResetTimer", &V::socketResetTimer, 5000, 5007, 5007, "Invalid socketResetTimer"},
    {"socketMaxPendingTime", &V::socketMaxPendingTime, 2000, 2007, 2007, "Invalid socketMaxPendingTime"},
    {"autoHangupTime", &V::autoHangupTime, 30, 37, 37, "Invalid autoHangupTime"},
    {"badConnectionTime", &V::badConnectionTime, 5, 12, 12, "Invalid badConnectionTime"},
    {"dynamicDevice", &V::dynamicDevice, 2000, 2007, 2007, nullptr},
    {"numberAudioDeviceReset", &V::numberAudioDeviceReset, 20, 27, 27, nullptr},
    {"checkLevelAudioDeviceReset", &V::checkLevelAudioDeviceReset, 7000, 7007, 7007, nullptr},
    {"offSwitchAudioDevice", &V::offSwitchAudioDevice, 0, 7, 7, nullptr},
    {"vidUpThreshold", &V::vidUpThreshold, 150, 157, 157, "Invalid vidUpThreshold"},
    {"timeCheckNoRecord", &V::timeCheckNoRecord, 10000, 10007, 10007, nullptr},
    {"maxDurCheckNoRecord", &V::maxDurCheckNoRecord, 0, 7, 7, nullptr},
    {"checkLevelNoRecord", &V::checkLevelNoRecord, 0, 7, 7, nullptr},
    {"checkFpsToRestartAudio", &V::checkFpsToRestartAudio, 1, 8, 8, nullptr},
    {"checkFpsToRestartVideo", &V::checkFpsToRestartVideo, 1, 8, 8, nullptr},
    {"lowMicMaxLvl", &V::lowMicMaxLvl, 75, 82, 82, nullptr},
    {"lowMicMinLvl", &V::lowMicMinLvl, 10, 17, 17, nullptr},
    {"lowMicDelta", &V::lowMicDelta, 20, 27, 27, nullptr},
    {"lowMicTime", &V::lowMicTime, 20, 27, 27, nullptr},
    {"lowMicPercent", &V::lowMicPercent, 90, 97, 97, nullptr},
    {"minDurCheckSlow", &V::minDurCheckSlow, 5, 12, 12, nullptr},
    {"slowFpsThreshold", &V::slowFpsThreshold, 60, 67, 67, nullptr},
    {"maxResetDeviceBySlow", &V::maxResetDeviceBySlow, 0, 7, 7, nullptr},
    {"numSlowTimes", &V::numSlowTimes, 0, 7, 7, nullptr},
    {"minVolumeLvlThreshold", &V::minVolumeLvlThreshold, 10, 17, 17, nullptr},
    {"minVolumeLvlExpect", &V::minVolumeLvlExpect, 30, 37, 37, nullptr},
    {"vidThresholdBitrate", &V::vidThresholdBitrate, 150, 157, 157, "Invalid vidThresholdBitrate"},
    {"vidStableTimeMs", &V::vidStableTimeMs, 10000, 10007, 10007, "Invalid vidStableTimeMs"},
    {"vidThresholdTimeMs", &V::vidThresholdTimeMs, 3000, 3007, 3007, "Invalid vidThresholdTimeMs"},
    {"vidBwHoldToInc", &V::vidBwHoldToInc, 2, 9, 9, "Invalid vidBwHoldToInc"},
    {"vidBwHldToIncThreshold", &V::vidBwHldToIncThreshold, 200, 207, 207, "Invalid vidBwHldToIncThreshold"},
    {"vidBweLimitThreshold", &V::vidBweLimitThreshold, 200, 207, 207, "Invalid vidBweLimitThreshold"},
    {"vidBweMinResetMs", &V::vidBweMinResetMs, 3000, 3007, 3007, "Invalid vidBweMinResetMs"},
    {"lossPkgRatePoor", &V::lossPkgRatePoor, 90, 97, 97, "Invalid lossPkgRatePoor"},
    {"lossPkgRateNormal", &V::lossPkgRateNormal, 50, 57, 57, "Invalid lossPkgRateNormal"},
    {"poorSignalTime", &V::poorSignalTime, 5, 12, 12, "Invalid poorSignalTime"},
    {"normalSignalTime", &V::normalSignalTime, 2, 9, 9, "Invalid normalSignalTime"},
    {"poorSignalPeriod", &V::poorSignalPeriod, 5, 12, 12, "Invalid poorSignalPeriod"},
    {"audioHDBw", &V::audioHDBw, 64, 71, 71, nullptr},
    {"audioHDTime", &V::audioHDTime, 3, 10, 10, nullptr},
    {"vieSuspendBwKbit", &V::vieSuspendBwKbit, 0, 7, 7, "Invalid vieSuspendBwKbit"},
    {"vieSuspendTimeMs", &V::vieSuspendTimeMs, 1000, 1007, 1007, "Invalid vieSuspendTimeMs"},
    {"vieResumeTimeMs", &V::vieResumeTimeMs, 3000, 3007, 3007, "Invalid vieResumeTimeMs"},
    {"vieFastStartThreKbit", &V::vieFastStartThreKbit, 60, 67, 67, "Invalid vieFastStartThreKbit"},
    {"vieFastStartPer", &V::vieFastStartPer, 30, 37, 37, "Invalid vieFastStartPer"},
    {"vieEmptyOffNackTimeMs", &V::vieEmptyOffNackTimeMs, 200, 207, 207, "Invalid vieEmptyOffNackTimeMs"},
    {"h264Decoder", &V::h264Decoder, 0, 2, 2, "Invalid h264Decoder"},
    {"selectTimeoutMs", &V::selectTimeoutMs, 50, 57, 57, "Invalid selectTimeoutMs"},
    {"voiceProbability", &V::voiceProbability, 10, 17, 17, "Invalid voiceProbability"},
    {"autoAgcIntervalMs", &V::autoAgcIntervalMs, 5000, 5007, 5007, "Invalid autoAgcIntervalMs"},
    {"autoAgcThreshold", &V::autoAgcThreshold, 10, 17, 17, "Invalid autoAgcThreshold"},
    {"autoAgcMaxGain", &V::autoAgcMaxGain, 20, 27, 27, "Invalid autoAgcMaxGain"},
    {"durationCheckNoReportSec", &V::durationCheckNoReportSec, 4, 11, 11, "Invalid durationCheckNoReportSec"},
    {"startAudioInConnecting", &V::startAudioInConnecting, 1, 8, 8, nullptr},
    {"startAudioInRingring", &V::startAudioInRingring, 1, 8, 8, nullptr},
    {"renderFpsLow", &V::renderFpsLow, 1, 8, 8, nullptr},
    {"timeUdpLog", &V::timeUdpLog, 0, 7, 7, nullptr},
    {"setSocketDF", &V::setSocketDF, 1, 8, 8, nullptr},
    {"maxRetryInitYRTP", &V::maxRetryInitYRTP, 5, 12, 12, nullptr},
    {"timeSecTryNewYRTP", &V::timeSecTryNewYRTP, 2, 9, 9, nullptr},
    {"encodeFpsLow", &V::encodeFpsLow, 2, 9, 9, nullptr},
    {"encodeFpsLowThreshold", &V::encodeFpsLowThreshold, 8, 15, 15, nullptr},
    {"encodeFpsNormal", &V::encodeFpsNormal, 5, 12, 12, nullptr},
    {"encodeFpsNormalThreshold", &V::encodeFpsNormalThreshold, 10000, 10007, 10007, nullptr},
    {"captureFpsNormal", &V::captureFpsNormal, 8, 15, 15, nullptr},
    {"encodeMaxReset", &V::encodeMaxReset, 2, 9, 9, nullptr},
    {"minMbBr", &V::minMbBr, 200, 207, 207, nullptr},
    {"maxMbBr", &V::maxMbBr, 800, 807, 807, nullptr},
    {"selectServer2Side", &V::selectServer2Side, 1, 8, 8, nullptr},
    {"numSelectedServer", &V::numSelectedServer, 6, 13, 13, nullptr},
    {"fallbackServers", &V::fallbackServers, 1, 8, 8, nullptr},
    {"timeWaitSelectServer", &V::timeWaitSelectServer, 0, 7, 7, nullptr},
    {"timeWaitInitServer", &V::timeWaitInitServer, 1, 8, 8, nullptr},
    {"logQualityChange", &V::logQualityChange, 1, 8, 8, nullptr},
    {"preConnectExpire", &V::preConnectExpire, 0, 7, 7, nullptr},
    {"zone", &V::zone, 0, 7, 7, nullptr},
    {"selectedServer", &V::selectedServer, -1, 3, 3, nullptr},
    {"cacheType", &V::cacheType, 0, 7, 7, nullptr},
    {"expireCacheEndCall", &V::expireCacheEndCall, 1, 8, 8, nullptr},
    {"hwBitrateMode", &V::hwBitrateMode, 0, 7, 7, nullptr},
    {"vieHevcEncEnable", &V::vieHevcEncEnable, 2, 0, 0, "Invalid vieHevcEncEnable"},
    {"vieHevcDecoder", &V::vieHevcDecoder, 3, 1, 1, "Invalid vieHevcDecoder"},
    {"vieMaxDecodeTimeMs", &V::vieMaxDecodeTimeMs, 40, 47, 47, "Invalid vieMaxDecodeTimeMs"},
    {"vieMaxEncodeTimeMs", &V::vieMaxEncodeTimeMs, 20, 27, 27, "Invalid vieMaxEncodeTimeMs"},
    {"vieMaxSlowDurMs", &V::vieMaxSlowDurMs, 3000, 3007, 3007, "Invalid vieMaxSlowDurMs"},
    {"svcDecMod", &V::svcDecMod, 1, 8, 8, nullptr},
    {"gccMode", &V::gccMode, 1, 8, 8, nullptr},
    {"gccCwndMs", &V::gccCwndMs, 500, 507, 507, nullptr},
    {"gccEarlyCallMaxBitrate", &V::gccEarlyCallMaxBitrate, 464, 471, 471, nullptr},
    {"gccAudioMinBitrate", &V::gccAudioMinBitrate, 8, 15, 15, nullptr},
    {"gccAudioMaxBitrate", &V::gccAudioMaxBitrate, 64, 71, 71, nullptr},
    {"gccAudioStartBitrate", &V::gccAudioStartBitrate, 32, 39, 39, nullptr},
    {"requestKeyFrameRateMs", &V::requestKeyFrameRateMs, 500, 507, 507, nullptr},
    {"maxFT", &V::maxFT, 120, 80, 80, nullptr},
    {"audioDelayByFT", &V::audioDelayByFT, 3, 10, 10, nullptr},
    {"resetDecoderOnError", &V::resetDecoderOnError, 5, 12, 12, nullptr},
    {"qualityStorage", &V::qualityStorage, 10, 17, 17, nullptr},
    {"qualityRange", &V::qualityRange, 7, 14, 14, nullptr},
    {"supportTCP", &V::supportTCP, 2, 9, 9, nullptr},
    {"timeTryTCP", &V::timeTryTCP, 1, 8, 8, nullptr},
    {"forceTCP", &V::forceTCP, 0, 7, 7, nullptr},
    {"loopbackMode", &V::loopbackMode, 0, 7, 7, nullptr},
    {"numPktNotSameIp", &V::numPktNotSameIp, 20, 27, 27, nullptr},
    {"selectedServerNum", &V::selectedServerNum, 0, 7, 7, nullptr},
    {"maxSwitchServer", &V::maxSwitchServer, 0, 7, 7, nullptr},
    {"thresholdSwitch", &V::thresholdSwitch, 0, 7, 7, nullptr},
    {"thresholdBadSwitch", &V::thresholdBadSwitch, 30, 37, 37, nullptr},
    {"testBefSwitch", &V::testBefSwitch, 1, 8, 8, nullptr},
    {"sazPlayoutMax", &V::sazPlayoutMax, 10, 17, 17, nullptr},
    {"sazRecordMax", &V::sazRecordMax, 10, 17, 17, nullptr},
    {"sazSliceDur", &V::sazSliceDur, 10, 17, 17, nullptr},
    {"sazImgWidthMax", &V::sazImgWidthMax, 4096, 4103, 4103, nullptr},
    {"sazSpecMul", &V::sazSpecMul, 60, 67, 67, nullptr},
    {"vieEncBrNotWorkDur", &V::vieEncBrNotWorkDur, 6, 13, 13, nullptr},
    {"agc2FixedDigitalGaindB", &V::agc2FixedDigitalGaindB, 9, 16, 16, "Invalid agc2FixedDigitalGaindB"},
    {"changeSSRC", &V::changeSSRC, 0, 7, 7, nullptr},
    {"dtmfType", &V::dtmfType, 1, 8, 8, nullptr},
    {"profileH264", &V::profileH264, -1, 3, 3, nullptr},
    {"levelH264", &V::levelH264, -1, 6, 6, nullptr},
    {"packetMode", &V::packetMode, 2, 9, 9, nullptr},
    {"g711", &V::g711, 0, 7, 7, nullptr},
    {"appLog", &V::appLog, 1, 8, 8, nullptr},
    {"startMicLevel", &V::startMicLevel, 100, 107, 107, nullptr},
    {"recordPacket", &V::recordPacket, 0, 7, 7, nullptr},
};

// The given value is the opposite of the default in each row, so a key that was ignored shows up.
// videoFec is the one row whose expected value differs from the given one: true is read, but the
// member ends up false. For h264ToolboxTsFix, mtkHwSupport and mtkHwVideoDecoder the JSON key and
// the member have different names, so renaming the member must leave the key text as it is.
const BoolKey kBoolKeys[] = {
    {"useYlsBwProfile", &V::useYlsBwProfile, false, true, true, "Invalid useYlsBwProfile"},
    {"audioEngine", &V::audioEngine, true, false, false, "Invalid audioEngine"},
    {"audioEchoCancellation", &V::audioEchoCancellation, true, false, false, "Invalid audioEchoCancellation"},
    {"aecForMobile", &V::aecForMobile, false, true, true, "Invalid aecForMobile"},
    {"aecOptimize", &V::aecOptimize, true, false, false, "Invalid aecOptimize"},
    {"audioNoiseSuppression", &V::audioNoiseSuppression, true, false, false, "Invalid audioNoiseSuppression"},
    {"audioHighPassFilter", &V::audioHighPassFilter, false, true, true, "Invalid audioHighPassFilter"},
    {"audioGainControl", &V::audioGainControl, true, false, false, "Invalid audioGainControl"},
    {"audioVoiceDetection", &V::audioVoiceDetection, false, true, true, "Invalid audioVoiceDetection"},
    {"videoNack", &V::videoNack, true, false, false, "Invalid videoNack"},
    {"audioNack", &V::audioNack, true, false, false, "Invalid audioNack"},
    {"videoFec", &V::videoFec, false, true, false, "Invalid videoFec"},
    {"rembPacket", &V::rembPacket, true, false, false, "Invalid rembPacket"},
    {"timebaseEncoding", &V::timebaseEncoding, true, false, false, "Invalid timebaseEncoding"},
    {"frameDropper", &V::frameDropper, false, true, true, "Invalid frameDropper"},
    {"audioHwEngine", &V::audioHwEngine, false, true, true, "Invalid audioHwEngine"},
    {"hwVideoEncoder", &V::hwVideoEncoder, true, false, false, "Invalid hwVideoEncoder"},
    {"increaseBwStepByStep", &V::increaseBwStepByStep, false, true, true, "Invalid increaseBwStepByStep"},
    {"audioEchoComfortNoise", &V::audioEchoComfortNoise, false, true, true, "Invalid audioEchoComfortNoise"},
    {"newUdpIo", &V::newUdpIo, true, false, false, "Invalid newUdpIo"},
    {"audioEncodeWorker", &V::audioEncodeWorker, false, true, true, "Invalid audioEncodeWorker"},
    {"videoBwRttLimit", &V::videoBwRttLimit, true, false, false, "Invalid videoBwRttLimit"},
    {"srtpRTCP", &V::srtpRTCP, false, true, true, "Invalid srtpRTCP"},
    {"sP2P", &V::sP2P, true, false, false, "Invalid sP2P"},
    {"audioFastAccelarate", &V::audioFastAccelarate, false, true, true, nullptr},
    {"videoEncoderFb", &V::videoEncoderFb, true, false, false, "Invalid videoEncoderFb"},
    {"noRtcpDecByStep", &V::noRtcpDecByStep, false, true, true, "Invalid noRtcpDecByStep"},
    {"socketReset", &V::socketReset, false, true, true, "Invalid socketReset"},
    {"autoModifySpeakerVolume", &V::autoModifySpeakerVolume, false, true, true, nullptr},
    {"feedFpsToBwe", &V::feedFpsToBwe, true, false, false, "Invalid feedFpsToBwe"},
    {"poorSignalNoPlayout", &V::poorSignalNoPlayout, true, false, false, "Invalid poorSignalNoPlayout"},
    {"poorSignalCheckByRtcp", &V::poorSignalCheckByRtcp, false, true, true, "Invalid poorSignalCheckByRtcp"},
    {"h264ToolboxTsFix", &V::h264HwTimestampFix, true, false, false, "Invalid h264ToolboxTsFix"},
    {"mtkHwSupport", &V::socHwSupport, false, true, true, "Invalid mtkHwSupport"},
    {"mtkHwVideoDecoder", &V::socHwVideoDecoder, false, true, true, "Invalid mtkHwVideoDecoder"},
    {"nwPipe", &V::nwPipe, true, false, false, "Invalid nwPipe"},
    {"aecStats", &V::aecStats, true, false, false, "Invalid aecStats"},
    {"voiceDetect", &V::voiceDetect, false, true, true, "Invalid voiceDetect"},
    {"voiceMicMuteDetect", &V::voiceMicMuteDetect, false, true, true, "Invalid voiceMicMuteDetect"},
    {"autoAgc", &V::autoAgc, false, true, true, "Invalid autoAgc"},
    {"noNeedAnswer", &V::noNeedAnswer, true, false, false, nullptr},
    {"vidInitFormatInStart", &V::vidInitFormatInStart, true, false, false, nullptr},
    {"use1Socket", &V::use1Socket, true, false, false, nullptr},
    {"hardLocalPort", &V::hardLocalPort, false, true, true, nullptr},
    {"autoCheckRoaming", &V::autoCheckRoaming, true, false, false, nullptr},
    {"cleanStats406", &V::cleanStats406, true, false, false, nullptr},
    {"gccAudio", &V::gccAudio, true, false, false, nullptr},
    {"gccEarlyCall", &V::gccEarlyCall, true, false, false, nullptr},
    {"gccAudioDfs", &V::gccAudioDfs, true, false, false, nullptr},
    {"gccPlt", &V::gccPlt, true, false, false, nullptr},
    {"gccNewLossControll", &V::gccNewLossControll, true, false, false, nullptr},
    {"gccOverheadNack", &V::gccOverheadNack, true, false, false, nullptr},
    {"gccSuspendVideoLowBitrate", &V::gccSuspendVideoLowBitrate, true, false, false, nullptr},
    {"newRating", &V::newRating, true, false, false, nullptr},
    {"allowNoDown", &V::allowNoDown, false, true, true, nullptr},
    {"audQualityEst", &V::audQualityEst, false, true, true, nullptr},
    {"manualControlPkt", &V::manualControlPkt, true, false, false, nullptr},
    {"dependPartnerDown", &V::dependPartnerDown, true, false, false, nullptr},
    {"sazPlayoutOn", &V::sazPlayoutOn, false, true, true, nullptr},
    {"sazRecordOn", &V::sazRecordOn, false, true, true, nullptr},
    {"vieEncBrNotWorkFx", &V::vieEncBrNotWorkFx, true, false, false, nullptr},
    {"farEndAgc", &V::farEndAgc, true, false, false, nullptr},
    {"agc1Enabled", &V::agc1Enabled, true, false, false, "Invalid agc1Enabled"},
    {"agc1AdaptiveDigitalEnabled", &V::agc1AdaptiveDigitalEnabled, true, false, false, "Invalid agc1AdaptiveDigitalEnabled"},
    {"agc2Enabled", &V::agc2Enabled, false, true, true, "Invalid agc2Enabled"},
    {"agc2AdaptiveDigitalEnabled", &V::agc2AdaptiveDigitalEnabled, true, false, false, "Invalid agc2AdaptiveDigitalEnabled"},
    {"enableDSCP", &V::enableDSCP, true, false, false, nullptr},
    {"roamingResetSocket", &V::roamingResetSocket, true, false, false, nullptr},
    {"testIPv6Caller", &V::testIPv6Caller, false, true, true, nullptr},
    {"testIPv6Callee", &V::testIPv6Callee, false, true, true, nullptr},
    {"testRoamingIPv6", &V::testRoamingIPv6, false, true, true, nullptr},
    {"testInitYrtpUdpFail", &V::testInitYrtpUdpFail, false, true, true, nullptr},
};

// Given values have to lie inside the clamps: gccAudioPaddingRatio is held within 0 to 1, hence
// 0.25, and gccVideoBaw has a floor of 1. They also have to survive std::to_string, which writes
// six decimals.
const FloatKey kFloatKeys[] = {
    {"hevcCoef", &V::hevcCoef, 0.7f, 1.5f, 1.5f, "Invalid hevcCoef"},
    {"vidBweLimitRate", &V::vidBweLimitRate, 1.5f, 2.75f, 2.75f, "Invalid vidBweLimitRate"},
    {"gccPacingFactor", &V::gccPacingFactor, 2.5f, 3.75f, 3.75f, nullptr},
    {"gccVideoBaw", &V::gccVideoBaw, 4.0f, 5.25f, 5.25f, nullptr},
    {"gccAudioPaddingRatio", &V::gccAudioPaddingRatio, 0.5f, 0.25f, 0.25f, nullptr},
    {"vieEncBrNotWorkThresh", &V::vieEncBrNotWorkThresh, 0.3f, 1.55f, 1.55f, nullptr},
};

// Each given text contains its own key, so a value stored in the wrong member would show up as a
// mismatch.
const StringKey kStringKeys[] = {
    {"x264Tune", &V::x264Tune, "film,zerolatency", "v-x264Tune", "Invalid x264Tune"},
    {"x264Preset", &V::x264Preset, "veryfast", "v-x264Preset", "Invalid x264Preset"},
    {"x265Preset", &V::x265Preset, "veryfast", "v-x265Preset", "Invalid x265Preset"},
    {"x265Tune", &V::x265Tune, "grain,zerolatency", "v-x265Tune", "Invalid x265Tune"},
    {"listHwHevcDecAllowed", &V::listHwHevcDecAllowed, "QCOM,EXYNOS", "v-listHwHevcDecAllowed", "Invalid listHwHevcDecAllowed"},
    {"srtpKey", &V::srtpKey, "", "v-srtpKey", "Invalid srtpKey"},
    {"partnerIP", &V::partnerIP, "", "v-partnerIP", nullptr},
    {"tcpServers", &V::tcpServers, "", "v-tcpServers", nullptr},
};

// Values that parsing derives even from an empty object.
int parsedDefault(const IntKey& k) {
  // The products are taken in float and then truncated. 0.7f is slightly below 0.7, so the exact
  // product 30 x 0.7f is about 20.9999996; the nearest float is 21, and truncation keeps 21. The
  // same product in double would truncate to 20. In the same way 800 gives 560 and 200 gives 140.
  // The defaults in the table (120, 720, 240) hold only until a parse succeeds.
  const std::string key = k.key;
  if (key == "hevcMinBitrate") return 21;  // trunc(30 x 0.7)
  if (key == "hevcMaxBitrate") return 560;
  if (key == "hevcStartupBitrate") return 140;
  return k.dflt;
}

// A refused text is a non-fatal failure inside the helper, so the test is marked as failed but
// goes on with the config it gets back.
RoraConfig parsed(const std::string& text) { return config_test::parsedConfig<RoraConfig>(text); }

void expectDefaults(const RoraConfig& c, bool afterParse) {
  // The flag chooses between two sets of integer defaults: hevcMinBitrate must be 21 after a
  // successful parse, but 120 on a config that was only constructed or whose text was refused. The
  // member pointers belong to RoraConfigValues and work on a RoraConfig because that is its base
  // class.
  config_test::expectTableDefaults(c, kIntKeys, kBoolKeys, kFloatKeys, kStringKeys,
                                   [&](const IntKey& k) { return afterParse ? parsedDefault(k) : k.dflt; });
  // codec has no key of its own, as it follows from g711, and ysmc takes any JSON value, so
  // neither fits a row of the tables.
  EXPECT_EQ(c.codec, "opus");
  EXPECT_EQ(c.ysmc, "");
}

// The keys the reader takes, from its source: the key argument of every read through the key
// reader or the helpers beside it.
std::set<std::string> keysInTheReaderSource() {
  // The path comes from a macro that must expand to a string. If the file cannot be opened, the
  // check below fails without stopping the test, the loop reads nothing and the set stays empty,
  // so the caller then also lists its table keys as never read.
  std::ifstream in(RORA_CONFIG_READER_SOURCE);
  EXPECT_TRUE(in.good()) << RORA_CONFIG_READER_SOURCE;
  // The first alternative matches a call whose name starts with read and whose first argument is a
  // quoted key, such as readInt("qpMax". The second matches a helper that takes the reader first,
  // such as helper(r, "qpMax". Group 1 is the key, made of letters and digits only. A read written
  // in another form, for example with the key in a variable, is not found.
  const std::regex read(R"re((?:\bread[A-Za-z]*\(|\(r, )"([A-Za-z0-9]+)")re");
  std::set<std::string> keys;
  std::string line;
  // Matching goes line by line, so a key has to stand on the same line as the opening parenthesis
  // of its call. A line may hold several reads, and the set merges keys that are read more than
  // once.
  while (std::getline(in, line))
    for (std::sregex_iterator it(line.begin(), line.end(), read), end; it != end; ++it) keys.insert((*it)[1]);
  return keys;
}

TEST(RoraConfigTest, TablesNameEveryKeyTheReaderTakes) {
  std::set<std::string> tables = {"ysmc"};  // any JSON value, tested on its own
  // insert() gives false in second for a key that is already there, which catches a key listed
  // twice in one table or in two of them.
  auto add = [&tables](const char* key) { EXPECT_TRUE(tables.insert(key).second) << "twice: " << key; };
  for (const auto& k : kIntKeys) add(k.key);
  for (const auto& k : kBoolKeys) add(k.key);
  for (const auto& k : kFloatKeys) add(k.key);
  for (const auto& k : kStringKeys) add(k.key);
  const std::set<std::string> read = keysInTheReaderSource();
  std::vector<std::string> untested, unread;
  // set_difference needs both ranges sorted the same way, which std::set provides. This direction
  // finds keys the reader takes but no table names: a new read of a key without a row ends up in
  // untested. The next call swaps the ranges and finds rows whose key the reader no longer takes.
  std::set_difference(read.begin(), read.end(), tables.begin(), tables.end(), std::back_inserter(untested));
  std::set_difference(tables.begin(), tables.end(), read.begin(), read.end(), std::back_inserter(unread));
  EXPECT_TRUE(untested.empty()) << "read but not in the tables: " << ::testing::PrintToString(untested);
  EXPECT_TRUE(unread.empty()) << "in the tables but never read: " << ::testing::PrintToString(unread);
}

TEST(RoraConfigTest, ConstructionGivesEveryDefault) {
  RoraConfig config;
  // Passing false expects the H.265 bitrates at 120, 720 and 240, since no parse has computed the
  // products yet.
  expectDefaults(config, false);
  EXPECT_TRUE(config.sazImagePaths.empty());
}

TEST(RoraConfigTest, EmptyObjectGivesDefaultsAndComplainsAboutLoggedKeys) {
  LogCapture log;
  // With no key present, each one counts as missing, so a single parse draws the complaints of
  // every row that has one.
  RoraConfig config = parsed("{}");
  expectDefaults(config, true);
  std::set<std::string> expected;
  auto add = [&](const char* complaint) {
    // A null complaint marks a key whose absence is silent. Such rows add nothing here.
    if (complaint) expected.insert(complaint);
  };
  for (const auto& k : kIntKeys) add(k.complaint);
  for (const auto& k : kBoolKeys) add(k.complaint);
  for (const auto& k : kFloatKeys) add(k.complaint);
  for (const auto& k : kStringKeys) add(k.complaint);
  // The count is exactly one: a key that is read twice, or checked once for its type and again for
  // its range, must not complain twice.
  for (const auto& message : expected) EXPECT_EQ(log.count(message), 1) << message;
  // Nothing else is said about the keys.
  for (const auto& message : log.messages())
    if (message.rfind("Invalid ", 0) == 0 || message.rfind("Wrong ", 0) == 0) {
      // rfind with position 0 tests for a prefix, so only messages that begin like a complaint are
      // looked at. One that no row lists fails here, which also catches a silent key that starts
      // to complain.
      EXPECT_TRUE(expected.count(message)) << message;
    }
}

TEST(RoraConfigTest, EveryKeyOfTheRightTypeIsTaken) {
  for (const auto& k : kIntKeys) {
    // Each key is parsed alone in an object with its own log. All the other keys are then missing
    // and complain, so the test can only demand that this key's own complaint is absent. A log
    // shared between keys would still hold messages from earlier rounds.
    LogCapture log;
    RoraConfig c = parsed(oneKeyJson(k.key, std::to_string(k.given)));
    // For the H.265 keys this also shows that a given value wins over the product: hevcMinBitrate
    // 127 stays 127 and does not become 21.
    EXPECT_EQ(c.*k.member, k.expected) << k.key;
    if (k.complaint) {
      EXPECT_FALSE(log.has(k.complaint)) << k.key;
    }
  }
  for (const auto& k : kBoolKeys) {
    LogCapture log;
    RoraConfig c = parsed(oneKeyJson(k.key, k.given ? "true" : "false"));
    // The comparison is with expected rather than given because videoFec reads true and still ends
    // up false.
    EXPECT_EQ(c.*k.member, k.expected) << k.key;
    if (k.complaint) {
      EXPECT_FALSE(log.has(k.complaint)) << k.key;
    }
  }
  for (const auto& k : kFloatKeys) {
    // 1.55f is written as 1.550000 and read back. EXPECT_FLOAT_EQ allows a few units in the last
    // place, so the trip through decimal text does not matter.
    RoraConfig c = parsed(oneKeyJson(k.key, std::to_string(k.given)));
    EXPECT_FLOAT_EQ(c.*k.member, k.expected) << k.key;
  }
  for (const auto& k : kStringKeys) {
    RoraConfig c = parsed(oneKeyJson(k.key, std::string("\"") + k.given + "\""));
    EXPECT_EQ(c.*k.member, k.given) << k.key;
  }
}

TEST(RoraConfigTest, WrongTypedKeyKeepsItsDefaultAndComplains) {
  // Booleans are not integers, 1 is not a boolean, text is not a number, a number is not text.
  auto check = [](const char* key, const char* json, const char* complaint, auto verify) {
    // The log is created inside the lambda, before the parse, so each key starts with an empty
    // one.
    LogCapture log;
    RoraConfig c = parsed(oneKeyJson(key, json));
    verify(c);
    if (complaint) {
      // A wrong type draws the same message as a missing key, and it must come once, not once for
      // each cause.
      EXPECT_EQ(log.count(complaint), 1) << key;
    }
  };
  // An H.265 key of the wrong type falls back to the product rather than to the table default, so
  // hevcMinBitrate true gives 21. parsedDefault() covers both kinds of key.
  for (const auto& k : kIntKeys)
    check(k.key, "true", k.complaint, [&](const RoraConfig& c) { EXPECT_EQ(c.*k.member, parsedDefault(k)) << k.key; });
  // The k.dflt here also suits videoFec, whose default is the false it is forced to.
  for (const auto& k : kBoolKeys)
    check(k.key, "1", k.complaint, [&](const RoraConfig& c) { EXPECT_EQ(c.*k.member, k.dflt) << k.key; });
  for (const auto& k : kFloatKeys)
    check(k.key, "\"1.5\"", k.complaint, [&](const RoraConfig& c) { EXPECT_FLOAT_EQ(c.*k.member, k.dflt) << k.key; });
  for (const auto& k : kStringKeys)
    check(k.key, "5", k.complaint, [&](const RoraConfig& c) { EXPECT_EQ(c.*k.member, k.dflt) << k.key; });
}

// Clamps and values that depend on other keys.
TEST(RoraConfigTest, ClampsAndDerivedValues) {
  // A value of the right type that is out of range does not always fall back to the default.
  // minBitrate 0 gives 200, while minBitrate true, a wrong type, gives the default 30. The same
  // split holds for maxBitrate (1500 against 800), startupBitrate (800 against 200), maxWidth
  // (1280 against 720), opusComplex (10 against 5) and maxFT (60 against 120). Whoever changes a
  // fallback must know which of the two it is.
  struct Case {
    // Some rows give two keys that meet in one member or in one rule. minShareScrBitrate 300 with
    // minShrScreenBr 400 gives 400, as the second key wins; when that key is -1 it is ignored and
    // the default 100 stays. recordPacket 1 forces srtpMode from 2 to 0, while recordPacket 0
    // leaves the 2 alone.
    const char* json;
    // The H.265 bitrates are the plain bitrate times hevcCoef unless their own key holds an
    // accepted value: 100 x 0.5 = 50. A coefficient of -1 is refused and becomes 0.7, so 1000
    // gives 700. hevcStartupBitrate 0 is refused too, so the product 300 x 0.7 = 210 stands.
    int V::*member;
    // qpMax is capped at 51 and qpMin is then held to qpMax: 60 and 70 give 51 and 51, and 20 and
    // 30 give 20 and 20. Negative values end at 0. Other rows mark where a range ends: levelH264
    // keeps 9 and refuses 10, and vidUpThreshold keeps 0 and refuses -1. maxFT is a choice among
    // fixed values, not a range: 100 is kept, but 90, which lies between accepted values, becomes
    // 60.
    int expected;
  } cases[] = {
      {R"({"minBitrate":0})", &V::minBitrate, 200},
      {R"({"minBitrate":true})", &V::minBitrate, 30},
      {R"({"maxBitrate":-5})", &V::maxBitrate, 1500},
      {R"({"startupBitrate":0})", &V::startupBitrate, 800},
      {R"({"minShareScrBitrate":0})", &V::minShareScrBitrate, 900},
      {R"({"maxShareScrBitrate":0})", &V::maxShareScrBitrate, 1500},
      {R"({"minShareScrBitrate":300,"minShrScreenBr":400})", &V::minShareScrBitrate, 400},
      {R"({"minShrScreenBr":-1})", &V::minShareScrBitrate, 100},
      {R"({"maxShrScreenBr":0})", &V::maxShareScrBitrate, 1500},
      {R"({"minMbShrScreenBr":0})", &V::minMbShrScreenBr, 200},
      {R"({"maxMbShrScreenBr":0})", &V::maxMbShrScreenBr, 800},
      {R"({"minShrScreenRes":0})", &V::minShrScreenRes, 1080},
      {R"({"maxShrScreenRes":0})", &V::maxShrScreenRes, 480},
      {R"({"maxWidth":0})", &V::maxWidth, 1280},
      {R"({"maxHeight":0})", &V::maxHeight, 720},
      {R"({"minBitrate":100,"hevcCoef":0.5})", &V::hevcMinBitrate, 50},
      {R"({"maxBitrate":1000,"hevcCoef":-1})", &V::hevcMaxBitrate, 700},
      {R"({"startupBitrate":300,"hevcStartupBitrate":0})", &V::hevcStartupBitrate, 210},
      {R"({"qpMax":60,"qpMin":70})", &V::qpMax, 51},
      {R"({"qpMax":60,"qpMin":70})", &V::qpMin, 51},
      {R"({"qpMax":20,"qpMin":30})", &V::qpMax, 20},
      {R"({"qpMax":20,"qpMin":30})", &V::qpMin, 20},
      {R"({"qpMax":-3,"qpMin":-4})", &V::qpMin, 0},
      {R"({"opusComplex":-1})", &V::opusComplex, 10},
      {R"({"maxFT":100})", &V::maxFT, 100},
      {R"({"maxFT":40})", &V::maxFT, 60},
      {R"({"maxFT":90})", &V::maxFT, 60},
      {R"({"maxFT":140})", &V::maxFT, 60},
      {R"({})", &V::maxFT, 120},
      {R"({"recordPacket":1,"srtpMode":2})", &V::srtpMode, 0},
      {R"({"recordPacket":0,"srtpMode":2})", &V::srtpMode, 2},
      {R"({"autoHangupTime":0})", &V::autoHangupTime, 30},
      {R"({"autoHangupTime":-4})", &V::autoHangupTime, 30},
      {R"({"badConnectionTime":0})", &V::badConnectionTime, 5},
      {R"({"vidUpThreshold":-1})", &V::vidUpThreshold, 150},
      {R"({"vidUpThreshold":0})", &V::vidUpThreshold, 0},
      {R"({"vieMaxDecodeTimeMs":0})", &V::vieMaxDecodeTimeMs, 40},
      {R"({"vieMaxEncodeTimeMs":0})", &V::vieMaxEncodeTimeMs, 20},
      {R"({"vieMaxSlowDurMs":0})", &V::vieMaxSlowDurMs, 3000},
      {R"({"svcDecMod":-2})", &V::svcDecMod, 1},
      {R"({"svcDecMod":0})", &V::svcDecMod, 0},
      {R"({"vieHevcDecoder":4})", &V::vieHevcDecoder, 3},
      {R"({"vieHevcDecoder":-1})", &V::vieHevcDecoder, 3},
      {R"({"h264Decoder":3})", &V::h264Decoder, 0},
      {R"({"vieHevcEncEnable":1})", &V::vieHevcEncEnable, 2},
      {R"({"audioHDBw":-1})", &V::audioHDBw, 0},
      {R"({"audioHDTime":-1})", &V::audioHDTime, 0},
      {R"({"changeSSRC":-5})", &V::changeSSRC, 0},
      {R"({"profileH264":6})", &V::profileH264, -1},
      {R"({"profileH264":-2})", &V::profileH264, -1},
      {R"({"levelH264":10})", &V::levelH264, -1},
      {R"({"levelH264":9})", &V::levelH264, 9},
      {R"({"audioSampleRate":"44100"})", &V::audioSampleRate, 16000},
      {R"({"audioSampleRate":48000.0})", &V::audioSampleRate, 48000},
      {R"({"audioSampleRate":4294967296})", &V::audioSampleRate, 16000},
  };
  // The audioSampleRate rows settle what counts as an integer: 48000.0 does, as it has no
  // fraction, while quoted digits do not. 4294967296 is 2 to the power 32 and does not fit a
  // 32-bit int, so the default 16000 stays; cutting it to its low 32 bits would have given 0. In
  // the expression the dot binds tighter than the .* operator, so c.member is fetched first and
  // then applied to the parsed config.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.json).*c.member, c.expected) << c.json;

  // gccMode 0 overrides its dependent switches: gccAudio and gccEarlyCall end up false although
  // the text asks for true. gccSuspendVideoLowBitrate needs both a nonzero gccMode and gccAudio,
  // so gccMode 1 with gccAudio false turns it off, while gccMode 2 alone leaves its default of
  // true.
  struct BoolCase {
    const char* json;
    bool V::*member;
    bool expected;
  } bools[] = {
      {R"({"gccMode":0,"gccAudio":true})", &V::gccAudio, false},
      {R"({"gccMode":0,"gccAudio":true})", &V::gccSuspendVideoLowBitrate, false},
      {R"({"gccMode":0,"gccEarlyCall":true})", &V::gccEarlyCall, false},
      {R"({"gccMode":1,"gccAudio":false})", &V::gccSuspendVideoLowBitrate, false},
      {R"({"gccMode":2})", &V::gccSuspendVideoLowBitrate, true},
      {R"({"videoFec":true})", &V::videoFec, false},
  };
  for (const auto& c : bools) EXPECT_EQ(parsed(c.json).*c.member, c.expected) << c.json;

  // Out-of-range floats are treated in two ways: hevcCoef 0 goes back to the default 0.7, while
  // the others move to the nearest bound, as gccAudioPaddingRatio does from 3 to 1 and from -0.5
  // to 0. The vidBweLimitRate row shows that a JSON integer is accepted for a float key.
  struct FloatCase {
    const char* json;
    float V::*member;
    float expected;
  } floats[] = {
      {R"({"hevcCoef":0})", &V::hevcCoef, 0.7f},
      {R"({"gccVideoBaw":0.5})", &V::gccVideoBaw, 1.0f},
      {R"({"gccAudioPaddingRatio":-0.5})", &V::gccAudioPaddingRatio, 0.0f},
      {R"({"gccAudioPaddingRatio":3})", &V::gccAudioPaddingRatio, 1.0f},
      {R"({"vidBweLimitRate":2})", &V::vidBweLimitRate, 2.0f},
  };
  for (const auto& c : floats) EXPECT_FLOAT_EQ(parsed(c.json).*c.member, c.expected) << c.json;

  // Only 1 and 2 select a G.711 codec; 3 behaves like an absent key and leaves opus.
  struct CodecCase {
    const char* json;
    const char* codec;
  } codecs[] = {{R"({"g711":1})", "pcmu"}, {R"({"g711":2})", "pcma"}, {R"({"g711":3})", "opus"}, {R"({})", "opus"}};
  for (const auto& c : codecs) EXPECT_EQ(parsed(c.json).codec, c.codec) << c.json;
}

TEST(RoraConfigTest, RuleMessages) {
  LogCapture log;
  // The parsed config is dropped because only the messages matter here. One text sets off several
  // rules at once, so none of them may silence another.
  parsed(R"({"agc1Enabled":false,"agc2FixedDigitalGaindB":12,"recordPacket":2,"testIPv6Caller":true,)"
         R"("testRoamingIPv6":false,"autoHangupTime":0})");
  EXPECT_TRUE(log.has("agc1Enabled: 0"));
  EXPECT_TRUE(log.has("agc2FixedDigitalGaindB: 12"));
  // This key is absent from the text. Its value is logged only when it was given, unlike
  // agc1Enabled above, whose false is logged as 0.
  EXPECT_FALSE(log.any("agc2Enabled: "));
  // recordPacket is 2 here and 1 in the clamp rows, so any nonzero value may be used to trigger
  // the rule; srtpMode need not be present for the message to appear.
  EXPECT_TRUE(log.has("disable srtp when in record packet mode !"));
  EXPECT_TRUE(log.has("testIPv6Caller: true; <-- only use this flag for testing purpose"));
  // A testing flag is announced when it is true. Here it is given as false, so no such line may
  // appear.
  EXPECT_FALSE(log.any("testRoamingIPv6: true"));
  EXPECT_TRUE(log.has("Invalid autoHangupTime"));
}

TEST(RoraConfigTest, HevcBitrateProductsOutsideTheIntRangeAreClamped) {
  constexpr int kMax = std::numeric_limits<int>::max();
  // 11111110 is exact in float, but the product 333333300 is not: floats of that size are 32
  // apart, so it becomes 333333312. Writing the decimal product here would make the comparison
  // fail.
  const int kMinProduct = static_cast<int>(30.0f * 11111110.0f);  // float arithmetic, as the reader's
  struct Case {
    // With the coefficient 11111110, the minimum 30 still fits an int, while 800 and 200 give
    // about 8.9 and 2.2 thousand million, above the limit of 2147483647. Converting a float that
    // is out of range to int is undefined in C++, so the clamp has to come before the conversion.
    const char* json;
    int hevcMin;
    // The limit is tested on both sides: 2 x 1500000000 is too large and gives kMax, while 2 x
    // 1000000000 = 2000000000 still fits and is kept with no complaint.
    int hevcMax;
    int hevcStartup;
    // Messages show the coefficient with six significant digits, so 11111110 appears as
    // 1.11111e+07. The list need not be complete: the row with 1e39 clamps all three products but
    // names only the complaint for the minimum.
    std::vector<const char*> complaints;
  } cases[] = {
      {R"({"hevcCoef":11111110})", kMinProduct, kMax, kMax,
       {"Invalid hevcMaxBitrate: 800 x hevcCoef 1.11111e+07 out of range, 2147483647 used",
        "Invalid hevcStartupBitrate: 200 x hevcCoef 1.11111e+07 out of range, 2147483647 used"}},
      {R"({"hevcCoef":2,"maxBitrate":1500000000})", 60, kMax, 400,
       {"Invalid hevcMaxBitrate: 1500000000 x hevcCoef 2 out of range, 2147483647 used"}},
      // Beyond the float range: the largest float.
      {R"({"hevcCoef":1e39})", kMax, kMax, kMax,
       {"Invalid hevcMinBitrate: 30 x hevcCoef 3.40282e+38 out of range, 2147483647 used"}},
      {R"({"hevcCoef":2,"maxBitrate":1000000000})", 60, 2000000000, 400, {}},
      // A taken H.265 value replaces the clamped product.
      {R"({"hevcCoef":11111110,"hevcMaxBitrate":900})", kMinProduct, 900, kMax,
       {"Invalid hevcStartupBitrate: 200 x hevcCoef 1.11111e+07 out of range, 2147483647 used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    LogCapture log;
    // In the last row hevcMaxBitrate 900 replaces the product that would have been clamped, so a
    // complaint is expected for the startup rate alone.
    RoraConfig config = parsed(c.json);
    EXPECT_EQ(config.hevcMinBitrate, c.hevcMin);
    EXPECT_EQ(config.hevcMaxBitrate, c.hevcMax);
    EXPECT_EQ(config.hevcStartupBitrate, c.hevcStartup);
    for (const char* complaint : c.complaints) EXPECT_TRUE(log.has(complaint)) << complaint;
    // An empty list is a claim of its own: no product complaint may appear at all. Without this
    // branch such a row would check only the numbers.
    if (c.complaints.empty()) {
      EXPECT_FALSE(log.any("x hevcCoef"));
    }
  }
}

TEST(RoraConfigTest, RefusedThresholdsComplainAlike) {
  // The first text has integers below the accepted range, the second has text in place of
  // integers. Both must end in the same defaults and the same messages, so a caller cannot tell
  // the two causes apart from the log.
  for (const char* json : {R"({"vidUpThreshold":-1,"autoHangupTime":-1})", R"({"vidUpThreshold":"x","autoHangupTime":"x"})"}) {
    SCOPED_TRACE(json);
    LogCapture log;
    RoraConfig config = parsed(json);
    EXPECT_EQ(config.vidUpThreshold, 150);
    EXPECT_EQ(config.autoHangupTime, 30);
    // A count of one guards against a range check that complains again after the type check
    // already has.
    EXPECT_EQ(log.count("Invalid vidUpThreshold"), 1);
    EXPECT_EQ(log.count("Invalid autoHangupTime"), 1);
  }
}

TEST(RoraConfigTest, YsmcKeepsTheSubValueAsStyledText) {
  // The value is an object with the section layout that the stats monitor tests pass to
  // loadConfig. It is stored as text, not as members.
  RoraConfig c = parsed(R"({"ysmc":{"Encoder":{"Enable":false}}})");
  Json::Value back;
  // The text is parsed back and compared by content, which leaves the writer free to choose its
  // indentation. ASSERT stops here if it is not valid JSON, since the lookups below would then
  // mean nothing.
  ASSERT_TRUE(Json::Reader().parse(c.ysmc, back));
  EXPECT_FALSE(back["Encoder"]["Enable"].asBool());
  // A line break sets the styled, multi-line form apart from the compact one.
  EXPECT_NE(c.ysmc.find('\n'), std::string::npos);
  EXPECT_EQ(parsed(R"({"ysmc":null})").ysmc, "");
  // A bare number is kept as well, so the value need not be an object. The styled writer ends its
  // text with a newline, which is part of what is stored.
  EXPECT_EQ(parsed(R"({"ysmc":7})").ysmc, "7\n");
}

TEST(RoraConfigTest, TextThatIsNotAnObjectGivesDefaultsWithoutLoggingTheKey) {
  // The refused texts are no text at all, plain words, an array, which is valid JSON but not an
  // object, and an object that lacks its closing brace. The last one has readable keys before the
  // error, and none of them may be taken.
  const char* texts[] = {"", "not json", "[1,2]", R"({"srtpKey":"c2VjcmV0LWtleQ==","minBitrate":5)"};
  for (const char* text : texts) {
    LogCapture log;
    RoraConfig c;
    // Puts a value in place that is not the default, so the check below shows that a refused text
    // resets the config and does not just leave it alone.
    c.minBitrate = 99;
    EXPECT_FALSE(c.parse(text)) << text;
    // Passing false expects hevcMinBitrate at 120: a refused text stops before the products are
    // computed, so 21 would mean that parsing went on.
    expectDefaults(c, false);
    EXPECT_TRUE(log.any("Config is not json:")) << text;
    // The failure message must not repeat the input, as the text may hold srtpKey. On a mismatch
    // the whole captured log is printed.
    EXPECT_FALSE(log.any("c2VjcmV0LWtleQ")) << log.all();
  }
  RoraConfig c;
  // parseJson takes a value that is already parsed and applies the same rule: an array or a string
  // at the top is refused.
  EXPECT_FALSE(c.parseJson(Json::Value(Json::arrayValue)));
  EXPECT_FALSE(c.parseJson(Json::Value("text")));
}

TEST(RoraConfigTest, ParsingAgainStartsFromTheDefaults) {
  RoraConfig c;
  // Sets an integer, a string and a codec that is derived from another key, so the second parse
  // has one of each kind to reset.
  ASSERT_TRUE(c.parse(R"({"encodeThread":6,"srtpKey":"abc","g711":1})"));
  EXPECT_EQ(c.encodeThread, 6);
  // The copy is made before the second parse and must keep the first values, which shows that a
  // config shares no state with its copies.
  RoraConfig copy = c;
  ASSERT_TRUE(c.parse(R"({"maxWidth":640})"));
  // The second text does not mention encodeThread, so it returns to 2 and does not keep 6. Texts
  // are therefore not merged: a caller that wants to change one key has to pass the others again.
  EXPECT_EQ(c.encodeThread, 2);
  EXPECT_EQ(c.srtpKey, "");
  // The derived codec is reset too; were it left over, pcmu would remain although g711 is back at
  // 0.
  EXPECT_EQ(c.codec, "opus");
  EXPECT_EQ(copy.encodeThread, 6);
  EXPECT_EQ(copy.srtpKey, "abc");
  EXPECT_EQ(copy.codec, "pcmu");
}

TEST(RoraConfigTest, SetDefaultsKeepsTheCopiedList) {
  RoraConfig c;
  // The list has no row in the key tables, and setDefaults() leaves it alone while it resets
  // srtpKey. Code that reuses a config and wants the list empty has to clear it itself.
  c.sazImagePaths = {"a.jpg", "b.jpg"};
  c.srtpKey = "k";
  c.setDefaults();
  EXPECT_EQ(c.srtpKey, "");
  EXPECT_EQ(c.sazImagePaths.size(), 2u);
}

}  // namespace
