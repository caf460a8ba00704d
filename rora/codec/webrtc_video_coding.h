// The per-peer video engine. Send side: scales captured frames to the encode size, runs them
// through the encoder of the codec id, falls back to smaller sizes the encoder refuses, carries
// out encoder resets and hands encoded images to the video RTP/RTCP module. Receive side: owns
// the per-SSRC coding module, gives each received stream a receiver on one of its decode
// threads, parks unused receivers in a cache, resets failing decoders and couples each stream
// to its multi-stream sync module. Everything the peer must act on arrives through
// WebRtcVideoCodingCallback.
//
// Entry points of the RTP sessions: setRtpRtcpModule (encoded frames leave through its
// RoutePayload) and incomingPacket (depacketized payloads of received RTP packets).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/media/scaler.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_encoder.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtp/payload_router.h"
#include "platform/vcm/voe_video_sync.h"
#include "rora/codec/rora_decoder_thread.h"
#include "rora/common/refusal_log.h"
#include "rora/codec/y_video_encoder_bitrate_observer.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"
#include "rora/webrtc/modules/video_coding/video_coding_impl.h"
#include "rora/webrtc/video/vie_receiver.h"
#include "rora/webrtc/video/vie_sync_module_cg.h"

namespace rora {

// Codec ids of the engine.
enum VideoCodecId {
  kCodecIdVp8 = 1,
  kCodecIdVp9 = 2,
  kCodecIdNone = 3,
  kCodecIdH264 = 4,
  kCodecIdH265 = 5,
  kCodecIdH264Layered = 50,
  kCodecIdH264SimulcastOpenH264 = 60,
  kCodecIdH264SimulcastX264 = 61,
};

// Reasons of an encoder reset.
enum EncoderResetReason {
  kResetToCamera = 0,
  kResetToScreenShare = 1,
  kResetH264 = 2,
  kResetH264HardwareFallback = 3,
  kResetBitrateIgnored = 4,
  kResetSoftwareFallback = 6,
};

class WebRtcVideoCoding : public webrtc::EncodedImageCallback,
                          public webrtc::VCMPacketizationCallback,
                          public webrtc::VCMProtectionCallback,
                          public webrtc::VideoEncoderRateObserver,
                          public webrtc::VCMReceiveCallback,
                          public webrtc::VCMReceiveStatisticsCallback,
                          public webrtc::VCMDecoderTimingCallback,
                          public webrtc::VCMFrameTypeCallback,
                          public webrtc::VCMPacketRequestCallback,
                          public webrtc::VCMRenderBufferSizeCallback,
                          public webrtc::ViESyncCGCallback,
                          public webrtc::VideoPacketSink,
                          public webrtc::Module {
 public:
  class WebRtcVideoCodingCallback {
   public:
    virtual void requestKeyFrame() = 0;
    virtual void resendPacketsOfLayers(const webrtc::LayerNackLists& layerLists, uint32_t partnerSsrc) = 0;
    virtual void resendPackets(const uint16_t* sequenceNumbers, uint16_t count) = 0;
    virtual void onDecodedFrame(webrtc::VideoFrame& frame) = 0;
    virtual void onEncodedImage(const webrtc::EncodedImage& image) = 0;
    virtual void onPartnerFrameDecoded(uint32_t /*ssrc*/, int64_t /*keyFrames*/, int64_t /*deltaFrames*/) {}
    virtual void onDecodedFrameTotals(int64_t keyFrames, int64_t deltaFrames) = 0;
    virtual void onProtectionRequest(const webrtc::FecProtectionParams* deltaFecParams,
                                     const webrtc::FecProtectionParams* keyFecParams, uint32_t* sentVideoRate,
                                     uint32_t* sentNackRate, uint32_t* sentFecRate) = 0;
    virtual void onEncoderReset(int reason) = 0;
    virtual void onEncodeSizeNotSupported(int codec, int width, int height) = 0;
    virtual void onEncoderTypeChange(bool hardware) = 0;
    virtual void onSyncStream(uint32_t ssrc) = 0;
    virtual void onDecoderReset(int reason, uint32_t partnerSsrc) = 0;
    virtual void onDecoderChange(int value) = 0;

   protected:
    virtual ~WebRtcVideoCodingCallback() = default;
  };

  struct LayerConfig {
    int temporalLayers = 0;
    int spatialLayers = 0;
    std::vector<webrtc::SpatialLayer> layers;
    webrtc::LayerBandwidthProfiler* layerSizeProvider = nullptr;
  };

  struct EncoderParams {
    int width = 1280;
    int height = 720;
    int qpMin = 0;
    int qpMax = 40;
    std::string x264Tune;
    std::string x264Preset;
    std::string x265Tune = "grain,zerolatency";
    std::string x265Preset = "veryfast";
    int maxBitrate = 1500;
    int minBitrate = 200;
    int startBitrate = 200;
    int maxFramerate = 30;
    int encodeThreads = 2;
    bool timebaseEncoding = false;
    bool frameDropper = true;
    int minVideoDelayMs = 150;
    int maxVideoDelayMs = 1000;
    bool videoFec = false;
    int rateControl = 2;
    int hwBitrateMode = 0;
    bool videoEncoderFb = true;
    int incResTime = 2000;
    int codec = kCodecIdH264;
    bool sendDisabled = false;
    bool codecFlag = true;
    int hevcEncoderMode = 0;
    int hevcDecoderMode = 2;
    bool bitrateNotWorkingFix = true;
    int bitrateNotWorkingSeconds = 6;
    float bitrateNotWorkingRatio = 0.3f;
    bool removeUnusedReceiver = false;
    LayerConfig layers;
    int resetDecoderOnError = 0;
    int profileH264 = -1;
    int levelH264 = -1;
    // Kept but not read by the engine.
    int hevcMaxBitrate = 1500;
    int hevcMinBitrate = 200;
    int hevcStartBitrate = 200;
    bool hwVideoEncoder = false;
    int packetMode = 2;
    int socHwSupport = 0;
  };

  struct VideoStreamInfo {
    int state = 0;  // 0 new, 2 receiver on a decode thread, 1 also A/V sync active
    int64_t lastUsedMs = 0;
    int64_t lastDecoderResetMs = -1;
    int voiceChannel = -1;
    std::unique_ptr<webrtc::ViESyncModuleCG> syncModule;
    bool syncRegistered = false;
  };

  static constexpr int64_t kProcessIntervalMs = 10000;
  static constexpr int64_t kSyncIdleMs = 5000;
  static constexpr int64_t kDecoderResetHoldMs = 5000;
  static constexpr int64_t kCacheTrimIntervalMs = 10000;
  static constexpr int kDefaultEncodeResolution = 360;
  static constexpr size_t kDefaultMaxPayloadSize = 1400;

  WebRtcVideoCoding();
  // `meetingForm`: the meeting engine's form: decode threads without a wake event, the simulcast
  // encoder's meeting form, and encoder resets reported as 1 (the hardware encoder was replaced by
  // x264) or 0.
  WebRtcVideoCoding(webrtc::CallType callType, std::shared_ptr<webrtc::RtpSyncStatistician> audioSyncStatistician,
                    std::shared_ptr<webrtc::RtpSyncStatistician> videoSyncStatistician, bool meetingForm = false);
  ~WebRtcVideoCoding() override;

  int start();
  int stop();

  // ---- set-up by the peer
  void setEncoderParams(const EncoderParams& params);
  bool initEncoder();
  void registerCallback(WebRtcVideoCodingCallback* callback);
  void setRtpRtcpModule(webrtc::PayloadRouter* module);
  void setAudioVideoSync(webrtc::VoEVideoSync* sync) { audioVideoSync_ = sync; }
  void setMaxPayloadSize(size_t bytes) { maxPayloadSize_ = bytes; }

  // ---- getters and small setters
  webrtc::ProcessThread* getProcessThread() { return processThread_.get(); }
  webrtc::VideoCodingModuleImpl* getCodingModule() { return codingModule_.get(); }
  std::vector<webrtc::VideoCodec> getReceiveCodecs() const;
  webrtc::VideoCodec getCodecSettings() const;
  void setCodecSettings(const webrtc::VideoCodec& codec);
  int getEncoderCodecType() const { return runningCodec_.load(); }
  int getConfiguredCodec() const { return configuredCodec_.load(); }  // Read by the codec-change tests
  uint8_t getSendQuality() const { return qualityId_.load(); }
  int getEncodeResolution() const { return encodeResolution_.load(); }
  bool isHardwareEncoder() const { return hardwareSelected_; }
  bool isHardwareHevcEncoderSupported() const { return hardwareHevcEncoderSupported_; }
  int64_t getHevcEncodeSeconds() const;
  int32_t getReceiveStat(uint32_t ssrc);
  int32_t getReceiveStatDefault() { return getReceiveStat(0); }
  void getReservedStats(int& first, int& second);
  int32_t requestKeyFrame();
  int32_t setEncodeBitrate(int kbps);
  void setPacketMode(int mode);
  // Read by tests: the decode threads and what each holds (thread balance, meeting form).
  int numberOfDecodeThreads() const { return static_cast<int>(decodeThreads_.size()); }
  RoraDecoderThread* decodeThread(int i) { return decodeThreads_[i].get(); }
  // Test seam: the receivers kept, for the partner leave tests.
  size_t receiverCacheSize() const;
  // Test seam: a receive stream's state, for the request tests.
  int streamState(uint32_t ssrc) const;

  // ---- encoder side
  int registerEncoder(int codec, int mode, int bitrateMode);
  void reconfigureEncoder(int codec, int mode, int bitrateMode);
  int changeEncoderCodec(int codec);
  int setPartnerHevcDecodeState(int codec, int state);
  void encodeFrame(const webrtc::VideoFrame& frame);
  void changeEncodeResolution(int resolution);
  void setFixedResolution(int resolution, bool fixed);
  int setSendQuality(uint8_t qualityId);
  void setEncoderFramerate(int fps);
  void resetEncoder(int reason);
  void resetEncoderH264();
  bool resetEncoderIfBitrateIgnored();
  bool detectSlowEncode(int thresholdMs, int maxSlowDurationMs, int measuredMs);
  // Settings of a codec id at a size (the encode size when either side is 0 or less).
  webrtc::VideoCodec buildCodecSettings(int codec, int width, int height) const;
  // The software encoder adapter of a codec id (null for an unknown one).
  static webrtc::VideoEncoder* createEncoder(int codec, bool meetingForm = false);

  // ---- receive side
  int32_t incomingPacket(const uint8_t* payload, size_t length, const webrtc::WebRtcRTPHeader& header) override;
  void setReceiveStream(uint32_t ssrc, bool add);
  int configureAvSync(int voiceChannel, uint32_t ssrc);
  void getAvSyncStats(uint32_t ssrc, int* relativeDelay, int* targetAudioDelay, int* targetVideoDelay);
  bool onMultiSyncUpdate(uint32_t ssrc, int value);
  void setAvSyncEnabled(uint32_t ssrc, bool on);

  // ---- kit callbacks
  int32_t Encoded(const webrtc::EncodedImage&, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader*) override {
    return 0;
  }
  int32_t SendData(uint8_t payloadType, const webrtc::EncodedImage& encodedImage,
                   const webrtc::RTPFragmentationHeader* fragmentation,
                   const webrtc::RTPVideoHeader* rtpVideoHdr) override;
  int ProtectionRequest(const webrtc::FecProtectionParams* deltaFecParams,
                        const webrtc::FecProtectionParams* keyFecParams, uint32_t* sentVideoRate,
                        uint32_t* sentNackRate, uint32_t* sentFecRate) override;
  void OnSetRates(uint32_t, int) override {}
  int32_t FrameToRender(webrtc::VideoFrame& frame) override;
  void OnIncomingPayloadType(int) override {}
  void OnDecoderChange(int value) override;
  void OnDecoderError(int consecutiveCount, int totalResetDecoder, uint32_t partnerSsrc) override;
  void OnDecoderReset(int reason, uint32_t partnerSsrc) override;
  void OnDecoderTiming(int, int, int, int, int, int, int) override {}
  int32_t RequestKeyFrame() override;
  int32_t SliceLossIndicationRequest(const uint64_t) override { return -1; }
  int32_t ResendPacketsOfLayers(const webrtc::LayerNackLists& layerLists, uint32_t partnerSsrc) override;
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override;
  void RenderBufferSizeMs(int) override {}
  void OnSyncStream(uint32_t ssrc) override;
  int64_t TimeUntilNextProcess() override { return kProcessIntervalMs; }
  void Process() override;

 private:
  using ReceiverPtr = std::shared_ptr<webrtc::vcm::VideoReceiver>;
  std::shared_ptr<VideoStreamInfo> findStream(uint32_t ssrc) const;
  std::shared_ptr<VideoStreamInfo> findOrCreateStream(uint32_t ssrc);
  int32_t setUpStream(uint32_t ssrc);
  RoraDecoderThread* leastLoadedThread();
  ReceiverPtr popCachedReceiver();
  void applyFrameSize(const webrtc::VideoFrame& frame, int resolution);
  // One line a second at most, with the count of the failures left out.
  void logEncodeFailure(int32_t err);
  void unregisterSync(VideoStreamInfo& info);

  const webrtc::CallType callType_;
  const bool meetingForm_;
  std::unique_ptr<webrtc::ProcessThread> processThread_;
  std::unique_ptr<webrtc::VideoCodingModuleImpl> codingModule_;
  std::unique_ptr<webrtc::VideoEncoder> encoder_;
  YVideoEncoderBitrateObserver bitrateObserver_;
  std::vector<std::unique_ptr<RoraDecoderThread>> decodeThreads_;
  webrtc::Scaler scaler_;
  int numberOfCores_ = 1;
  EncoderParams params_;
  std::atomic<int> configuredCodec_{kCodecIdH264};
  std::atomic<int> runningCodec_{kCodecIdH264};
  webrtc::VideoCodec sendCodec_;
  std::vector<webrtc::VideoCodec> receiveCodecs_;
  int encodeWidth_ = 1280;
  int encodeHeight_ = 720;
  size_t maxPayloadSize_ = kDefaultMaxPayloadSize;

  // Set by the owner; read on the encoder, decoder and process threads.
  std::atomic<WebRtcVideoCodingCallback*> callback_{nullptr};
  webrtc::PayloadRouter* rtpRtcpModule_ = nullptr;
  webrtc::VoEVideoSync* audioVideoSync_ = nullptr;
  std::shared_ptr<webrtc::RtpSyncStatistician> audioSyncStatistician_;
  std::shared_ptr<webrtc::RtpSyncStatistician> videoSyncStatistician_;

  std::atomic<int> encodeResolution_{kDefaultEncodeResolution};
  std::atomic<int> fallbackResolutionH265_{0};
  std::atomic<int> fallbackResolutionH264_{0};
  std::vector<int> unsupportedResolutionsH265_;
  std::vector<int> unsupportedResolutionsH264_;
  std::vector<int64_t> hevcOnOffTimes_;
  // Written under encoderLock_; the media check and the encoder thread read them without it.
  std::atomic<bool> hardwareSelected_{false};
  std::atomic<bool> hardwareRunning_{false};
  std::atomic<bool> resetPending_{false};
  std::atomic<int> resetReason_{-1};
  std::atomic<bool> h264HardwareFallback_{false};
  bool partnerCanDecodeHevc_ = false;
  bool hardwareHevcEncoderSupported_ = false;
  bool fixedResolution_ = false;
  std::atomic<uint8_t> qualityId_{0};
  int64_t slowEncodeStartMs_ = -1;
  bool slowEncode_ = false;
  int64_t increaseTimerStartMs_ = -1;  // the hold timer of resolution increases; -1 stopped
  int increaseTimerPeriodMs_ = 1000;
  int bitrateMode_ = 0;

  mutable std::shared_mutex streamsLock_;
  std::map<uint32_t, std::shared_ptr<VideoStreamInfo>> streams_;
  mutable rtc::CriticalSection cacheLock_;
  std::list<ReceiverPtr> receiverCache_;
  int64_t cacheLastAccessMs_ = -1;
  size_t cacheKeepCount_ = 0;
  std::atomic<int64_t> decodedKeyFrames_{0};
  std::atomic<int64_t> decodedDeltaFrames_{0};

  RefusalLog encodeFailureLog_;
  rtc::CriticalSection encoderLock_;
  rtc::CriticalSection transportLock_;
  rtc::CriticalSection streamSetupLock_;
};

}  // namespace rora
