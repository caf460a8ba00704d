// The settings record the media peers hand to the audio device, and how it is filled from the
// engine configuration of a one-to-one call or of a group call.
#pragma once

#include <string>
#include <vector>

namespace rora {

class RoraConfig;
struct GroupRoraConfigValues;

struct AudioDeviceSettings {
  std::string codecName = "opus";
  int sampleRate = 16000;
  int channels = 1;
  int bitrate = 20;  // kbit/s
  bool audioEngine = true;
  bool echoCancellation = true;
  int echoRouting = 4;
  int echoRoutingInternal = 1;
  int echoLevel = 2;
  int echoLevelInternal = 1;
  bool fullEchoCanceller = false;  // instead of the mobile one
  bool comfortNoise = false;
  bool noiseSuppression = true;
  int noiseSuppressionLevel = 1;
  bool highPassFilter = true;
  bool gainControl = true;
  int agcMode = 2;
  int agcMaxLevel = 255;
  int agcGain = 9;  // compression gain, dB
  int farEndAgcLevel = 0;
  int agcTargetLevel = 3;  // dBFS
  bool voiceDetection = true;
  int voiceDetectionLevel = 4;
  bool hardwareEngine = false;
  int minAudioDelayMs = 80;
  int maxAudioDelayMs = 500;
  int reserved = 0;
  int micSource = 7;
  int noVoiceFrameTime = 0;  // ms
  int noVoiceBitrate = 0;    // kbit/s
  bool encodeWorker = false;
  int jitterMax = 50;  // packets
  int jitterBufferMs = 0;
  int deviceLayer = 0;
  bool audioNack = false;
  bool echoMetrics = true;
  bool voiceEnergyDetection = true;
  bool speechWhileMutedDetection = true;
  int voiceEnergyThreshold = 10;
  bool fastAccelerate = false;
  bool playoutSpectrum = false;
  int playoutSpectrumMax = 10;
  bool recordSpectrum = false;
  int recordSpectrumMax = 10;
  int spectrumSliceDuration = 10;
  int spectrumImageWidth = 4096;
  int spectrumMultiplier = 60;
  std::vector<std::string> spectrumPaths;
  bool echoOptimize = true;  // extended filter and delay-agnostic echo
  bool farEndGainControl = false;
  bool agc1Enabled = true;
  bool agc1AdaptiveDigital = true;
  bool agc2Enabled = false;
  bool agc2AdaptiveDigital = true;
  int agc2FixedDigitalGainDb = 9;
  int startMicLevel = 0;  // percent
  // The folder the spectrum pictures must stay in (empty: the current directory).
  // Test seam: the folder an absolute picture path must lie in; the program gives no picture paths, so it
  // stays empty.
  std::string spectrumFolder;

  // One-to-one call; `videoCall` picks the target level and the jitter maximum.
  static AudioDeviceSettings fromConfig(const RoraConfig& config, bool videoCall);
  static AudioDeviceSettings fromGroupConfig(const GroupRoraConfigValues& config);
};

}  // namespace rora
