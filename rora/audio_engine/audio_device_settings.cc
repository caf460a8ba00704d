#include "rora/audio_engine/audio_device_settings.h"

#include <algorithm>

#include "rora/conference/groupcall/group_rora_config.h"
#include "rora/config/rora_config.h"

namespace rora {

namespace {

// Keys both configurations carry under the same names.
template <class C>
void fillCommon(AudioDeviceSettings& s, const C& c) {
  s.sampleRate = c.audioSampleRate;
  s.channels = c.audioChannel;
  s.bitrate = c.audioBitrate;
  s.audioEngine = c.audioEngine;
  s.echoCancellation = c.audioEchoCancellation;
  s.echoRouting = c.audioEchoRouting;
  s.echoRoutingInternal = c.aecmInternalRouting;
  s.echoLevel = c.audioEchoLevel;
  s.echoLevelInternal = c.audioEchoLevelInternal;
  s.fullEchoCanceller = c.aecForMobile;
  s.comfortNoise = c.audioEchoComfortNoise;
  s.noiseSuppression = c.audioNoiseSuppression;
  s.noiseSuppressionLevel = c.audioNSLevel;
  s.highPassFilter = c.audioHighPassFilter;
  s.gainControl = c.audioGainControl;
  s.agcMode = c.agcMode;
  s.agcMaxLevel = c.agcMaxLevel;
  s.agcGain = c.agcGain;
  s.voiceDetection = c.audioVoiceDetection;
  s.voiceDetectionLevel = c.audioVDLevel;
  s.hardwareEngine = c.audioHwEngine;
  s.minAudioDelayMs = c.minAudioDelayMs;
  s.maxAudioDelayMs = c.maxAudioDelayMs;
  s.micSource = c.micSource;
  s.encodeWorker = c.audioEncodeWorker;
  s.deviceLayer = c.audioDeviceLayer;
  s.audioNack = c.audioNack;
  s.voiceEnergyDetection = c.voiceDetect;
  s.speechWhileMutedDetection = c.voiceMicMuteDetect;
  s.voiceEnergyThreshold = c.voiceProbability;
  s.fastAccelerate = c.audioFastAccelarate;
  s.echoOptimize = c.aecOptimize;
  s.agc1Enabled = c.agc1Enabled;
  s.agc1AdaptiveDigital = c.agc1AdaptiveDigitalEnabled;
  s.agc2Enabled = c.agc2Enabled;
  s.agc2AdaptiveDigital = c.agc2AdaptiveDigitalEnabled;
  s.agc2FixedDigitalGainDb = c.agc2FixedDigitalGaindB;
  s.startMicLevel = c.startMicLevel;
}

}  // namespace

AudioDeviceSettings AudioDeviceSettings::fromConfig(const RoraConfig& c, bool videoCall) {
  AudioDeviceSettings s;
  fillCommon(s, c);
  s.codecName = c.g711 == 1 ? "pcmu" : c.g711 == 2 ? "pcma" : "opus";
  s.agcTargetLevel = videoCall ? c.agcTargetLevel : c.agcTargetLevelInternal;
  s.jitterMax = c.audioJitterMax > 50 ? c.audioJitterMax : (videoCall ? 200 : 50);
  s.jitterBufferMs = c.jbMs < 0 ? s.jitterMax * 20 : c.jbMs;
  s.echoMetrics = c.aecStats;
  s.playoutSpectrum = c.sazPlayoutOn;
  s.playoutSpectrumMax = c.sazPlayoutMax;
  s.recordSpectrum = c.sazRecordOn;
  s.recordSpectrumMax = c.sazRecordMax;
  s.spectrumSliceDuration = c.sazSliceDur;
  s.spectrumImageWidth = c.sazImgWidthMax;
  s.spectrumMultiplier = c.sazSpecMul;
  s.spectrumPaths = c.sazImagePaths;
  s.farEndGainControl = c.farEndAgc;
  return s;
}

AudioDeviceSettings AudioDeviceSettings::fromGroupConfig(const GroupRoraConfigValues& c) {
  AudioDeviceSettings s;
  fillCommon(s, c);
  s.agcTargetLevel = c.agcTargetLevel;
  s.noVoiceFrameTime = c.audioNoVoiceFrameSize;
  s.noVoiceBitrate = c.audioNoVoiceBitrate;
  s.jitterMax = std::max(50, c.audioJitterMax);
  s.jitterBufferMs = c.jbMs < 0 ? s.jitterMax * 20 : c.jbMs;
  s.echoMetrics = false;
  if (c.audioLevelHeader || s.noVoiceFrameTime > 20) s.voiceEnergyDetection = true;
  return s;
}

}  // namespace rora
