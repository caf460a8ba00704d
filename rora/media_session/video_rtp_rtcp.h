// Video session: the kit's RTP/RTCP module for one video stream with the video receive path, RTT
// statistics, payload router and lip sync. Packets leave and arrive through the owner's callback.
// On top: NACK suppression while the partner's video is suspended, frame-start detection for the
// relay packetization, RTCP summaries, and the target-bitrate control that turns the congestion
// controller's estimate into the encoder's target, the pacing rates and the suspension of video.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/video_codec.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtp/payload_router.h"
#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/rtp_rtcp.h"
#include "platform/vcm/voe_video_sync.h"
#include "rora/bw_estimate/bandwidth_profile.h"
#include "rora/common/refusal_log.h"
#include "rora/media_session/rtcp_summary.h"
#include "rora/network/yrtp_packet.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"
#include "rora/webrtc/video/vie_receiver.h"
#include "rora/webrtc/video/vie_sync_module.h"
#include "rora/ycommon/frame_start_detector.h"
#include "rora/ycommon/timers.h"

namespace webrtc {
class VideoCodingModuleImpl;
}

namespace rora {

class AudioDevice;
class AudioRtpRtcp;
class VideoAudioSync;
class WebRtcVideoCoding;

class VideoRtpRtcp : public webrtc::BitrateObserver,
                     public webrtc::RtpFeedback,
                     public webrtc::Transport,
                     public webrtc::RtcpIntraFrameObserver,
                     public webrtc::CallStatsObserver,
                     public webrtc::MultiSyncCallback,
                     public webrtc::ViEReceiver::ViEReceiverCb,
                     public webrtc::RtpSyncStatistician::RtpSyncStatisticianCallback {
 public:
  static constexpr int kSuspendedPayloadType = 101;
  static constexpr int kRedPayloadType = 118;
  static constexpr int kUlpfecPayloadType = 119;

  // The parts of the session the bitrate control drives: encoder, pacer, send-side estimator,
  // the module's NACK rate and payload-type override.
  class Links {
   public:
    virtual ~Links() = default;
    virtual void setEncoderTarget(uint32_t bps, uint8_t fractionLost, int64_t rttMs) = 0;
    virtual void setPacingRates(int kbps, int maxKbps, int minKbps) = 0;
    virtual uint32_t nackBitrateBps() = 0;
    virtual uint32_t availableBandwidthBps() = 0;
    virtual void setSendSideEstimate(uint32_t bps) = 0;
    virtual void setPayloadTypeOverride(int payloadType) = 0;
    virtual float congestionWindowFillRatio() = 0;
    // The payload router's send bitrate of its modules.
    virtual void setSendBitrate(uint32_t /*bps*/) {}
  };
  class VideoRtpRtcpCallback {
   public:
    virtual ~VideoRtpRtcpCallback() = default;
    virtual void onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) = 0;
    virtual void onSendVideoRtcp(const uint8_t* data, size_t length) = 0;
    virtual void onKeyFrameRequest(uint32_t ssrc) = 0;
    virtual void onBandwidthProfile(const BandwidthProfilePtr& profile) = 0;
    virtual void onVideoRtt(int64_t rttMs) = 0;
    // Answers the target it held before.
    virtual uint32_t onVideoTargetBitrate(uint32_t bps) = 0;
    virtual void onVideoSuspended(bool suspended, int reason) = 0;
    virtual void onVideoNetworkChanged(uint32_t targetBps, uint8_t fractionLost, int64_t rttMs, float fillRatio) = 0;
    virtual bool acceptVideoPacket(const webrtc::RTPHeader& /*header*/) { return true; }
  };
  using Callback = VideoRtpRtcpCallback;

  struct Config {
    webrtc::ProcessThread* processThread = nullptr;
    webrtc::cc::CongestionControllerInterface* congestionController = nullptr;  // borrowed, required
    WebRtcVideoCoding* videoCoding = nullptr;                                    // borrowed
    AudioDevice* audioDevice = nullptr;         // its voice channels, for lip sync
    // One-to-one calls: the stream to synchronise with. Shared: the lip-sync step on the process
    // thread reads its module for as long as this session lives, which may be past the owner's
    // release of the audio session when a media thread still holds this one.
    std::shared_ptr<AudioRtpRtcp> audioSession;
    int callType = 0;                           // 0 one-to-one, 1 MCU, 2 SFU
    std::shared_ptr<webrtc::RtpSyncStatistician> syncStatistician;
    const webrtc::Clock* clock = nullptr;       // null: the real-time clock
    bool alwaysLayeredHistory = false;          // the meeting engine's packet history
    bool keepStartOnZero = false;               // the meeting's session: a start of 0 keeps the current one
    bool deliverPaddedPayloads = false;         // the meeting's receiver: padded packets are delivered too
  };

  struct StreamStats {
    uint32_t fractionLost = 0;
    int32_t cumulativeLost = 0;
    uint32_t extendedHighestSequenceNumber = 0;
    uint32_t jitterMs = 0;
    uint32_t maxJitterMs = 0;
    uint32_t maxFractionLost = 0;
  };
  struct BitrateInfo {
    int64_t rttMs = 0;
    int estimateKbps = 0;
    int remoteEstimateKbps = 0;  // the receive-side (REMB) estimate of the partner's video
    int sendKbps = 0;
    int targetKbps = 0;
  };
  struct BweParams {
    int rtcpTimeoutMs = 3000;
    bool decreaseByStep = false;
    int holdThresholdKbps = 150;
    int stableTimeMs = 10000;
    int holdTimeMs = 3000;
    int holdToInc = 2;
    int holdToIncThreshold = 300;
    float bweLimitRate = 1.5f;
    int bweLimitThreshold = 150;
    int bweMinResetMs = 2000;
    int suspendThresholdKbps = 60;
    int suspendTimeMs = 3000;
    int resumeTimeMs = 3000;
    int nackOffTimeMs = 200;
    bool subtractNackOverhead = true;
  };

  // The bitrate control alone, over the given links (no module, no receive path).
  VideoRtpRtcp(Links* links, Callback* callback, int callType = 0);
  // The whole session over the kit's module and the video receive path.
  explicit VideoRtpRtcp(const Config& config);
  ~VideoRtpRtcp() override;
  VideoRtpRtcp(const VideoRtpRtcp&) = delete;
  VideoRtpRtcp& operator=(const VideoRtpRtcp&) = delete;

  // ---- session
  void setCallback(Callback* callback) { callback_ = callback; }
  void setLocalSsrc(uint32_t ssrc);
  uint32_t localSsrc() const;
  uint32_t remoteSsrc() const;
  bool registerPayload(const webrtc::VideoCodec& codec);
  int setFecStatus(bool on);
  // Applies the coding module's FEC request to the module and answers what the module sends
  // (bit/s): video, NACK and FEC.
  void setProtection(const webrtc::FecProtectionParams* deltaParams, const webrtc::FecProtectionParams* keyParams,
                     uint32_t* sentVideoRate, uint32_t* sentNackRate, uint32_t* sentFecRate);
  void setPacketizationMode(int mode);
  int packetizationMode() const { return packetizationMode_; }  // Read by the session tests
  void setRembStatus(bool on);
  // `arrival`: receive time of the packet. `header` receives the parsed header.
  void incomingRtpPacket(const PacketTime& arrival, const YRTPPacket* packet, webrtc::RTPHeader* header);
  void incomingRtcpPacket(const YRTPPacket* packet);
  void markActivity();
  int64_t lastRtcpActivityMs() const { return lastRtcpMs_; }  // Read by the RTCP time-out tests
  void requestKeyFrame();
  bool sendNack(const uint16_t* sequenceNumbers, uint16_t count);
  bool nackEnabled() const { return nackEnabled_; }  // Read by tests: NACK off while the partner's video is suspended
  int configureAvSync(int voiceChannel, uint32_t audioSsrc);
  // true while the partner's video is off: switches the synchronisation off; false switches it on.
  // The one-to-one peer calls it on every partner camera state.
  void setAvSyncActive(bool active);
  void rtcpStatistics(RtcpReportSummary* summary, StreamStats* stats);
  void groupRtcpStatistics(std::map<uint32_t, StreamStats>* perSsrc, RtcpReportSummary* summary);
  RtcpReportSummary lastReport() const;
  webrtc::ReceiveStatistics* receiveStatistics() const;
  webrtc::PayloadRouter* payloadRouter() { return payloadRouter_.get(); }
  webrtc::RtpRtcp* rtpRtcpModule() const { return module_.get(); }
  // Read by the lip-sync tests.
  webrtc::ViESyncModule* syncModule() const { return syncModule_.get(); }
  VideoAudioSync* avSync() const { return avSync_.get(); }

  // ---- bitrate control
  void updateBitrateLimit(int minKbps, int maxKbps);
  // Read by the peers' bitrate tests: the limits the session applies.
  int minBitrateKbps() const { return minKbps_.load(); }
  int maxBitrateKbps() const { return maxKbps_.load(); }
  void setLossThresholds(int lowPercent, int highPercent, int lowRttMs, int highRttMs);
  // Forgets the bitrate control's history: hold and suspend timers, round-trip times, the last
  // RTCP time. The limits and settings stay.
  void clear();
  void setFastStartParams(int thresholdKbps, int percent);
  BitrateInfo bitrateInfo() const;
  int fpsForBitrate(int kbps);  // Test seam: the profile's frame rate for a rate, checked by the profile tests.
  // The id of the profile for that rate, 0 when none.
  int profileIdForBitrate(int kbps);
  // The receive-side estimator takes the frame rate of the profile with that id; nothing for an
  // id the table lacks.
  void applyProfileId(int id);
  void fillBweStatistics(webrtc::ReceiveBandwidthEstimatorStats* stats);  // Test seam: the receive-side estimator figures, read by their test.

  void enableBwEstimate(bool on, int fixedKbps);  // Test seam: the target tests fix the estimate with it.
  void setBitrateLimit(int minKbps, int startKbps, int maxKbps);
  void setMaxBitrateOverride(int kbps);  // Test seam: the target-clamp tests set an override.
  // A ceiling on the target for the network the call runs over (kbit/s, 0: none).
  void setNetworkBitrateCap(int kbps) { networkCapKbps_ = kbps; }
  int networkBitrateCapKbps() const { return networkCapKbps_.load(); }  // Read by the peer tests
  void setBweParams(const BweParams& params);
  BweParams bweSettings() const { return bweParams(); }  // Read by the group and meeting peer tests
  void setUseProfileBitrate(bool on) { useProfileBitrate_ = on; }
  void setRttLimitEnabled(bool on) { rttLimit_ = on; }
  void disableBitrateHold() {
    rtc::CritScope cs(&paramsLock_);
    params_.holdThresholdKbps = 0;
  }
  void setLegacyPartner(bool legacy) { legacyPartner_ = legacy; }
  bool legacyPartner() const { return legacyPartner_; }  // Read by the call start tests
  // Time of the last RTCP received, engine-clock ms (0: none yet).
  void setLastRtcpTimeMs(int64_t ms) { lastRtcpMs_ = ms; }  // Test seam: ages the last report for the RTCP time-out tests.

  void onNetworkChanged(uint32_t estimateBps, uint8_t fractionLost, int64_t rttMs);
  // Read by tests: the loss thresholds the peers configure.
  int lowLossPercent() const { return lowLoss_; }
  int highLossPercent() const { return highLoss_; }
  void checkRtcpTimeout();
  void resumeVideo(int reason);
  // Skipped while video runs and either flag is set.
  void checkSuspendResume(bool skipA, bool skipB);
  // A failed list keeps the built-in profiles.
  void loadBandwidthProfiles(const std::string& text, const BandwidthProfileIntervals& intervals,
                             BandwidthProfileManager::BandwidthProfileManagerCb* callback);

  // Read by tests: the target the session applied and whether video is suspended.
  int currentTargetKbps() const { return currentTargetKbps_; }
  bool isSuspended() const { return suspended_; }
  BandwidthProfileManager& profiles() { return *profiles_; }

  // ---- kit interfaces
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) override {
    onNetworkChanged(bitrateBps, fractionLoss, rttMs);
  }
  void OnRtcpReceiverReport(const webrtc::ReportBlockList& blocks, int64_t rttMs, int64_t nowMs) override;
  int32_t OnInitializeDecoder(int8_t, const char*, int, size_t, uint32_t) override { return 0; }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  bool SendRtcp(const uint8_t* packet, size_t length) override;
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override;
  void OnLocalSsrcChanged(uint32_t oldSsrc, uint32_t newSsrc) override;  // Slot of the kit's intra-frame observer: a local SSRC change
  void OnReceivedSLI(uint32_t ssrc, uint8_t pictureId) override;
  void OnReceivedRPSI(uint32_t ssrc, uint64_t pictureId) override;
  void OnMultiSyncNotify(uint32_t ssrc, int value) override;
  void OnRttUpdate(int64_t avgRttMs, int64_t maxRttMs) override;
  void onIncomingRtpPacket(const uint8_t* packet, size_t length, const webrtc::RTPHeader& header) override;
  void OnRtpTiming(uint32_t ssrc, uint32_t rtpTimestamp, int64_t receiveTimeMs) override;
  void OnPacketTiming(uint32_t ssrc, uint32_t senderNtpSeconds, uint32_t senderNtpFraction, uint32_t rtpTimestamp,
                      uint32_t arrivalNtpSeconds, uint32_t arrivalNtpFraction) override;

 private:
  class ModuleLinks;
  class EstimatorSource;
  class PacketTypeCounters;
  class ReportForwarder;

  void applyTarget(uint32_t targetBps);
  int avgRtt() const;
  void setUpSession();

  Links* links_;
  // May be set while the module already runs on the process thread.
  std::atomic<Callback*> callback_;
  const int callType_;
  const bool alwaysLayeredHistory_ = false;
  const bool keepStartOnZero_ = false;
  const bool deliverPaddedPayloads_ = false;
  webrtc::ProcessThread* const processThread_ = nullptr;
  webrtc::cc::CongestionControllerInterface* const cc_ = nullptr;
  WebRtcVideoCoding* const videoCoding_ = nullptr;
  webrtc::VideoCodingModuleImpl* codingModule_ = nullptr;
  AudioDevice* const audioDevice_ = nullptr;
  const std::shared_ptr<AudioRtpRtcp> audioSession_;
  const std::shared_ptr<webrtc::RtpSyncStatistician> syncStatistician_;
  const webrtc::Clock* const clock_ = nullptr;
  std::unique_ptr<PacketTypeCounters> packetTypeCounters_;
  mutable rtc::CriticalSection ssrcLock_;
  uint32_t localSsrc_ = 0, remoteSsrc_ = 0;
  std::unique_ptr<EstimatorSource> estimatorSource_;
  std::unique_ptr<webrtc::ViEReceiver> receiver_;
  webrtc::CallStats callStats_;
  std::unique_ptr<webrtc::RtcpRttStats> rttAdapter_;
  std::unique_ptr<webrtc::PayloadRouter> payloadRouter_;
  std::vector<webrtc::RtpRtcp*> modules_;
  std::unique_ptr<VideoStatisticsProxy> statisticsProxy_;
  std::unique_ptr<ReportForwarder> reportForwarder_;
  std::unique_ptr<webrtc::RtpRtcp> module_;
  std::unique_ptr<webrtc::ViESyncModule> syncModule_;
  std::unique_ptr<VideoAudioSync> avSync_;
  std::unique_ptr<ModuleLinks> moduleLinks_;
  std::unique_ptr<webrtc::RtpHeaderParser> headerParser_;
  mutable rtc::CriticalSection reportLock_;
  RtcpReportSummary report_;
  std::atomic<int> packetizationMode_{2};  // set by the call set-up, read by the receive path
  FrameStartDetector frameStart_;
  // Received packets whose RTP header does not parse: one line a second.
  RefusalLog invalidRtpLog_;
  ElapsedTimer nackOffTimer_;
  std::atomic<bool> nackEnabled_{true};
  std::atomic<int> lowLoss_{2}, highLoss_{10};
  std::atomic<bool> bweOn_{true};
  std::atomic<int> fixedKbps_{200};
  std::atomic<int> minKbps_{200};
  std::atomic<int> maxKbps_{1500};
  std::atomic<int> maxOverrideKbps_{0};
  std::atomic<int> networkCapKbps_{0};
  std::atomic<uint32_t> lastEstimateBps_{0};
  std::atomic<int64_t> lastRttMs_{0};
  std::atomic<uint8_t> lastFractionLost_{0};
  std::atomic<int> currentTargetKbps_{0};
  std::atomic<int64_t> lastRtcpMs_{0};  // last RTCP activity, engine-clock ms (0: none yet)
  rtc::CriticalSection rttLock_;
  int64_t rtts_[5] = {};
  int rttCount_ = 0;
  int rttNext_ = 0;
  std::shared_ptr<BandwidthProfileManager> profiles_;
  bool useProfileBitrate_ = false;
  bool rttLimit_ = false;
  // Set on the owner's thread, read on the congestion and network threads.
  mutable rtc::CriticalSection paramsLock_;
  BweParams params_;
  BweParams bweParams() const {
    rtc::CritScope cs(&paramsLock_);
    return params_;
  }
  void clearPayloadTypeOverride();
  ElapsedTimer stableTimer_, holdTimer_, belowTimer_, aboveTimer_;
  ElapsedTimer timeoutBelowTimer_, timeoutAboveTimer_;  // the RTCP time-out's suspension
  // The suspension decisions come from the network-change thread, the owner's periodic job and its
  // resume request: one at a time, each change of the flag reported once, in order.
  rtc::CriticalSection suspendLock_;
  std::atomic<bool> suspended_{false};
  bool payloadTypeOverridden_ = false;  // the RTCP time-out's suspension marks the frames (under suspendLock_)
  std::atomic<bool> legacyPartner_{false};  // set at the call start, read on the RTCP thread
};

}  // namespace rora
