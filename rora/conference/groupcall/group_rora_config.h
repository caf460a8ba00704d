// Engine configuration of a group call: the "roraConfig" object of the client information, with
// the layered video of the camera ("groupcall") and of the shared screen ("gcShrScreen").
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rora {

// One simulcast layer: scale factor as a fraction, bitrates in bit/s.
struct SpatialLayer {
  int32_t factorNum;
  int32_t factorDen;
  int32_t minBitrate;
  int32_t bitrate;
  int32_t fps;
  int32_t presetIdx;
};

struct GroupVideoProfile;
using VideoLayeringConfig = GroupVideoProfile;
using SpatialLayerConfig = SpatialLayer;

struct GroupVideoProfile {
  int32_t kind = 2;  // 3 for codec 4, 2 for codecs 60 and 61, else 1
  int32_t codec = 61;
  uint8_t temporalNum = 0;
  uint8_t layerCount = 0;  // number of entries in layers
  std::vector<SpatialLayer> layers;  // lowest first
  float paddingRatio = 0.0f;
  uint8_t partnerTimeout = 25;
  bool useBwProfile = true;
  int32_t maxEncodeAllowMs = 30;
  int32_t maxDecodeAllowMs = 20;
  int32_t reserved1 = 1;
  int32_t reserved2 = 0;
};

// Most keys as in RoraConfig, with the group defaults.
struct GroupRoraConfigValues {
  int minBitrate = 0;
  int maxBitrate = 0;
  int minShrScreenBr = 900;
  int maxShrScreenBr = 1500;
  int minMbShrScreenBr = 200;
  int maxMbShrScreenBr = 800;
  int minShrScreenRes = 1080;
  int maxShrScreenRes = 480;
  int shrScreenFps = 15;
  int startupBitrate = 200;
  int maxWidth = 640;
  int maxHeight = 480;
  int qpMax = 40;
  int qpMin = 2;
  int codecMaxFps = 24;
  std::string x264Tune = "film,zerolatency";
  std::string x264Preset = "veryfast";
  // The IPv4 address the local-address probe connects towards (no packet is sent).
  std::string resolverAddress = "8.8.8.8";
  bool useYlsBwProfile = false;
  int encodeThread = 2;
  int opusComplex = 5;
  bool audioEngine = true;
  bool audioEchoCancellation = true;
  bool aecForMobile = false;
  bool aecOptimize = true;
  bool audioNoiseSuppression = true;
  bool audioHighPassFilter = false;
  bool audioGainControl = true;
  bool audioVoiceDetection = false;
  int agcMode = 3;
  int agcMaxLevel = 200;
  int agcGain = 9;
  int agcTargetLevel = 3;
  int agcTargetLevelInternal = 3;
  int audioNSLevel = 2;
  int audioVDLevel = 1;
  int audioChannel = 1;
  int audioSampleRate = 16000;
  int audioBitrate = 20;
  int audioFrameTime = 20;
  int maxFT = 120;
  int keyFrameIntervalMs = 1000;
  bool videoNack = true;
  bool audioNack = true;
  bool audioFecInband = false;
  bool rembPacket = true;
  bool timebaseEncoding = true;
  bool frameDropper = false;
  bool audioHwEngine = false;
  int minVideoDelayMs = 150;
  int maxVideoDelayMs = 1000;
  int minAudioDelayMs = 80;
  int maxAudioDelayMs = 2000;
  int mobileNwMaxBitrate = 500;
  bool hwVideoEncoder = true;
  int rateControl = 2;
  int increaseBwIntervalMs = 1000;
  int decreaseBwIntervalMs = 500;
  bool increaseBwStepByStep = false;
  int audioEchoRouting = 4;
  int aecmInternalRouting = 1;
  int audioEchoLevel = 1;
  int audioEchoLevelInternal = 1;
  bool audioEchoComfortNoise = false;
  int bweSendSideLowLoss = 2;
  int bweSendSideHighLoss = 10;
  int bweSendSideLowRttMs = 1000;
  int bweSendSideHighRttMs = 2000;
  int micSource = 7;
  int maxPacketSize = 1400;
  int audioNoVoiceFrameSize = 120;
  int audioNoVoiceBitrate = 14;
  int muteLimitVQ = -1;
  bool partnerLimitVQ = false;
  int retryNwEnable = 0;
  bool enableRetryUdpIO = false;  // the meeting's retry switch of the UDP I/O thread
  int retryNwQueue = 100;
  int retryNwTimeMs = 1000;
  bool audioLevelHeader = true;
  bool audioEncodeWorker = true;
  bool videoBwRttLimit = true;
  int audioJitterMax = 0;
  int jbMs = -1;
  int jitterPostponeDecode = 50;
  int jitterOptimize = 0;
  bool audioFastAccelarate = true;
  bool videoEncoderFb = true;
  int audioDeviceLayer = 0;
  int incResTime = 2000;
  int noRtcpDecBwTime = 3000;
  bool noRtcpDecByStep = false;
  int autoHangupTime = 30;
  int timeCheckRecord = 3000;
  int maxDurAudioDeviceReset = 10;
  int checkLevelAudioDeviceReset = 0;
  int timeCheckNoRecord = 7000;
  int maxDurCheckNoRecord = 0;
  int checkLevelNoRecord = 0;
  bool removeUnusedReceiver = false;
  bool optimizeIVS = true;
  bool optimizeRender = true;
  int checkFpsToRestartAudio = 1;
  int checkFpsToRestartVideo = 1;
  int minDurCheckSlow = 5;
  int slowFpsThreshold = 60;
  int maxResetDeviceBySlow = 0;
  int numSlowTimes = 0;
  int vidThresholdBitrate = 150;
  int vidStableTimeMs = 10000;
  int vidThresholdTimeMs = 3000;
  int vidBwHoldToInc = 2;
  int vidBwHldToIncThreshold = 200;
  float vidBweLimitRate = 1.5f;
  int vidBweLimitThreshold = 200;
  int vidBweMinResetMs = 3000;
  int lossPkgRatePoor = 90;
  int lossPkgRateNormal = 50;
  int poorSignalTime = 5;
  int normalSignalTime = 2;
  int poorSignalPeriod = 5;
  int vieEmptyOffNackTimeMs = 200;
  bool h264HwTimestampFix = true;  // "h264ToolboxTsFix"
  int h264Decoder = 0;
  bool socHwSupport = false;  // "mtkHwSupport"
  bool socHwVideoDecoder = false;  // "mtkHwVideoDecoder"
  int selectTimeoutMs = 50;
  bool nwPipe = true;
  bool voiceDetect = false;
  bool voiceMicMuteDetect = false;
  int voiceProbability = 5;
  int durationCheckNoReportSec = 4;
  int renderFpsLow = 1;
  bool vidInitFormatInStart = true;
  int setSocketDF = 1;
  int maxRetryInitYRTP = 5;
  int encodeFpsLow = 2;
  int encodeFpsLowThreshold = 8;
  int encodeFpsNormal = 5;
  int encodeFpsNormalThreshold = 10000;
  int captureFpsNormal = 8;
  int encodeMaxReset = 2;
  int minMbBr = 200;
  int maxMbBr = 800;
  bool autoCheckRoaming = true;
  int hwBitrateMode = 0;
  int resetDecoderOnError = 5;
  int vieMaxDecodeTimeMs = 40;
  int vieMaxEncodeTimeMs = 20;
  int vieMaxSlowDurMs = 3000;
  int svcDecMod = 1;
  int gccMode = 1;
  int gccCwndMs = 500;
  float gccPacingFactor = 2.5f;
  bool gccPlt = true;
  bool gccNewLossControll = true;
  bool gccOverheadNack = true;
  int qualityStorage = 10;
  int maxLogDuration = 0;
  bool fastVQR = true;
  // The meeting: no camera frame is encoded while the sending limit is no video.
  bool offEncodeVideoNoReq = true;
  int timeInitStat = 3;
  int pingAlivePeriod = 5000;
  int echoCallPeriod = 2000;
  int resSlowEncode = 144;
  int supportTCP = 0;
  int timeTryTCP = 1;
  bool noRecvPartnerMute = true;
  int maxRecvAudio = 16;
  int timeCheckAutoMute = 4000;
  bool vieEncBrNotWorkFx = true;
  int vieEncBrNotWorkDur = 6;
  float vieEncBrNotWorkThresh = 0.3f;
  std::string srtpKey;
  int srtpNoSeq = 1;
  int audSrtpNoSeq = 1;
  int nalHeaderSize = 0;
  int pauseRemoteRender = 1;
  int thresholdSpeechMs = 90;
  int profileH264 = -1;
  int levelH264 = -1;
  bool autoModifySpeakerVolume = false;
  int minVolumeLvlThreshold = 10;
  int minVolumeLvlExpect = 30;
  bool agc1Enabled = true;
  bool agc1AdaptiveDigitalEnabled = true;
  bool agc2Enabled = false;
  bool agc2AdaptiveDigitalEnabled = true;
  int agc2FixedDigitalGaindB = 9;
  int startMicLevel = 100;
};

class GroupRoraConfig : public GroupRoraConfigValues {
 public:
  // Layer lists longer than this are cut (the encoder keeps per-layer figures for five layers).
  // Called by the layering parser: a constant, read and never set.
  static constexpr int kMaxSpatialLayers = 5;

  GroupRoraConfig();
  // The meeting engine's copy: the same keys with its own defaults and repairs of the video
  // bitrates, audio delay, decoder and partner limit.
  struct MeetingDefaults {};
  explicit GroupRoraConfig(MeetingDefaults);
  // Read by tests.
  bool isMeeting() const { return meeting_; }

  // Keyed defaults and both profiles' layer lists. Leaves startMicLevel and the profile members
  // without a default here (paddingRatio, partnerTimeout, screen useBwProfile, camera time limits,
  // reserved*) alone; the group copy also keeps minMbShrScreenBr, maxMbShrScreenBr,
  // minShrScreenRes and maxShrScreenRes.
  void setDefaults();

  // As RoraConfig::parse; the group peer hands the value to parseJson instead.
  bool parse(const std::string& text);
  bool parseJson(const Json::Value& value);

  Json::Value pingJson;            // array, null when not given
  // Layered video records; the video engine and the meeting engine share this type.
  GroupVideoProfile groupcall;     // camera
  // Called by the share-screen set-up: filled through its members by the configuration parser.
  GroupVideoProfile gcShrScreen;   // shared screen

 private:
  bool meeting_ = false;
  void resetProfiles();
  void readCameraProfile(const Json::Value& object);
  // `camera`: the "groupcall" member, null when absent.
  void readScreenProfile(const Json::Value& object, const Json::Value* camera);
};

}  // namespace rora
