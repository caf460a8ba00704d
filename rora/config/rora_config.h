// Engine configuration of a one-to-one call: one member per key of the JSON object the chat
// client hands over with each call, filled as defaults, then every key of the right type, then a
// few clamps and derived values.
#pragma once

#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace rora {

// The keyed members with their built-in defaults, in reading order. Units follow the names:
// ...Ms milliseconds, ...Sec seconds, ...Kbit and bitrates kbit/s, ...Res picture heights.
struct RoraConfigValues {
  // ---- Video bitrates (kbit/s), sizes and encoder presets
  float hevcCoef = 0.7f;
  int minBitrate = 30;
  int maxBitrate = 800;
  int minShareScrBitrate = 100;
  int maxShareScrBitrate = 1500;
  int startupBitrate = 200;
  int hevcMinBitrate = 120;
  int hevcMaxBitrate = 720;
  int hevcStartupBitrate = 240;
  int maxWidth = 720;
  int maxHeight = 360;
  // minShrScreenBr / maxShrScreenBr are read into minShareScrBitrate / maxShareScrBitrate.
  int minMbShrScreenBr = 200;
  int maxMbShrScreenBr = 800;
  int minShrScreenRes = 1080;
  int maxShrScreenRes = 480;
  int qpMax = 40;
  int qpMin = 2;
  int codecMaxFps = 24;
  std::string x264Tune = "film,zerolatency";
  std::string x264Preset = "veryfast";
  std::string x265Preset = "veryfast";
  std::string x265Tune = "grain,zerolatency";
  bool useYlsBwProfile = false;
  int encodeThread = 2;

  // ---- Audio engine and processing
  int opusComplex = 5;
  bool audioEngine = true;
  bool audioEchoCancellation = true;
  bool aecForMobile = false;
  bool aecOptimize = true;
  bool audioNoiseSuppression = true;
  bool audioHighPassFilter = false;
  bool audioGainControl = true;
  int agcMode = 3;
  int agcMaxLevel = 200;
  int agcGain = 9;
  int agcTargetLevel = 3;
  int agcTargetLevelInternal = 3;
  bool audioVoiceDetection = false;
  int audioNSLevel = 2;
  int audioVDLevel = 1;
  int audioChannel = 1;
  int audioSampleRate = 16000;
  int audioBitrate = 20;

  // ---- RTP features, delays and bandwidth steps
  int keyFrameIntervalMs = 0;
  bool videoNack = true;
  bool audioNack = true;
  bool videoFec = false;
  bool rembPacket = true;
  bool timebaseEncoding = true;
  bool frameDropper = false;
  bool audioHwEngine = false;
  std::string listHwHevcDecAllowed = "QCOM,EXYNOS";
  int minVideoDelayMs = 150;
  int maxVideoDelayMs = 1000;
  int minAudioDelayMs = 80;
  int maxAudioDelayMs = 1000;
  int mobileNwMaxBitrate = 500;
  bool hwVideoEncoder = true;
  int rateControl = 2;
  int increaseBwIntervalMs = 1000;
  int decreaseBwIntervalMs = 500;
  bool increaseBwStepByStep = false;
  int audioEchoRouting = 3;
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
  bool newUdpIo = true;
  int retryNwEnable = 1;
  int retryNwQueue = 100;
  int retryNwTimeMs = 1000;
  bool audioEncodeWorker = false;
  bool videoBwRttLimit = true;
  int audioJitterMax = 0;
  int jbMs = -1;

  // ---- SRTP, peer-to-peer and video adaptation
  std::string srtpKey;
  int srtpNoSeq = 0;
  int srtpMode = 0;
  bool srtpRTCP = false;
  bool sP2P = true;
  int overusingBwe = 0;
  bool audioFastAccelarate = false;
  bool videoEncoderFb = true;
  int audioDeviceLayer = 0;
  int incResTime = 2000;
  int noRtcpDecBwTime = 3000;
  bool noRtcpDecByStep = false;
  bool socketReset = false;
  int socketPendingBuffer = 10240;
  int socketResetTimer = 5000;
  int socketMaxPendingTime = 2000;
  int autoHangupTime = 30;
  int badConnectionTime = 5;

  // ---- Device supervision
  int dynamicDevice = 2000;
  int numberAudioDeviceReset = 20;
  int checkLevelAudioDeviceReset = 7000;
  int offSwitchAudioDevice = 0;
  int vidUpThreshold = 150;
  int timeCheckNoRecord = 10000;
  int maxDurCheckNoRecord = 0;
  int checkLevelNoRecord = 0;
  int checkFpsToRestartAudio = 1;
  int checkFpsToRestartVideo = 1;
  int lowMicMaxLvl = 75;
  int lowMicMinLvl = 10;
  int lowMicDelta = 20;
  int lowMicTime = 20;
  int lowMicPercent = 90;
  int minDurCheckSlow = 5;
  int slowFpsThreshold = 60;
  int maxResetDeviceBySlow = 0;
  int numSlowTimes = 0;
  bool autoModifySpeakerVolume = false;
  int minVolumeLvlThreshold = 10;
  int minVolumeLvlExpect = 30;

  // ---- Video bandwidth adaptation, signal quality and suspension
  int vidThresholdBitrate = 150;
  int vidStableTimeMs = 10000;
  int vidThresholdTimeMs = 3000;
  int vidBwHoldToInc = 2;
  int vidBwHldToIncThreshold = 200;
  bool feedFpsToBwe = true;
  float vidBweLimitRate = 1.5f;
  int vidBweLimitThreshold = 200;
  int vidBweMinResetMs = 3000;
  int lossPkgRatePoor = 90;
  int lossPkgRateNormal = 50;
  int poorSignalTime = 5;
  int normalSignalTime = 2;
  int poorSignalPeriod = 5;
  bool poorSignalNoPlayout = true;
  bool poorSignalCheckByRtcp = false;
  int audioHDBw = 64;
  int audioHDTime = 3;
  int vieSuspendBwKbit = 0;
  int vieSuspendTimeMs = 1000;
  int vieResumeTimeMs = 3000;
  int vieFastStartThreKbit = 60;
  int vieFastStartPer = 30;
  int vieEmptyOffNackTimeMs = 200;

  // ---- Decoders, network pipe and voice detection
  bool h264HwTimestampFix = true;
  int h264Decoder = 0;
  bool socHwSupport = false;
  bool socHwVideoDecoder = false;
  int selectTimeoutMs = 50;
  bool nwPipe = true;
  bool aecStats = true;
  bool voiceDetect = false;
  bool voiceMicMuteDetect = false;
  int voiceProbability = 10;
  bool autoAgc = false;
  int autoAgcIntervalMs = 5000;
  int autoAgcThreshold = 10;
  int autoAgcMaxGain = 20;
  int durationCheckNoReportSec = 4;

  // ---- Call flow, encoder rates and server selection
  int startAudioInConnecting = 1;
  int startAudioInRingring = 1;
  bool noNeedAnswer = true;
  int renderFpsLow = 1;
  bool vidInitFormatInStart = true;
  int timeUdpLog = 0;
  int setSocketDF = 1;
  int maxRetryInitYRTP = 5;
  int timeSecTryNewYRTP = 2;
  int encodeFpsLow = 2;
  int encodeFpsLowThreshold = 8;
  int encodeFpsNormal = 5;
  int encodeFpsNormalThreshold = 10000;
  int captureFpsNormal = 8;
  int encodeMaxReset = 2;
  int minMbBr = 200;
  int maxMbBr = 800;
  int selectServer2Side = 1;
  int numSelectedServer = 6;
  int fallbackServers = 1;
  int timeWaitSelectServer = 0;
  int timeWaitInitServer = 1;
  bool use1Socket = true;
  bool hardLocalPort = false;
  bool autoCheckRoaming = true;
  bool cleanStats406 = true;
  int logQualityChange = 1;
  int preConnectExpire = 0;
  int zone = 0;
  int selectedServer = -1;
  int cacheType = 0;
  std::string partnerIP;
  int expireCacheEndCall = 1;
  int hwBitrateMode = 0;

  // ---- HEVC, coding time limits and congestion control
  int vieHevcEncEnable = 2;
  int vieHevcDecoder = 3;
  int vieMaxDecodeTimeMs = 40;
  int vieMaxEncodeTimeMs = 20;
  int vieMaxSlowDurMs = 3000;
  int svcDecMod = 1;
  int gccMode = 1;
  int gccCwndMs = 500;
  bool gccAudio = true;
  bool gccEarlyCall = true;
  int gccEarlyCallMaxBitrate = 464;
  int gccAudioMinBitrate = 8;
  int gccAudioMaxBitrate = 64;
  int gccAudioStartBitrate = 32;
  bool gccAudioDfs = true;
  float gccPacingFactor = 2.5f;
  bool gccPlt = true;
  bool gccNewLossControll = true;
  bool gccOverheadNack = true;
  float gccVideoBaw = 4.0f;
  float gccAudioPaddingRatio = 0.5f;
  bool gccSuspendVideoLowBitrate = true;
  int requestKeyFrameRateMs = 500;

  // ---- Audio frame length, quality rating, TCP and server switching
  int maxFT = 120;
  int audioDelayByFT = 3;
  bool newRating = true;
  bool allowNoDown = false;
  int resetDecoderOnError = 5;
  bool audQualityEst = false;
  int qualityStorage = 10;
  int qualityRange = 7;
  int supportTCP = 2;
  int timeTryTCP = 1;
  std::string tcpServers;
  int forceTCP = 0;
  int loopbackMode = 0;
  int numPktNotSameIp = 20;
  int selectedServerNum = 0;
  int maxSwitchServer = 0;
  int thresholdSwitch = 0;
  int thresholdBadSwitch = 30;
  bool manualControlPkt = true;
  bool dependPartnerDown = true;
  int testBefSwitch = 1;

  // ---- Spectrum analysis, encoder bitrate watch and gain control
  bool sazPlayoutOn = false;
  bool sazRecordOn = false;
  int sazPlayoutMax = 10;
  int sazRecordMax = 10;
  int sazSliceDur = 10;
  int sazImgWidthMax = 4096;
  int sazSpecMul = 60;
  bool vieEncBrNotWorkFx = true;
  int vieEncBrNotWorkDur = 6;
  float vieEncBrNotWorkThresh = 0.3f;
  bool farEndAgc = true;
  bool agc1Enabled = true;
  bool agc1AdaptiveDigitalEnabled = true;
  bool agc2Enabled = false;
  bool agc2AdaptiveDigitalEnabled = true;
  int agc2FixedDigitalGaindB = 9;

  // ---- Codec details, logging and test switches
  int changeSSRC = 0;
  int dtmfType = 1;
  int profileH264 = -1;
  int levelH264 = -1;
  int packetMode = 2;
  int g711 = 0;
  std::string ysmc;  // styled JSON text of the "ysmc" sub-value (any JSON type)
  int appLog = 1;
  bool enableDSCP = true;
  int startMicLevel = 100;
  int recordPacket = 0;
  bool roamingResetSocket = true;
  bool testIPv6Caller = false;
  bool testIPv6Callee = false;
  bool testRoamingIPv6 = false;
  bool testInitYrtpUdpFail = false;

  // ---- derived, never read from a key of their own
  std::string codec = "opus";  // from g711: "opus", "pcmu" or "pcma"
};

class RoraConfig : public RoraConfigValues {
 public:
  RoraConfig();

  // Every keyed member back to its default; codec "opus", ysmc/srtpKey/partnerIP/tcpServers empty.
  // The flag and the list below are left alone.
  void setDefaults();

  // Parses `text`; a text that is not a JSON object leaves every default and gives false.
  bool parse(const std::string& text);
  // Defaults first, then the keys of `value` in reading order; false when it is not an object.
  bool parseJson(const Json::Value& value);

  // Spectrum picture paths; the media peer copies them from the call's set-up record.
  std::vector<std::string> sazImagePaths;
};

}  // namespace rora
