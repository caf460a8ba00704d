/*
 * Tables of JSON keys and hand-written texts go through GroupRoraConfig's parser, and the members
 * that come out are compared with what each text should give. The four key tables drive the plain
 * checks: defaults left alone, a good value taken, a wrong type ignored. Range limits, keys that
 * influence one another, and the camera and screen profiles with their layer lists have their own
 * cases. Most cases parse into a new config, because a second parse on the same object leaves some
 * members as they were; the tests that reuse an object do so to show what is reset. A log capture
 * stands beside the parse where the complaints matter.
 */
#include "rora/conference/groupcall/group_rora_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/rora/config/config_key_tables.h"
#include "tests/support/log_capture.h"

namespace {

using rora::GroupRoraConfig;
using rora::GroupVideoProfile;
using rora::SpatialLayer;
using G = rora::GroupRoraConfigValues;
using testing_support::LogCapture;

using IntKey = config_test::IntKey<G>;
using BoolKey = config_test::BoolKey<G>;
using FloatKey = config_test::FloatKey<G>;
using StringKey = config_test::StringKey<G>;
using config_test::oneKeyJson;

// A row reads: JSON key, member, default, value to give, value expected back, and the complaint
// logged when the key is absent (nullptr for none). The given value must differ from the default,
// or taking it could not be told from ignoring it. It is mostly the default plus 7; where that
// would fall outside what the parser accepts, a valid value stands instead. For example
// audioChannel gives 2 and not 8, since 3 already falls back to 1, and audioFrameTime gives 60,
// since 30 falls back to 20.
const IntKey kIntKeys[] = {
    {"minBitrate", &G::minBitrate, 0, 7, 7, nullptr},
    {"maxBitrate", &G::maxBitrate, 0, 7, 7, nullptr},
    {"minShrScreenBr", &G::minShrScreenBr, 900, 907, 907, nullptr},
    {"maxShrScreenBr", &G::maxShrScreenBr, 1500, 1507, 1507, nullptr},
    {"minMbShrScreenBr", &G::minMbShrScreenBr, 200, 207, 207, nullptr},
    {"maxMbShrScreenBr", &G::maxMbShrScreenBr, 800, 807, 807, nullptr},
    {"minShrScreenRes", &G::minShrScreenRes, 1080, 1087, 1087, nullptr},
    {"maxShrScreenRes", &G::maxShrScreenRes, 480, 487, 487, nullptr},
    {"shrScreenFps", &G::shrScreenFps, 15, 22, 22, nullptr},
    {"startupBitrate", &G::startupBitrate, 200, 207, 207, nullptr},
    {"maxWidth", &G::maxWidth, 640, 647, 647, nullptr},
    {"maxHeight", &G::maxHeight, 480, 487, 487, nullptr},
    {"qpMax", &G::qpMax, 40, 45, 45, nullptr},
    {"qpMin", &G::qpMin, 2, 9, 9, nullptr},
    {"codecMaxFps", &G::codecMaxFps, 24, 31, 31, nullptr},
    {"encodeThread", &G::encodeThread, 2, 9, 9, nullptr},
    {"opusComplex", &G::opusComplex, 5, 12, 12, nullptr},
    {"agcMode", &G::agcMode, 3, 10, 10, nullptr},
    {"agcMaxLevel", &G::agcMaxLevel, 200, 207, 207, nullptr},
    {"agcGain", &G::agcGain, 9, 16, 16, nullptr},
    {"agcTargetLevel", &G::agcTargetLevel, 3, 10, 10, nullptr},
    {"agcTargetLevelInternal", &G::agcTargetLevelInternal, 3, 10, 10, nullptr},
    {"audioNSLevel", &G::audioNSLevel, 2, 9, 9, nullptr},
    {"audioVDLevel", &G::audioVDLevel, 1, 8, 8, nullptr},
    {"audioChannel", &G::audioChannel, 1, 2, 2, nullptr},
    {"audioSampleRate", &G::audioSampleRate, 16000, 48000, 48000, nullptr},
    {"audioBitrate", &G::audioBitrate, 20, 64, 64, nullptr},
    {"audioFrameTime", &G::audioFrameTime, 20, 60, 60, nullptr},
    {"maxFT", &G::maxFT, 120, 40, 40, nullptr},
    {"keyFrameIntervalMs", &G::keyFrameIntervalMs, 1000, 1007, 1007, nullptr},
    {"minVideoDelayMs", &G::minVideoDelayMs, 150, 157, 157, nullptr},
    {"maxVideoDelayMs", &G::maxVideoDelayMs, 1000, 1007, 1007, nullptr},
    {"minAudioDelayMs", &G::minAudioDelayMs, 80, 87, 87, nullptr},
    {"maxAudioDelayMs", &G::maxAudioDelayMs, 2000, 2007, 2007, nullptr},
    {"mobileNwMaxBitrate", &G::mobileNwMaxBitrate, 500, 507, 507, nullptr},
    {"rateControl", &G::rateControl, 2, 9, 9, nullptr},
    {"increaseBwIntervalMs", &G::increaseBwIntervalMs, 1000, 1007, 1007, nullptr},
    {"decreaseBwIntervalMs", &G::decreaseBwIntervalMs, 500, 507, 507, nullptr},
    {"audioEchoRouting", &G::audioEchoRouting, 4, 11, 11, nullptr},
    {"aecmInternalRouting", &G::aecmInternalRouting, 1, 8, 8, nullptr},
    {"audioEchoLevel", &G::audioEchoLevel, 1, 8, 8, nullptr},
    {"audioEchoLevelInternal", &G::audioEchoLevelInternal, 1, 8, 8, nullptr},
    {"bweSendSideLowLoss", &G::bweSendSideLowLoss, 2, 9, 9, nullptr},
    {"bweSendSideHighLoss", &G::bweSendSideHighLoss, 10, 17, 17, nullptr},
    {"bweSendSideLowRttMs", &G::bweSendSideLowRttMs, 1000, 1007, 1007, nullptr},
    {"bweSendSideHighRttMs", &G::bweSendSideHighRttMs, 2000, 2007, 2007, nullptr},
    {"micSource", &G::micSource, 7, 14, 14, nullptr},
    {"maxPacketSize", &G::maxPacketSize, 1400, 1407, 1407, nullptr},
    {"audioNoVoiceFrameSize", &G::audioNoVoiceFrameSize, 120, 127, 127, nullptr},
    {"audioNoVoiceBitrate", &G::audioNoVoiceBitrate, 14, 21, 21, nullptr},
    {"muteLimitVQ", &G::muteLimitVQ, -1, 2, 2, nullptr},
    {"retryNwEnable", &G::retryNwEnable, 0, 7, 7, nullptr},
    {"retryNwQueue", &G::retryNwQueue, 100, 107, 107, nullptr},
    {"retryNwTimeMs", &G::retryNwTimeMs, 1000, 1007, 1007, nullptr},
    {"audioJitterMax", &G::audioJitterMax, 0, 7, 7, nullptr},
    {"jbMs", &G::jbMs, -1, 60, 60, nullptr},
    {"jitterPostponeDecode", &G::jitterPostponeDecode, 50, 57, 57, nullptr},
    {"jitterOptimize", &G::jitterOptimize, 0, 7, 7, nullptr},
    {"audioDeviceLayer", &G::audioDeviceLayer, 0, 7, 7, nullptr},
    {"incResTime", &G::incResTime, 2000, 2007, 2007, nullptr},
    {"noRtcpDecBwTime", &G::noRtcpDecBwTime, 3000, 3007, 3007, nullptr},
    {"autoHangupTime", &G::autoHangupTime, 30, 37, 37, "Invalid autoHangupTime"},
    {"timeCheckRecord", &G::timeCheckRecord, 3000, 3007, 3007, nullptr},
    {"maxDurAudioDeviceReset", &G::maxDurAudioDeviceReset, 10, 17, 17, nullptr},
    {"checkLevelAudioDeviceReset", &G::checkLevelAudioDeviceReset, 0, 7, 7, nullptr},
    {"timeCheckNoRecord", &G::timeCheckNoRecord, 7000, 7007, 7007, nullptr},
    {"maxDurCheckNoRecord", &G::maxDurCheckNoRecord, 0, 7, 7, nullptr},
    {"checkLevelNoRecord", &G::checkLevelNoRecord, 0, 7, 7, nullptr},
    {"checkFpsToRestartAudio", &G::checkFpsToRestartAudio, 1, 8, 8, nullptr},
    {"checkFpsToRestartVideo", &G::checkFpsToRestartVideo, 1, 8, 8, nullptr},
    {"minDurCheckSlow", &G::minDurCheckSlow, 5, 12, 12, nullptr},
    {"slowFpsThreshold", &G::slowFpsThreshold, 60, 67, 67, nullptr},
    {"maxResetDeviceBySlow", &G::maxResetDeviceBySlow, 0, 7, 7, nullptr},
    {"numSlowTimes", &G::numSlowTimes, 0, 7, 7, nullptr},
    {"vidThresholdBitrate", &G::vidThresholdBitrate, 150, 157, 157, nullptr},
    {"vidStableTimeMs", &G::vidStableTimeMs, 10000, 10007, 10007, nullptr},
    {"vidThresholdTimeMs", &G::vidThresholdTimeMs, 3000, 3007, 3007, nullptr},
    {"vidBwHoldToInc", &G::vidBwHoldToInc, 2, 9, 9, nullptr},
    {"vidBwHldToIncThreshold", &G::vidBwHldToIncThreshold, 200, 207, 207, nullptr},
    {"vidBweLimitThreshold", &G::vidBweLimitThreshold, 200, 207, 207, nullptr},
    {"vidBweMinResetMs", &G::vidBweMinResetMs, 3000, 3007, 3007, nullptr},
    {"lossPkgRatePoor", &G::lossPkgRatePoor, 90, 97, 97, nullptr},
    {"lossPkgRateNormal", &G::lossPkgRateNormal, 50, 57, 57, nullptr},
    {"poorSignalTime", &G::poorSignalTime, 5, 12, 12, nullptr},
    {"normalSignalTime", &G::normalSignalTime, 2, 9, 9, nullptr},
    {"poorSignalPeriod", &G::poorSignalPeriod, 5, 12, 12, nullptr},
    {"vieEmptyOffNackTimeMs", &G::vieEmptyOffNackTimeMs, 200, 207, 207, nullptr},
    {"h264Decoder", &G::h264Decoder, 0, 7, 7, nullptr},
    {"selectTimeoutMs", &G::selectTimeoutMs, 50, 57, 57, nullptr},
    {"voiceProbability", &G::voiceProbability, 5, 12, 12, nullptr},
    {"durationCheckNoReportSec", &G::durationCheckNoReportSec, 4, 11, 11, nullptr},
    {"renderFpsLow", &G::renderFpsLow, 1, 8, 8, nullptr},
    {"setSocketDF", &G::setSocketDF, 1, 8, 8, nullptr},
    {"maxRetryInitYRTP", &G::maxRetryInitYRTP, 5, 12, 12, nullptr},
    {"encodeFpsLow", &G::encodeFpsLow, 2, 9, 9, nullptr},
    {"encodeFpsLowThreshold", &G::encodeFpsLowThreshold, 8, 15, 15, nullptr},
    {"encodeFpsNormal", &G::encodeFpsNormal, 5, 12, 12, nullptr},
    {"encodeFpsNormalThreshold", &G::encodeFpsNormalThreshold, 10000, 10007, 10007, nullptr},
    {"captureFpsNormal", &G::captureFpsNormal, 8, 15, 15, nullptr},
    {"encodeMaxReset", &G::encodeMaxReset, 2, 9, 9, nullptr},
    {"minMbBr", &G::minMbBr, 200, 207, 207, nullptr},
    {"maxMbBr", &G::maxMbBr, 800, 807, 807, nullptr},
    {"hwBitrateMode", &G::hwBitrateMode, 0, 7, 7, nullptr},
    {"resetDecoderOnError", &G::resetDecoderOnError, 5, 12, 12, nullptr},
    {"vieMaxDecodeTimeMs", &G::vieMaxDecodeTimeMs, 40, 47, 47, "Invalid vieMaxDecodeTimeMs"},
    {"vieMaxEncodeTimeMs", &G::vieMaxEncodeTimeMs, 20, 27, 27, "Invalid vieMaxEncodeTimeMs"},
    {"vieMaxSlowDurMs", &G::vieMaxSlowDurMs, 3000, 3007, 3007, "Invalid vieMaxSlowDurMs"},
    {"svcDecMod", &G::svcDecMod, 1, 8, 8, nullptr},
    {"gccMode", &G::gccMode, 1, 8, 8, nullptr},
    {"gccCwndMs", &G::gccCwndMs, 500, 507, 507, nullptr},
    {"qualityStorage", &G::qualityStorage, 10, 17, 17, nullptr},
    {"maxLogDuration", &G::maxLogDuration, 0, 7, 7, nullptr},
    {"timeInitStat", &G::timeInitStat, 3, 10, 10, nullptr},
    {"pingAlivePeriod", &G::pingAlivePeriod, 5000, 5007, 5007, nullptr},
    {"echoCallPeriod", &G::echoCallPeriod, 2000, 2007, 2007, nullptr},
    {"resSlowEncode", &G::resSlowEncode, 144, 151, 151, nullptr},
    {"supportTCP", &G::supportTCP, 0, 7, 7, nullptr},
    {"timeTryTCP", &G::timeTryTCP, 1, 8, 8, nullptr},
    {"maxRecvAudio", &G::maxRecvAudio, 16, 23, 23, nullptr},
    {"timeCheckAutoMute", &G::timeCheckAutoMute, 4000, 4007, 4007, nullptr},
    {"vieEncBrNotWorkDur", &G::vieEncBrNotWorkDur, 6, 13, 13, nullptr},
    {"srtpNoSeq", &G::srtpNoSeq, 1, 8, 8, nullptr},
    {"audSrtpNoSeq", &G::audSrtpNoSeq, 1, 8, 8, nullptr},
    {"nalHeaderSize", &G::nalHeaderSize, 0, 7, 7, nullptr},
    {"pauseRemoteRender", &G::pauseRemoteRender, 1, 8, 8, nullptr},
    {"thresholdSpeechMs", &G::thresholdSpeechMs, 90, 97, 97, nullptr},
    {"profileH264", &G::profileH264, -1, 3, 3, nullptr},
    {"levelH264", &G::levelH264, -1, 6, 6, nullptr},
    {"minVolumeLvlThreshold", &G::minVolumeLvlThreshold, 10, 17, 17, nullptr},
    {"minVolumeLvlExpect", &G::minVolumeLvlExpect, 30, 37, 37, nullptr},
    {"agc2FixedDigitalGaindB", &G::agc2FixedDigitalGaindB, 9, 16, 16, "Invalid agc2FixedDigitalGaindB"},
    {"startMicLevel", &G::startMicLevel, 100, 107, 107, nullptr},
};

// Same columns as the integer rows, with the given value being the opposite of the default. The
// key text and the member name are not the same in every row: h264ToolboxTsFix fills
// h264HwTimestampFix and mtkHwSupport fills socHwSupport. Renaming a member is therefore harmless
// to existing JSON, while changing the text in the first column is not.
const BoolKey kBoolKeys[] = {
    {"useYlsBwProfile", &G::useYlsBwProfile, false, true, true, nullptr},
    {"audioEngine", &G::audioEngine, true, false, false, nullptr},
    {"audioEchoCancellation", &G::audioEchoCancellation, true, false, false, nullptr},
    {"aecForMobile", &G::aecForMobile, false, true, true, nullptr},
    {"aecOptimize", &G::aecOptimize, true, false, false, nullptr},
    {"audioNoiseSuppression", &G::audioNoiseSuppression, true, false, false, nullptr},
    {"audioHighPassFilter", &G::audioHighPassFilter, false, true, true, nullptr},
    {"audioGainControl", &G::audioGainControl, true, false, false, nullptr},
    {"audioVoiceDetection", &G::audioVoiceDetection, false, true, true, nullptr},
    {"videoNack", &G::videoNack, true, false, false, nullptr},
    {"audioNack", &G::audioNack, true, false, false, nullptr},
    {"audioFecInband", &G::audioFecInband, false, true, true, nullptr},
    {"rembPacket", &G::rembPacket, true, false, false, nullptr},
    {"timebaseEncoding", &G::timebaseEncoding, true, false, false, nullptr},
    {"frameDropper", &G::frameDropper, false, true, true, nullptr},
    {"audioHwEngine", &G::audioHwEngine, false, true, true, nullptr},
    {"hwVideoEncoder", &G::hwVideoEncoder, true, false, false, nullptr},
    {"increaseBwStepByStep", &G::increaseBwStepByStep, false, true, true, nullptr},
    {"audioEchoComfortNoise", &G::audioEchoComfortNoise, false, true, true, nullptr},
    {"partnerLimitVQ", &G::partnerLimitVQ, false, true, true, nullptr},
    {"audioLevelHeader", &G::audioLevelHeader, true, false, false, nullptr},
    {"audioEncodeWorker", &G::audioEncodeWorker, true, false, false, nullptr},
    {"videoBwRttLimit", &G::videoBwRttLimit, true, false, false, nullptr},
    {"audioFastAccelarate", &G::audioFastAccelarate, true, false, false, nullptr},
    {"videoEncoderFb", &G::videoEncoderFb, true, false, false, nullptr},
    {"noRtcpDecByStep", &G::noRtcpDecByStep, false, true, true, nullptr},
    {"removeUnusedReceiver", &G::removeUnusedReceiver, false, true, true, nullptr},
    {"optimizeIVS", &G::optimizeIVS, true, false, false, nullptr},
    {"optimizeRender", &G::optimizeRender, true, false, false, nullptr},
    {"h264ToolboxTsFix", &G::h264HwTimestampFix, true, false, false, nullptr},
    {"mtkHwSupport", &G::socHwSupport, false, true, true, nullptr},
    {"mtkHwVideoDecoder", &G::socHwVideoDecoder, false, true, true, nullptr},
    {"nwPipe", &G::nwPipe, true, false, false, nullptr},
    {"voiceDetect", &G::voiceDetect, false, true, true, nullptr},
    {"voiceMicMuteDetect", &G::voiceMicMuteDetect, false, true, true, nullptr},
    {"vidInitFormatInStart", &G::vidInitFormatInStart, true, false, false, nullptr},
    {"autoCheckRoaming", &G::autoCheckRoaming, true, false, false, nullptr},
    {"gccPlt", &G::gccPlt, true, false, false, nullptr},
    {"gccNewLossControll", &G::gccNewLossControll, true, false, false, nullptr},
    {"gccOverheadNack", &G::gccOverheadNack, true, false, false, nullptr},
    {"fastVQR", &G::fastVQR, true, false, false, nullptr},
    {"noRecvPartnerMute", &G::noRecvPartnerMute, true, false, false, nullptr},
    {"vieEncBrNotWorkFx", &G::vieEncBrNotWorkFx, true, false, false, nullptr},
    {"autoModifySpeakerVolume", &G::autoModifySpeakerVolume, false, true, true, nullptr},
    {"agc1Enabled", &G::agc1Enabled, true, false, false, "Invalid agc1Enabled"},
    {"agc1AdaptiveDigitalEnabled", &G::agc1AdaptiveDigitalEnabled, true, false, false, "Invalid agc1AdaptiveDigitalEnabled"},
    {"agc2Enabled", &G::agc2Enabled, false, true, true, "Invalid agc2Enabled"},
    {"agc2AdaptiveDigitalEnabled", &G::agc2AdaptiveDigitalEnabled, true, false, false, "Invalid agc2AdaptiveDigitalEnabled"},
};

// Each given value is the default plus 1.25. A figure such as 1.55 has no exact float form and
// also passes through decimal text, so these members are compared with EXPECT_FLOAT_EQ and not
// with plain equality.
const FloatKey kFloatKeys[] = {
    {"vidBweLimitRate", &G::vidBweLimitRate, 1.5f, 2.75f, 2.75f, nullptr},
    {"gccPacingFactor", &G::gccPacingFactor, 2.5f, 3.75f, 3.75f, nullptr},
    {"vieEncBrNotWorkThresh", &G::vieEncBrNotWorkThresh, 0.3f, 1.55f, 1.55f, nullptr},
};

// String rows have no separate expected value: what is given must come back unchanged. The test
// puts the given text between quotes without escaping it, so a new row must not contain a quote or
// a backslash.
const StringKey kStringKeys[] = {
    {"x264Tune", &G::x264Tune, "film,zerolatency", "v-x264Tune", nullptr},
    {"x264Preset", &G::x264Preset, "veryfast", "v-x264Preset", nullptr},
    {"resolverAddress", &G::resolverAddress, "8.8.8.8", "v-resolverAddress", nullptr},
    {"srtpKey", &G::srtpKey, "", "v-srtpKey", nullptr},
};

// Returns the config by value, so one case's settings cannot leak into the next. Tests about
// parsing twice call parse() on an object of their own instead.
GroupRoraConfig parsed(const std::string& text) { return config_test::parsedConfig<GroupRoraConfig>(text); }

// Compares every field the layer initializers in these tests set. Bitrates are in bit/s here
// although the JSON gives kbit/s, and the sign of fps counts: a screen layer at -15 does not equal
// one at 15.
bool sameLayer(const SpatialLayer& a, const SpatialLayer& b) {
  return a.factorNum == b.factorNum && a.factorDen == b.factorDen && a.minBitrate == b.minBitrate &&
         a.bitrate == b.bitrate && a.fps == b.fps && a.presetIdx == b.presetIdx;
}

// Checks the list and the count stored beside it, since a parser change could update one and
// forget the other. Order matters, as layers are compared index by index.
void expectLayers(const GroupVideoProfile& p, std::vector<SpatialLayer> expected) {
  // This has to be an ASSERT ahead of the loop, because the loop indexes p.layers by the expected
  // size and would read past the end of a shorter list. It leaves only this helper; the calling
  // test goes on with its next check.
  ASSERT_EQ(p.layers.size(), expected.size());
  EXPECT_EQ(p.layerCount, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(sameLayer(p.layers[i], expected[i])) << "layer " << i;
}

// The camera layers a config holds when no usable spatialLayers list was given. Fields run
// factorNum, factorDen, minBitrate, bitrate, fps, presetIdx, so the first row is factor 1/2, 30 to
// 100 kbit/s, 16 fps, preset 1.
const std::vector<SpatialLayer> kCameraLayers = {
    {1, 2, 30000, 100000, 16, 1}, {3, 4, 100000, 300000, 20, 2}, {1, 1, 300000, 700000, 24, 2}};
// The default screen layers share one fps, which comes from shrScreenFps with its sign turned.
// Callers pass the negative figure themselves: -15 for the default of 15, -12 when the JSON sets
// 12.
std::vector<SpatialLayer> screenLayers(int fps) {
  return {{4, 5, 100000, 500000, fps, 0}, {1, 1, 500000, 1500000, fps, 0}};
}

// Holds for a newly constructed config, for one parsed from an empty object and for one whose
// groupcall has the wrong type. The two profiles share kind, codec and timeout but differ in their
// layers, in useBwProfile and in the encode and decode limits, so a parser that filled one from
// the other's defaults would fail here.
void expectDefaultProfiles(const GroupRoraConfig& c) {
  EXPECT_EQ(c.groupcall.kind, 2);
  EXPECT_EQ(c.groupcall.codec, 61);
  EXPECT_EQ(c.groupcall.temporalNum, 1);
  expectLayers(c.groupcall, kCameraLayers);
  EXPECT_FLOAT_EQ(c.groupcall.paddingRatio, 0.0f);
  EXPECT_EQ(c.groupcall.partnerTimeout, 25);
  EXPECT_FALSE(c.groupcall.useBwProfile);
  EXPECT_EQ(c.groupcall.maxEncodeAllowMs, 30);
  EXPECT_EQ(c.groupcall.maxDecodeAllowMs, 20);
  EXPECT_EQ(c.groupcall.reserved1, 1);
  EXPECT_EQ(c.groupcall.reserved2, 0);

  EXPECT_EQ(c.gcShrScreen.kind, 2);
  EXPECT_EQ(c.gcShrScreen.codec, 61);
  EXPECT_EQ(c.gcShrScreen.temporalNum, 1);
  expectLayers(c.gcShrScreen, screenLayers(-15));
  EXPECT_EQ(c.gcShrScreen.partnerTimeout, 25);
  EXPECT_TRUE(c.gcShrScreen.useBwProfile);
  EXPECT_EQ(c.gcShrScreen.maxEncodeAllowMs, 60);
  EXPECT_EQ(c.gcShrScreen.maxDecodeAllowMs, 60);
}

// minBitrate 0 becomes 30 whenever a value is parsed.
int parsedDefault(const IntKey& k) { return std::string(k.key) == "minBitrate" ? 30 : k.dflt; }

// afterParse selects between two sets of integer defaults that differ in one row: minBitrate is 0
// after construction and 30 after any parse. Pass true for every config that has been through the
// parser.
void expectDefaults(const GroupRoraConfig& c, bool afterParse) {
  // The callback supplies the expected integer per row, which keeps the parse-time exception for
  // minBitrate out of the table itself.
  config_test::expectTableDefaults(c, kIntKeys, kBoolKeys, kFloatKeys, kStringKeys,
                                   [&](const IntKey& k) { return afterParse ? parsedDefault(k) : k.dflt; });
  // pingJson and the two profiles are not rows of the key tables, so they need checks of their
  // own.
  EXPECT_TRUE(c.pingJson.isNull());
  expectDefaultProfiles(c);
}

// The other table tests loop over whatever rows exist, so a row lost by accident would go
// unnoticed without this figure. Adding or removing a key means changing the number as well. The
// nested objects groupcall and gcShrScreen and the pingJson array are not counted.
TEST(GroupRoraConfigTest, KeyCount) {
  EXPECT_EQ(std::size(kIntKeys) + std::size(kBoolKeys) + std::size(kFloatKeys) + std::size(kStringKeys), 187u);
}

// Defaults reach a config by two routes, the constructor and the parser's handling of absent keys,
// and both must agree apart from minBitrate. The same parse also settles which absent keys are
// reported in the log.
TEST(GroupRoraConfigTest, ConstructionAndEmptyObjectGiveEveryDefault) {
  GroupRoraConfig fresh;
  expectDefaults(fresh, false);
  // Opened just before the parse, so that the messages counted below belong to this one text.
  LogCapture log;
  GroupRoraConfig c = parsed("{}");
  expectDefaults(c, true);
  // Only these keys complain.
  std::set<std::string> expected;
  // The expected complaints are gathered from the tables, five from the integer rows and four from
  // the boolean ones, so a new complaint is added in its row and in the total below.
  for (const auto& k : kIntKeys)
    if (k.complaint) expected.insert(k.complaint);
  for (const auto& k : kBoolKeys)
    if (k.complaint) expected.insert(k.complaint);
  // A set merges equal texts, so 9 also proves that no two rows share a complaint.
  EXPECT_EQ(expected.size(), 9u);
  // The first loop proves that each expected complaint appears exactly once; the second goes the
  // other way and proves that no further one appears.
  for (const auto& m : expected) EXPECT_EQ(log.count(m), 1) << m;
  for (const auto& m : log.messages()) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. Log lines
    // of other kinds are let through.
    if (m.rfind("Invalid ", 0) == 0) {
      EXPECT_TRUE(expected.count(m)) << m;
    }
  }
}

// Each key is parsed alone in its own object, so a value can only have come from that key and no
// other key can hide a mistake.
TEST(GroupRoraConfigTest, EveryKeyOfTheRightTypeIsTaken) {
  for (const auto& k : kIntKeys) {
    // A new capture per key keeps earlier parses out of the check. The other complaining keys are
    // absent from this text and are still reported, which is why only the key's own complaint is
    // looked for.
    LogCapture log;
    GroupRoraConfig c = parsed(oneKeyJson(k.key, std::to_string(k.given)));
    EXPECT_EQ(c.*k.member, k.expected) << k.key;
    if (k.complaint) {
      EXPECT_FALSE(log.has(k.complaint)) << k.key;
    }
  }
  for (const auto& k : kBoolKeys) {
    GroupRoraConfig c = parsed(oneKeyJson(k.key, k.given ? "true" : "false"));
    EXPECT_EQ(c.*k.member, k.expected) << k.key;
  }
  for (const auto& k : kFloatKeys) {
    // std::to_string writes six decimals, so 1.55f travels as 1.550000, close enough for the float
    // comparison.
    GroupRoraConfig c = parsed(oneKeyJson(k.key, std::to_string(k.given)));
    EXPECT_FLOAT_EQ(c.*k.member, k.expected) << k.key;
  }
  for (const auto& k : kStringKeys) {
    GroupRoraConfig c = parsed(oneKeyJson(k.key, std::string("\"") + k.given + "\""));
    EXPECT_EQ(c.*k.member, k.given) << k.key;
  }
}

// Nothing is converted between JSON types: a member whose value has the wrong type ends up as if
// the key were absent. Rows of both default values matter for the booleans, since turning 1 into
// true would show only where the default is false.
TEST(GroupRoraConfigTest, WrongTypedKeyKeepsItsDefault) {
  // parsedDefault is needed even here: a minBitrate of true is ignored, yet the parse still lifts
  // the 0 to 30.
  for (const auto& k : kIntKeys)
    EXPECT_EQ(parsed(oneKeyJson(k.key, "true")).*k.member, parsedDefault(k)) << k.key;
  for (const auto& k : kBoolKeys) EXPECT_EQ(parsed(oneKeyJson(k.key, "1")).*k.member, k.dflt) << k.key;
  // The given text is a number in quotes, which must not be read as 2.
  for (const auto& k : kFloatKeys)
    EXPECT_FLOAT_EQ(parsed(oneKeyJson(k.key, "\"2\"")).*k.member, k.dflt) << k.key;
  for (const auto& k : kStringKeys) EXPECT_EQ(parsed(oneKeyJson(k.key, "5")).*k.member, k.dflt) << k.key;
}

// An out-of-range value does not always return to the default of an absent key: maxWidth is 640
// when absent but 1280 when given as 0, opusComplex 5 and 10, maxFT 120 and 60. Limits are tested
// from both sides where they are easy to shift by one: audioBitrate 128 stays and 129 becomes 20,
// audioSampleRate 95999 stays and 96000 becomes 16000, timeInitStat 0 stays and -1 becomes 3.
TEST(GroupRoraConfigTest, ClampsAndDerivedValues) {
  struct Case {
    const char* json;
    // Chosen apart from the JSON text, so a case can look at a member that another key influences.
    // With srtpNoSeq 0 alone, audSrtpNoSeq becomes 0 as well, but its own key wins when present
    // and leaves it at 3. In the same way qpMin is held to qpMax: 30 with a qpMax of 20 ends as
    // 20.
    int G::*member;
    int expected;
  } cases[] = {
      {R"({"minBitrate":0})", &G::minBitrate, 30},
      {R"({"maxBitrate":-1})", &G::maxBitrate, 0},
      {R"({"minShrScreenBr":0})", &G::minShrScreenBr, 100},
      {R"({"maxShrScreenBr":0})", &G::maxShrScreenBr, 1500},
      {R"({"minMbShrScreenBr":0})", &G::minMbShrScreenBr, 200},
      {R"({"maxMbShrScreenBr":0})", &G::maxMbShrScreenBr, 800},
      {R"({"minShrScreenRes":0})", &G::minShrScreenRes, 1080},
      {R"({"maxShrScreenRes":0})", &G::maxShrScreenRes, 480},
      {R"({"startupBitrate":0})", &G::startupBitrate, 200},
      {R"({"maxWidth":0})", &G::maxWidth, 1280},
      {R"({"maxHeight":0})", &G::maxHeight, 720},
      {R"({"qpMax":60,"qpMin":70})", &G::qpMin, 51},
      {R"({"qpMax":-1})", &G::qpMax, 0},
      {R"({"qpMax":20,"qpMin":30})", &G::qpMin, 20},
      {R"({"qpMin":-3})", &G::qpMin, 0},
      {R"({"opusComplex":-1})", &G::opusComplex, 10},
      {R"({"maxFT":40})", &G::maxFT, 40},
      {R"({"maxFT":20})", &G::maxFT, 20},
      {R"({"maxFT":50})", &G::maxFT, 60},
      {R"({"maxFT":140})", &G::maxFT, 60},
      {R"({"maxFT":0})", &G::maxFT, 60},
      {R"({"audioChannel":3})", &G::audioChannel, 1},
      {R"({"audioChannel":0})", &G::audioChannel, 1},
      {R"({"audioSampleRate":96000})", &G::audioSampleRate, 16000},
      {R"({"audioSampleRate":95999})", &G::audioSampleRate, 95999},
      {R"({"audioBitrate":0})", &G::audioBitrate, 20},
      {R"({"audioBitrate":129})", &G::audioBitrate, 20},
      {R"({"audioBitrate":128})", &G::audioBitrate, 128},
      {R"({"audioFrameTime":30})", &G::audioFrameTime, 20},
      {R"({"audioFrameTime":140})", &G::audioFrameTime, 20},
      {R"({"audioFrameTime":120})", &G::audioFrameTime, 120},
      {R"({"autoHangupTime":0})", &G::autoHangupTime, 30},
      {R"({"vieMaxDecodeTimeMs":0})", &G::vieMaxDecodeTimeMs, 40},
      {R"({"vieMaxEncodeTimeMs":0})", &G::vieMaxEncodeTimeMs, 20},
      {R"({"vieMaxSlowDurMs":-1})", &G::vieMaxSlowDurMs, 3000},
      {R"({"svcDecMod":-1})", &G::svcDecMod, 1},
      {R"({"timeInitStat":-1})", &G::timeInitStat, 3},
      {R"({"timeInitStat":0})", &G::timeInitStat, 0},
      {R"({"pingAlivePeriod":0})", &G::pingAlivePeriod, 5000},
      {R"({"echoCallPeriod":-1})", &G::echoCallPeriod, 2000},
      {R"({"echoCallPeriod":0})", &G::echoCallPeriod, 0},
      {R"({"resSlowEncode":0})", &G::resSlowEncode, 144},
      {R"({"srtpNoSeq":0})", &G::audSrtpNoSeq, 0},
      {R"({"srtpNoSeq":0,"audSrtpNoSeq":3})", &G::audSrtpNoSeq, 3},
      {R"({"profileH264":6})", &G::profileH264, -1},
      {R"({"levelH264":-2})", &G::levelH264, -1},
  };
  // Every row gets its own config, so the order of the cases has no influence. The JSON text in
  // the failure message identifies the row, since several share a member.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.json).*c.member, c.expected) << c.json;
}

// The parser checks only the outer type here and hands the array on as raw JSON.
TEST(GroupRoraConfigTest, PingJsonIsKeptOnlyAsAnArray) {
  GroupRoraConfig c = parsed(R"({"pingJson":[[1,1000,"10.0.0.1",5000,300,3]]})");
  // Stops the test before the indexing below, which needs an array.
  ASSERT_TRUE(c.pingJson.isArray());
  EXPECT_EQ(c.pingJson[0][2].asString(), "10.0.0.1");
  EXPECT_TRUE(parsed(R"({"pingJson":{"a":1}})").pingJson.isNull());
  // Parsing again on the same object clears the earlier array, so entries from an old text do not
  // outlive it.
  ASSERT_TRUE(c.parse("{}"));
  EXPECT_TRUE(c.pingJson.isNull());
}

// kind is not a JSON key but follows from codec: 4 gives 3, 5 gives 1, and 60 gives 2 like the
// default 61. A codec in quotes is not converted, so it yields the default's 2 and not the 3 of
// codec 4.
TEST(GroupRoraConfigTest, CameraProfile) {
  struct Case {
    const char* json;
    int kind;
  } kinds[] = {{R"({"groupcall":{"codec":4}})", 3},
               {R"({"groupcall":{"codec":5}})", 1},
               {R"({"groupcall":{"codec":60}})", 2},
               {R"({"groupcall":{"codec":"4"}})", 2},
               {R"({"groupcall":{}})", 2}};
  for (const auto& c : kinds) EXPECT_EQ(parsed(c.json).groupcall.kind, c.kind) << c.json;

  // Every camera member is given a value other than its default, so one that was not read would
  // show. Layer bitrates are multiplied by 1000 on the way in: 20 and 80 kbit/s in the first
  // element become 20000 and 80000 bit/s.
  GroupRoraConfig c = parsed(
      R"({"groupcall":{"codec":60,"temporalNum":2,"paddingRatio":0.25,"partnerTimeout":40,"useBwProfile":true,)"
      R"("maxEncodeAllowMs":45,"maxDecodeAllowMs":35,"spatialLayers":[)"
      R"({"factorNum":1,"factorDen":4,"minBitrateKbps":20,"bitrateKbps":80,"fps":10,"presetIdx":0},)"
      R"({"factorNum":1,"factorDen":2,"minBitrateKbps":80,"bitrateKbps":200,"presetIdx":1},)"
      R"({"factorNum":1,"factorDen":1,"minBitrateKbps":200,"bitrateKbps":900,"fps":25,"presetIdx":2}]}})");
  EXPECT_EQ(c.groupcall.codec, 60);
  EXPECT_EQ(c.groupcall.temporalNum, 2);
  EXPECT_FLOAT_EQ(c.groupcall.paddingRatio, 0.25f);
  EXPECT_EQ(c.groupcall.partnerTimeout, 40);
  EXPECT_TRUE(c.groupcall.useBwProfile);
  EXPECT_EQ(c.groupcall.maxEncodeAllowMs, 45);
  EXPECT_EQ(c.groupcall.maxDecodeAllowMs, 35);
  // The middle element lacks fps and is skipped.
  expectLayers(c.groupcall, {{1, 4, 20000, 80000, 10, 0}, {1, 1, 200000, 900000, 25, 2}});

  // An object without the optional members: temporalNum 0, paddingRatio 0, partnerTimeout 25,
  // default layers kept.
  GroupRoraConfig d = parsed(R"({"groupcall":{"codec":61}})");
  // Differs from a config without any groupcall object, where temporalNum is 1. The presence of
  // the object is enough to change it, and layeringBitrateRange refuses a layering whose
  // temporalNum is 0, as its own table of cases shows.
  EXPECT_EQ(d.groupcall.temporalNum, 0);
  EXPECT_EQ(d.groupcall.partnerTimeout, 25);
  expectLayers(d.groupcall, kCameraLayers);

  // An empty array counts as a list and removes all layers, whereas null or an object is not a
  // list and leaves the defaults standing.
  expectLayers(parsed(R"({"groupcall":{"spatialLayers":[]}})").groupcall, {});
  expectLayers(parsed(R"({"groupcall":{"spatialLayers":null}})").groupcall, kCameraLayers);
  expectLayers(parsed(R"({"groupcall":{"spatialLayers":{"a":1}}})").groupcall, kCameraLayers);
  // groupcall that is not an object is ignored.
  expectDefaultProfiles(parsed(R"({"groupcall":[1,2]})"));
}

// Screen layers take their fps from the top-level shrScreenFps and not from the list. With 10 set
// there, the element that asks for 30 and the one that names no fps both end at -10; in the camera
// list an element without fps is dropped.
TEST(GroupRoraConfigTest, ScreenProfile) {
  const char* two = R"({"shrScreenFps":10,"gcShrScreen":{"temporalNum":3,"maxEncodeAllowMs":70,"spatialLayers":[)"
                    R"({"factorNum":1,"factorDen":2,"minBitrateKbps":100,"bitrateKbps":400,"presetIdx":1},)"
                    R"({"factorNum":1,"factorDen":1,"minBitrateKbps":400,"bitrateKbps":1200,"presetIdx":2,"fps":30}]}})";
  GroupRoraConfig c = parsed(two);
  EXPECT_EQ(c.gcShrScreen.temporalNum, 3);
  EXPECT_EQ(c.gcShrScreen.maxEncodeAllowMs, 70);
  // Only maxEncodeAllowMs was given, so its neighbour keeps the screen default of 60.
  EXPECT_EQ(c.gcShrScreen.maxDecodeAllowMs, 60);
  EXPECT_EQ(c.gcShrScreen.codec, 61);
  EXPECT_EQ(c.gcShrScreen.kind, 2);
  expectLayers(c.gcShrScreen, {{1, 2, 100000, 400000, -10, 1}, {1, 1, 400000, 1200000, -10, 2}});
  // Without a list the default layers follow shrScreenFps too.
  expectLayers(parsed(R"({"shrScreenFps":12})").gcShrScreen, screenLayers(-12));
  // The camera keys of gcShrScreen are not read.
  GroupRoraConfig d = parsed(R"({"gcShrScreen":{"codec":4,"useBwProfile":false,"paddingRatio":0.5}})");
  // Codec 4 inside groupcall would have made this 3.
  EXPECT_EQ(d.gcShrScreen.kind, 2);
  EXPECT_TRUE(d.gcShrScreen.useBwProfile);
  EXPECT_FLOAT_EQ(d.gcShrScreen.paddingRatio, 0.0f);
}

// One-byte values are clamped instead of wrapping; layers need a positive denominator and
// bitrates that fit in bit/s; the list is bounded.
TEST(GroupRoraConfigTest, BadLayerValuesAreContained) {
  // All three figures lie outside one byte. Plain narrowing would turn 257 into 1, 300 into 44 and
  // -3 into 253, each of which looks like a real setting; clamping gives 255, 255 and 0.
  GroupRoraConfig c = parsed(R"({"groupcall":{"temporalNum":257,"partnerTimeout":-3},"gcShrScreen":{"temporalNum":300}})");
  EXPECT_EQ(c.groupcall.temporalNum, 255);
  EXPECT_EQ(c.groupcall.partnerTimeout, 0);
  EXPECT_EQ(c.gcShrScreen.temporalNum, 255);

  LogCapture log;
  // Of the four elements only the last survives. Denominators 0 and -2 are refused, and 2147484
  // kbit/s would be 2147484000 bit/s, above the 32-bit maximum of 2147483647, while 2147483 gives
  // 2147483000 and just fits. One bad element does not cost the list its good ones.
  GroupRoraConfig d = parsed(R"({"groupcall":{"spatialLayers":[)"
                             R"({"factorNum":1,"factorDen":0,"minBitrateKbps":1,"bitrateKbps":2,"fps":1,"presetIdx":0},)"
                             R"({"factorNum":1,"factorDen":-2,"minBitrateKbps":1,"bitrateKbps":2,"fps":1,"presetIdx":0},)"
                             R"({"factorNum":1,"factorDen":2,"minBitrateKbps":1,"bitrateKbps":2147484,"fps":1,"presetIdx":0},)"
                             R"({"factorNum":1,"factorDen":2,"minBitrateKbps":1,"bitrateKbps":2147483,"fps":1,"presetIdx":0}]}})");
  expectLayers(d.groupcall, {{1, 2, 1000, 2147483000, 1, 0}});
  EXPECT_TRUE(log.any("factorDen 0"));

  // Builds 300 otherwise equal layers whose fps is their index, so the fps of a kept layer tells
  // which one it was.
  std::string many = R"({"groupcall":{"spatialLayers":[)";
  for (int i = 0; i < 300; ++i) {
    if (i) many += ",";
    many += R"({"factorNum":1,"factorDen":1,"minBitrateKbps":1,"bitrateKbps":2,"fps":)" + std::to_string(i) +
            R"(,"presetIdx":0})";
  }
  many += "]}}";
  GroupRoraConfig e = parsed(many);
  EXPECT_EQ(e.groupcall.layers.size(), size_t(GroupRoraConfig::kMaxSpatialLayers));
  EXPECT_EQ(e.groupcall.layerCount, GroupRoraConfig::kMaxSpatialLayers);
  // The last kept layer has index kMaxSpatialLayers - 1, so the list is cut at its end and the
  // first layers survive. The size alone would not show that.
  EXPECT_EQ(e.groupcall.layers.back().fps, GroupRoraConfig::kMaxSpatialLayers - 1);
}

// A second parse is not the same as a new config. Members that an absent key resets return to
// their defaults, but the six checked last keep what the first text set, so code that needs clean
// defaults has to construct a new object. The first text uses values unlike the defaults, for
// instance 9 against a partnerTimeout of 25, so that kept and reset can be told apart.
TEST(GroupRoraConfigTest, ParsingAgainKeepsOnlyTheMembersWithoutDefaults) {
  GroupRoraConfig c;
  ASSERT_TRUE(c.parse(R"({"startMicLevel":50,"minMbShrScreenBr":300,"maxShrScreenRes":720,"maxWidth":320,)"
                      R"("groupcall":{"paddingRatio":0.5,"partnerTimeout":9,"maxEncodeAllowMs":44,)"
                      R"("spatialLayers":[],"useBwProfile":true}})"));
  ASSERT_TRUE(c.parse("{}"));
  // From here to useBwProfile are the members that the empty object does reset; those after it
  // stay.
  EXPECT_EQ(c.maxWidth, 640);
  expectLayers(c.groupcall, kCameraLayers);
  EXPECT_FALSE(c.groupcall.useBwProfile);
  EXPECT_EQ(c.startMicLevel, 50);
  EXPECT_EQ(c.minMbShrScreenBr, 300);
  EXPECT_EQ(c.maxShrScreenRes, 720);
  EXPECT_FLOAT_EQ(c.groupcall.paddingRatio, 0.5f);
  EXPECT_EQ(c.groupcall.partnerTimeout, 9);
  EXPECT_EQ(c.groupcall.maxEncodeAllowMs, 44);
}

// Covers both ways in: parseJson with a value that is no object, and parse with text that is not
// valid JSON.
TEST(GroupRoraConfigTest, NotAnObject) {
  LogCapture log;
  GroupRoraConfig c;
  // Set off its default so that the check after the failed parse can show a reset.
  c.maxWidth = 1;
  EXPECT_FALSE(c.parseJson(Json::Value(3)));
  EXPECT_TRUE(log.has("Config is not json"));
  // A refused value still resets members before false is returned, so a caller cannot count on its
  // former settings surviving a failed parse.
  EXPECT_EQ(c.maxWidth, 640);
  // The closing brace is missing, so the text fails to parse while it already holds a key. The
  // failure must be logged without quoting the text, because that would write srtpKey into the
  // log.
  EXPECT_FALSE(c.parse(R"({"srtpKey":"secret-value")"));
  EXPECT_TRUE(log.any("Config is not json:"));
  EXPECT_FALSE(log.any("secret-value"));
}

}  // namespace
