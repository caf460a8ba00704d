// The process-wide audio device: owns the voice engine state (device modules, audio
// processing, the local send channel and one voice channel per call partner), turns
// microphone blocks into encoded audio for the attached media peer, decodes and mixes the
// partners for the speaker, lists and follows devices, and reports through its callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/media/frame_type.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/ref_count.h"
#include "platform/voice/apm/voice_apm.h"
#include "platform/voice/audio_device_module.h"
#include "platform/voice/voice_channel.h"
#include "platform/voice/wav_file.h"
#include "rora/audio_engine/audio_device_settings.h"
#include "rora/audio_engine/audio_meters.h"
#include "rora/audio_engine/frequency_analyzer.h"
#include "rora/common/utils.h"
#include "rora/device/generic_audio_device.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/timers.h"

namespace rora {


// The process's file audio device was given its input and output WAV files: the audio then runs
// from files, and a device watchdog has nothing to watch.
bool fileAudioDeviceActive();

// Process-wide block counters behind recordBlockRate and playoutBlockRate.
void countRecordBlock();
void addEncodeTime(int64_t us);
void countPlayoutBlock();


// One raw 10 ms record block queued by the peer in encode-worker mode.
using AudioEncodeWorkerData = RawAudioBlock;

class AudioDevice : public webrtc::AudioTransport,
                    public webrtc::voe::ChannelGet10MsAudioDataCallback,
                    public webrtc::AudioPacketizationCallback {
 public:
  class AudioDeviceCallback {
   public:
    virtual ~AudioDeviceCallback() = default;
    virtual void onEncodedAudio(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp,
                                const uint8_t* payload, size_t size, const webrtc::RTPFragmentationHeader* fragmentation) = 0;
    virtual void onRecordedAudio(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                 size_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                 uint32_t micLevel, bool keyPressed) = 0;
    virtual int getNackRoundTripMs() = 0;
    virtual void sendNackForPeer(int peerId, const std::vector<uint16_t>& sequenceNumbers) = 0;
    virtual void onPlayoutAudio(const int16_t* samples, size_t samplesPerChannel, size_t channels, int sampleRate) = 0;
    virtual void onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) = 0;
    virtual void onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) = 0;
    virtual void onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) = 0;
    virtual void onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) = 0;
    virtual void onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) = 0;
    virtual void onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) = 0;
    // Levels and volumes: the microphone level and the speaker volume; the device raises no
    // speaker level and no microphone volume.
    virtual void onRecordLevel(int level) = 0;
    virtual void onSpeakerVolume(int volume) = 0;
    virtual void onSpeechWhileMuted() = 0;
  };

  struct DeviceEntry {
    int index = 0;
    std::string name;
    std::string id;
  };

  static std::shared_ptr<AudioDevice> instance();
  static bool releaseInstance();
  // A device of its own, beside the process-wide one (two call peers of one process).
  static std::shared_ptr<AudioDevice> createSeparate();
  // The meeting process's older form, set by the meeting peer on the device it takes before the
  // device is initialised: Opus and "dummy" only (G.711 asked for gives Opus), no no-voice
  // frame-size switch, its own channel and re-initialisation lines. The second record source
  // stays: the meeting shares the computer's sound with its screen through it.
  void setMeetingEngine(bool meeting);
  bool meetingEngine() const { return meeting_; }  // read by the device and meeting tests
  ~AudioDevice() override;

  // ---- set-up
  void setOpusComplexity(int complexity);
  bool initialize(const AudioDeviceSettings& settings);
  bool reinitialize(const AudioDeviceSettings* settings);
  void registerCallback(AudioDeviceCallback* callback);
  void stopDevice();

  bool startPlayout();
  bool stopPlayout();
  // Set once the speaker's playout has started, cleared when it stops.
  bool isPlayoutRunning() const { return playoutRunning_.load(); }
  bool startRecording();
  bool stopRecording();

  // ---- partners
  int newPeerJoin(int peerId);
  void removePeer(int peerId);
  void removeAllPartnerChannels();
  int getChannelIdForPeer(int peerId);
  // Runs `op` on voice channel `channelId`, which stays alive meanwhile; false when there is none.
  bool withVoiceChannel(int channelId, const std::function<void(webrtc::voe::Channel&)>& op);
  void startStopChannelPlayout(int peerId, bool stop);
  void insertAudioPacket(int peerId, const webrtc::RTPHeader& header, const uint8_t* payload, size_t length);
  void encodeRecordedFrame(const AudioEncodeWorkerData& block);

  // ---- codecs
  std::vector<webrtc::CodecInst> getSupportedCodecs();
  webrtc::CodecInst makeCodecSettings(const std::string& name, int sampleRate) const;
  webrtc::CodecInst getSendCodec() const;
  bool setEncodeOptions(const std::string& name, int sampleRate, int channels, int kbps);
  void setEncodeBitrate(int kbps);
  bool setFrameLength(int ms);
  void setFecEnabled(bool enabled);
  void setNackEnabled(bool enabled);
  // The loss (percent, held to 0..40) the voice encoder protects against.
  void setExpectedPacketLoss(int peerId, int percent);
  // Test seam: reads back the loss the voice encoder protects against (the meeting peer test checks the
  // report's effect).
  int expectedPacketLoss();
  // Test seam: the complexity the local channel's voice encoder runs at (-1 without an Opus encoder);
  // the peer tests check "opusComplex" reaches it.
  int sendEncoderComplexity();
  int setMinimumPlayoutDelay(int peerId, int ms);
  int getEncodeBitrate() const { return encodeBitrate_.get(); }
  int getFrameTime() const { return frameTimeMs_; }
  int getLastDeviceError() const;

  // ---- mute and hold
  bool muteMicrophone(bool alsoSecondSource = false);
  void unmuteMicrophone();
  void muteSpeaker(bool muted);
  bool isMicrophoneMuted() const;
  bool isSpeakerMuted() const;

  // ---- devices (selection and hot-plug)
  void setFollowDefaultDevices(bool record, bool playout);
  // The automatic-switching flags as the device holds them; read by the device-choice tests.
  bool followsDefaultRecord() const { return followDefaultRecord_; }
  bool followsDefaultPlayout() const { return followDefaultPlayout_; }
  void setPreferredDevices(rtc::scoped_refptr<GenericAudioDevice> record,
                           rtc::scoped_refptr<GenericAudioDevice> playout);
  bool selectRecordDevice(const std::string& name, int index, const std::string& id);
  bool selectPlayoutDevice(const std::string& name, int index, const std::string& id);
  void refreshRecordDevices();
  void refreshPlayoutDevices();
  void listDevices(std::vector<rtc::scoped_refptr<GenericAudioDevice>>& record,
                   std::vector<rtc::scoped_refptr<GenericAudioDevice>>& playout,
                   rtc::scoped_refptr<GenericAudioDevice>& currentRecord,
                   rtc::scoped_refptr<GenericAudioDevice>& currentPlayout);
  void autoRestartDevicesIfNoFps(int inputFps, int outputFps);
  bool switchAudioDeviceLayer(int& newLayer);
  int getSpeakerVolume();
  bool getDeviceSpeakerMute();
  void setSpeakerVolume(int micScale, int volume);
  void restoreSpeakerVolume(int volume);
  static std::string bluetoothBaseName(const std::string& name);

  // ---- processing settings
  void resetNoiseSuppression();
  void setAgcLevel(int db);
  // Test seam: reads back the gain the peers' gain adjustment set.
  // The gain controller gets no speaker-on notice: the speaker state the application may report is
  // only a call statistics event of the peer, and changes nothing in the device.
  int getAgcLevel() const;
  float getAgcAdaptiveGainDb();
  bool getEchoMetrics(VoiceApmEchoMetrics& metrics);
  void startSpectrumAnalyzers();
  // The images both analysers wrote so far, while they go on.
  void copySpectrumImages(std::list<SpectrumImage>& images) const;
  int agcMode() const { return agcMode_; }  // the gain-control mode the set-up chose; read by its test
  // The voice engine's statistics: initialised by a completed processing set-up, uninitialised
  // again by stopDevice.
  bool statisticsInitialised() const { return statisticsInitialised_; }
  // The processing's current settings and creation options, read back from it; false without it.
  // Test seam: the rate and channel count the processing last took a recorded block at, and whether
  // it took the last played block as its echo reference; false without processing.
  bool processingFormat(int* rate, int* channels, bool* referenceTaken);
  // Test seam: the processing's settings read back, for the tests of what the set-up applied.
  bool processingState(VoiceApmOptions* options, int* suppression, int* likelihood, int* agcMode,
                       int* targetDbfs, int* compressionDb, bool enabled[7]);

  // ---- file input, recording, second source
  // Test seam: a WAV file stands in for the microphone in the call tests (no owner starts it).
  bool startRecordFromFile(const std::string& path);
  // Test seam: ends the WAV file input the call tests start.
  void stopRecordFromFile(bool reset);
  bool startMicSourceRecording();
  bool stopMicSourceRecording();

  // ---- levels and activity
  void updateFrameSizeByVoiceActivity();
  void getAudioLevels(int& input, int& output) const;
  int getMicrophoneInputLevel() const { return micInputLevel_; }
  float getSpeechLevelWithMargin() const { return speechLevel_; }
  float getLimiterAudioLevel() const { return limiterLevel_; }
  int getRecordAudioLevel() const;
  int getRecordVoiceActivity() const;
  int getDelayEstimate();
  // The delay estimate of one partner's channel (0 without the channel).
  int getDelayEstimate(int peerId);
  float getChannelQualityScore(int peerId);
  void getChannelNetworkStats(uint8_t out[160], int peerId);
  void getFirstChannelNetworkStats(uint8_t out[160]);
  // The statistics record a network statistics block holds.
  static webrtc::NetworkStatistics networkStatsOf(const uint8_t block[160]);
  bool isRecordNotActiveFor(int ms);
  bool isPlayoutNotActiveFor(int ms);
  bool checkPlayoutNotActive(int ms);
  bool isMicrophoneSilentFor(int ms);
  bool isRecordSilentFor(int ms);  // the statistics monitor's device check (a template) calls it
  bool isRecordStalled(int ms);
  bool checkRecordNotActive(int ms, bool& notActive);
  void resetMicrophoneSilenceTimer();
  // Voice has been heard for at least 10 ms without a pause (the voice timer counts engine ms):
  // the gate of the automatic gain adjuster.
  static constexpr int kVoiceActiveMs = 10;
  bool isVoiceActive() const;

  // Blocks per second over the last full second (the input and output frame rates).
  static int recordBlockRate();
  static int playoutBlockRate();
  // Average and maximum time (us) a recorded block took through processing and encoding, over
  // the last window (engine-wide, as the block rates).
  static int encodeTimeUs();
  static int encodeTimeMaxUs();
  static void resetEncodeTime();

  // ---- data callbacks of the device modules and the channels
  int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                  size_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                  uint32_t micLevel, bool keyPressed, uint32_t& newMicLevel, int32_t moduleId) override;
  int32_t NeedMorePlayData(size_t samplesPerChannel, size_t bytesPerSample, size_t channels, uint32_t sampleRate,
                           void* samples, size_t& samplesOut, int64_t* elapsedMs, int64_t* ntpMs) override;
  // Marks the channel's newly played packet and notes its buffer every 100 ms.
  void tracePlayout(int channelId, const webrtc::voe::Channel& ch);
  int NackRttMs() override;
  void OnNackList(int channelId, const std::vector<uint16_t>& sequenceNumbers) override;
  int32_t SendData(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload,
                   size_t size, const webrtc::RTPFragmentationHeader* fragmentation) override;

  int primaryModuleId() const { return instanceId_ * 65536 + 99; }
  int secondModuleId() const { return instanceId_ * 65536 + 98; }
  const AudioDeviceSettings& settings() const { return settings_; }
  // Test seam: the device in use, for the hot-plug tests.
  DeviceEntry currentRecordDevice();
  // Test seam: the device in use, for the hot-plug tests.
  DeviceEntry currentPlayoutDevice();
  int microphoneScale() const { return micScale_; }

 private:
  AudioDevice();

  // Device modules (selection and hot-plug).
  bool deviceInitialize();
  void closeDeviceModule();
  void loadDeviceMaps();
  void loadMap(bool playout);
  bool initRecordDevice();
  bool initPlayoutDevice();
  bool restartPlayout();
  bool restartRecording();
  bool switchPlayoutDevice(const std::string& name, int index, const std::string& id);
  bool switchRecordDevice(const std::string& name, int index, const std::string& id);
  bool readDefault(bool playout, DeviceEntry& out);
  void autoSelectBluetoothSpeaker();

  // Processing.
  bool audioEngineInitialize();
  void createSpectrumAnalyzers();

  // Channels.
  int createChannel();
  void configureChannel(webrtc::voe::Channel& channel, bool local, const webrtc::CodecInst& send,
                        const std::vector<webrtc::CodecInst>& receive);
  webrtc::voe::Channel* channel(int id);
  void deleteChannel(int id);

  int processRecordedBlock(int channelId, int16_t* samples, int rate, int channels, int samplesPerChannel,
                           int delayMs, int drift, int micLevel, bool keyPressed);
  void voiceEnergyStep(const webrtc::AudioFrame& frame);
  void applySecondGainStage(webrtc::AudioFrame& frame);
  void toSendFormat(webrtc::voe::Channel* sendChannel, webrtc::AudioFrame& frame);
  // The played mix as the echo canceller's reference, at the rate recorded blocks are processed at
  // (mono when converted; the mix itself when the rates agree). Under the engine lock.
  const webrtc::AudioFrame& renderReference(const webrtc::AudioFrame& mix);
  void speechWhileMutedStep(const int16_t* samples, int rate, int channels);
  bool startModulePlayout();
  bool startModuleRecording();
  void closeSecondModule();
  void readFileBlock(int16_t* samples, size_t& samplesPerChannel, size_t& channels, uint32_t& rate);

  const int instanceId_;
  std::atomic<bool> meeting_{false};
  webrtc::AudioFrame mixFrame_;  // the partners' mix, at mixRate_ and mixChannels_
  int mixRate_ = 16000;
  size_t mixChannels_ = 1;
  webrtc::PushResampler playoutResampler_;  // the mix to the device's format
  webrtc::AudioFrame recordFrame_;
  webrtc::PushResampler captureResampler_;  // the microphone to the send codec's format
  webrtc::AudioFrame partnerFrame_;
  AudioLevelMeter inputMeter_;  // before processing
  // Under the engine lock: the rate recorded blocks were last processed at (0 before the first),
  // and the played mix brought to it for the echo canceller.
  int processedRate_ = 0;
  int referenceResult_ = -1;  // of the last played block's analysis
  webrtc::PushResampler referenceResampler_;
  webrtc::AudioFrame referenceFrame_;
  uint32_t recordLevelBlocks_ = 0;
  double secondGainDb_ = 0;
  bool fec_ = false;

  rtc::CriticalSection callbackLock_;
  AudioDeviceCallback* callback_ = nullptr;

  AtomicFlag micMuted_, fullMute_, speakerMuted_, recordingWanted_, playoutWanted_;
  std::atomic<bool> playoutRunning_{false};
  std::unordered_map<std::string, DeviceEntry> recordMap_, playoutMap_;
  std::vector<std::string> recordOrder_, playoutOrder_;  // map order for listing
  DeviceEntry currentRecord_, currentPlayout_;
  uint32_t playoutClockMs_ = 0;
  // Stage times (RORA_STAGE_TRACE), playout thread only: the packet each channel played last.
  std::map<int, uint32_t> tracedPlayout_;
  uint32_t tracedPlayoutBlocks_ = 0;
  bool initialized_ = false;
  std::atomic<bool> statisticsInitialised_{false};
  rtc::CriticalSection deviceLock_;
  ElapsedTimer recordActivity_, playoutActivity_, holdTimer_, muteTimer_, lastNonSilent_;
  uint32_t recordBlocks_ = 0;
  AtomicCounter encodeBitrate_{64};

  rtc::CriticalSection partnerLock_, channelMapLock_;
  std::map<int, int> partners_;   // peer id -> channel id
  std::map<int, int> channelPeers_;  // channel id -> peer id
  int localChannel_ = -1;
  AtomicFlag hold_;  // a held call sends and plays silence; the call process holds no call, so it stays 0
  int16_t silence_[3840] = {0};
  int opusComplexity_ = 10;
  webrtc::CodecInst sendCodec_;
  std::vector<webrtc::CodecInst> supportedCodecs_;
  AudioDeviceSettings settings_;
  AtomicFlag nackEnabled_;
  AudioLevelMeter playoutMeter_, micMeter_;
  rtc::CriticalSection secondSourceLock_;
  rtc::CriticalSection engineLock_;
  std::atomic<int> frameTimeMs_{20};  // set by the owner, read on the encoding thread
  int savedFrameTimeMs_ = 0;
  int savedBitrate_ = 0;

  // Voice activity (levels and activity monitoring).
  VoiceActivityMeter micVad_, mutedVad_;
  ElapsedTimer noVoiceTimer_, voiceTimer_, speechTimer_, silenceTimer_, reportTimer_;
  // Counted on the encoding thread, collected by the statistics.
  std::atomic<bool> voiceSeen_{false};
  std::atomic<int> voicedMs_{0};
  std::atomic<int> lastVoicedMs_{0};
  std::atomic<int> speechReports_{0};  // the mute resets it on the caller's thread, the encode path counts
  // Measured on the audio and statistics threads, read from any thread.
  std::atomic<int> micInputLevel_{-1}, inputLevel_{-1}, outputLevel_{-1};
  // Levels of the last statistics refresh, and the second gain stage's running estimates.
  std::atomic<float> speechLevel_{-128}, limiterLevel_{-128};
  std::atomic<float> liveSpeechLevel_{-128}, liveLimiterLevel_{-128};
  // One statistics pass at a time: the controller's tick and the owner's figures both run it.
  rtc::CriticalSection levelsLock_;
  LockedIntWindow recordLevelWindow_{12};
  LockedIntWindow voiceFlagWindow_{12};

  std::unique_ptr<webrtc::WavReader> wavReader_;
  // Written under engineLock_; the capture thread looks at it first without the lock.
  std::atomic<bool> recordFromFile_{false};
  webrtc::PushResampler fileResampler_;
  std::vector<int16_t> fileBuffer_;

  std::unique_ptr<SpectrumAnalyzer> playoutAnalyzer_, recordAnalyzer_;
  SecondSourceMixer secondMixer_;

  rtc::scoped_refptr<GenericAudioDevice> preferredRecord_, preferredPlayout_;
  DeviceEntry defaultRecord_, defaultPlayout_;
  // Set by the application's worker while the device checks read them.
  std::atomic<bool> followDefaultRecord_{false}, followDefaultPlayout_{false};
  bool handsFreeMic_ = false;
  std::string handsFreeBase_;
  DeviceEntry handsFreeSpeaker_;
  bool handsFreeFound_ = false;
  int noOutputCount_ = 0, noInputCount_ = 0;

  rtc::scoped_refptr<webrtc::AudioDeviceModule> module_, secondModule_;
  // Guards module_ being replaced against the statistics reading it from another thread.
  mutable rtc::CriticalSection moduleRefLock_;
  VoiceApm* apm_ = nullptr;
  std::atomic<int> micScale_{255};  // set by the owner, applied on the capture thread
  std::list<SecondSourceBlock> secondQueue_;
  std::unique_ptr<WebRtcAmplifier> amplifier_;
  bool speakerUnmutedByEngine_ = false;
  int agcMode_ = 2;
  int agcMaxLevel_ = 255;

  // Voice channels: the local send channel and the partners' channels.
  std::mutex channelsLock_;
  std::map<int, std::unique_ptr<webrtc::voe::Channel>> channels_;
  int nextChannelId_ = 0;
};

}  // namespace rora
