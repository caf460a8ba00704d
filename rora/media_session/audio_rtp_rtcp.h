// Audio session: the kit's RTP/RTCP module for one audio stream with its receiver, payload
// registry, receive statistics and RTT statistics. Packets leave and arrive through the owner's
// callback; the session adds sender filtering, its own loss counter, packet durations, in-band FEC
// detection, a frame-time adaptation driven by the congestion controller's target and RTCP
// summaries for the call statistics.
#pragma once

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/remote_bitrate_estimator.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "platform/voice/audio_codec.h"
#include "rora/common/refusal_log.h"
#include "rora/media_session/rtcp_summary.h"
#include "rora/network/yrtp_packet.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sync_statistician.h"
#include "rora/ycommon/timers.h"

namespace rora {

class AudioRtpRtcp : public webrtc::Transport,
                     public webrtc::RtpData,
                     public webrtc::RtpFeedback,
                     public webrtc::RtpAudioFeedback,
                     public webrtc::RtpSyncStatistician::RtpSyncStatisticianCallback,
                     public webrtc::BitrateObserver,
                     public webrtc::Module {
 public:
  static constexpr int kTelephoneEventPayloadType = 106;
  static constexpr int kFillerPayloadType = 101;
  static constexpr int kRecentSequenceNumbers = 50;

  class AudioRtpRtcpCallback {
   public:
    virtual ~AudioRtpRtcpCallback() = default;
    virtual void onSendRtp(const uint8_t* data, size_t length, bool retransmission) = 0;
    virtual void onSendRtcp(const uint8_t* data, size_t length) = 0;
    virtual void onReceivedAudioPayload(const uint8_t* payload, size_t size,
                                        const webrtc::WebRtcRTPHeader& header) = 0;
    // `audioLevel`: the level extension's 0..127, negated when the voice bit is clear.
    virtual void onIncomingAudioPacket(uint32_t senderSsrc, int audioLevel, int durationMs,
                                       int sampleRateHz, bool direct, const sockaddr_storage& source,
                                       uint16_t sequenceNumber) = 0;
    // The jitter is still in RTP timestamp units.
    virtual void onRtcpReport(uint32_t remoteSsrc, const RtcpReportSummary& summary) = 0;
    // An Opus frame carrying in-band FEC is sent (`payloadBytes` its size) / was received.
    virtual void onSendingFec(size_t payloadBytes) = 0;
    virtual void onReceivedFec(uint32_t /*senderSsrc*/, size_t /*payloadBytes*/) {}
    // 0 means no change for either value.
    virtual void onAudioRateChange(uint32_t bitrateBps, int frameTimeMs) = 0;
    // The received payload switched between 16 kHz mono and 48 kHz stereo.
    virtual void onReceivedAudioFormatChanged() {}
    virtual bool acceptAudioSsrc(uint32_t /*senderSsrc*/) { return true; }
    virtual bool acceptAudioPacket(uint32_t /*senderSsrc*/, bool /*voiceActivity*/) { return true; }
  };

  struct Config {
    webrtc::ProcessThread* processThread = nullptr;
    // Borrowed; absent for group calls and calls without audio congestion control.
    webrtc::cc::CongestionControllerInterface* congestionController = nullptr;
    int callType = 0;  // 0 one-to-one, 1 MCU, 2 SFU
    std::shared_ptr<webrtc::RtpSyncStatistician> syncStatistician;
    const webrtc::Clock* clock = nullptr;  // null: the real-time clock
    // The meeting engine's packet history: repair requests for packets last sent more than
    // 500 ms ago are refused.
    bool alwaysLayeredHistory = false;
  };

  // Receive statistics of one stream.
  struct StreamStats {
    uint32_t jitterMs = 0;
    int32_t cumulativeLost = 0;
    uint32_t maxJitterMs = 0;
    uint8_t fractionLost = 0;
    uint8_t maxFractionLost = 0;
    uint32_t extendedHighestSequenceNumber = 0;
    size_t bytesReceived = 0;
    uint32_t packetsReceived = 0;
    int64_t rttMs = 0, maxRttMs = 0, minRttMs = 0, avgRttMs = 0;
  };

  explicit AudioRtpRtcp(const Config& config);
  ~AudioRtpRtcp() override;
  AudioRtpRtcp(const AudioRtpRtcp&) = delete;
  AudioRtpRtcp& operator=(const AudioRtpRtcp&) = delete;

  void setCallback(AudioRtpRtcpCallback* callback) { callback_ = callback; }
  int setLocalSsrc(uint32_t ssrc);
  uint32_t localSsrc() const { return localSsrc_; }  // Read by tests
  void setRemoteSsrc(uint32_t ssrc);
  uint32_t remoteSsrc() const;
  bool registerSendPayload(const webrtc::CodecInst& codec);
  bool registerReceivePayloads(const std::vector<webrtc::CodecInst>& codecs);
  void setAudioBitrates(int minKbps, int startKbps, int maxKbps);
  bool hasCongestionController() const { return congestionController_ != nullptr; }
  bool setFrameTimeMs(int ms);
  int maxFrameTimeMs() const { return maxFrameTimeMs_; }  // Read by the frame-time tests
  // Written by the owner whenever it switches the encoder's frame time.
  void setCurrentFrameTimeMs(int ms) { currentFrameTimeMs_ = ms; }
  void setFrameTimeAdaptation(bool on) { adaptFrameTime_ = on; }
  bool frameTimeAdaptation() const { return adaptFrameTime_; }  // Read by the peer set-up tests
  void enableAudioLevelHeader(bool on);

  // `arrivalUs` -1: unknown. `header` (may be null) receives the parsed header.
  bool incomingRtpPacket(const YRTPPacket* packet, int64_t arrivalUs, webrtc::RTPHeader* header = nullptr);
  int incomingRtcpPacket(const uint8_t* data, size_t length);
  void sendAudioFrame(webrtc::FrameType frameType, int8_t payloadType, uint32_t timestamp,
                      const uint8_t* payload, size_t size,
                      const webrtc::RTPFragmentationHeader* fragmentation);
  // A NACK for the stream `ssrc` (its sender's SSRC as an int); 0: for the remote SSRC. `bytes`
  // (may be null) receives the size of the NACK item that went out.
  bool sendNack(const uint16_t* sequenceNumbers, uint16_t count, int ssrc = 0, size_t* bytes = nullptr);

  // The last round-trip time the remote SSRC's reports gave; on a folded session, whose remote SSRC
  // sends no reports, the largest any partner's reports gave (taken when a report arrives, not per
  // call).
  int64_t rtt() const;
  // NACK packets the module received for our stream.
  int64_t receivedNackPackets() const;
  int lostPackets() const;
  bool hasCsrc(uint32_t ssrc) const;
  void addCsrc(uint32_t ssrc);

  bool receiveStatistics(RtcpReportSummary* summary, StreamStats* stats);
  bool groupReceiveStatistics(std::map<uint32_t, StreamStats>* perSsrc, RtcpReportSummary* summary);
  RtcpReportSummary lastReport() const;

  webrtc::RtpRtcp* rtpRtcpModule() const { return module_.get(); }
  webrtc::RtpReceiver* rtpReceiver() const { return receiver_.get(); }
  webrtc::ReceiveStatistics* receiveStatisticsObject() const { return receiveStatistics_.get(); }
  uint32_t targetBitrateBps() const { return targetBitrate_; }

  // The frame-time adaptation step (after each network change and at each process tick).
  void adaptFrameTime();

  // webrtc::Transport
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  bool SendRtcp(const uint8_t* packet, size_t length) override;
  // webrtc::RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payload, size_t size,
                                const webrtc::WebRtcRTPHeader* header) override;
  bool OnRecoveredPacket(const uint8_t* packet, size_t length) override;
  // webrtc::RtpFeedback
  int32_t OnInitializeDecoder(int8_t, const char*, int, size_t, uint32_t) override { return 0; }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t csrc, bool added) override;
  // webrtc::RtpAudioFeedback
  void OnPlayTelephoneEvent(uint8_t event, uint16_t lengthMs, uint8_t volume) override;
  // RtpSyncStatisticianCallback
  void OnRtpTiming(uint32_t ssrc, uint32_t rtpTimestamp, int64_t receiveTimeMs) override;
  void OnPacketTiming(uint32_t ssrc, uint32_t senderNtpSeconds, uint32_t senderNtpFraction,
                      uint32_t rtpTimestamp, uint32_t arrivalNtpSeconds,
                      uint32_t arrivalNtpFraction) override;
  // webrtc::BitrateObserver
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) override;
  // webrtc::Module
  int64_t TimeUntilNextProcess() override { return 1000; }
  void Process() override;

 private:
  class ReportObserver;

  // Received packets whose header does not parse: a line a second at most.
  RefusalLog parseFailureLog_;

  void onReceiverReport(const webrtc::ReportBlockList& blocks, int64_t rttMs);
  void trackSequenceNumber(uint16_t sequenceNumber);
  // Wraps in the upper 16 bits, the highest received sequence number in the lower (0 before any).
  uint32_t extendedHighestSequence() const;
  int packetDurationMs(int payloadType, int sampleRate, size_t channels, const uint8_t* payload,
                       size_t length) const;

  webrtc::ProcessThread* const processThread_;
  const webrtc::Clock* const clock_;
  webrtc::cc::CongestionControllerInterface* const congestionController_;
  const int callType_;
  const std::shared_ptr<webrtc::RtpSyncStatistician> syncStatistician_;

  std::unique_ptr<webrtc::ReceiveStatistics> receiveStatistics_;
  std::unique_ptr<ReportObserver> reportObserver_;
  std::unique_ptr<StatisticsProxy> statisticsProxy_;
  webrtc::RTPPayloadRegistry payloadRegistry_;
  std::unique_ptr<webrtc::RtpReceiver> receiver_;
  std::unique_ptr<webrtc::RtpHeaderParser> headerParser_;
  webrtc::CallStats callStats_;
  std::unique_ptr<RttStatsAdapter> rttObserver_;
  std::unique_ptr<webrtc::RtpRtcp> module_;
  // Set from the owner's thread, read on the module, network and encoder threads.
  std::atomic<AudioRtpRtcpCallback*> callback_{nullptr};

  mutable rtc::CriticalSection ssrcLock_;
  uint32_t localSsrc_ = 0;
  uint32_t remoteSsrc_ = 0;

  mutable rtc::CriticalSection reportLock_;
  // The largest round-trip time of the report senders, taken after each RTCP packet.
  std::mutex senderRttLock_;
  std::atomic<int64_t> largestSenderRtt_{0};
  RtcpReportSummary report_;

  std::atomic<int> receiveSampleRate_{0};
  std::atomic<int> receiveChannels_{0};
  // The last received 16 kHz mono or 48 kHz stereo layout (rate × 10 + channels), 0 before one.
  int receivedLayout_ = 0;
  std::atomic<int> sendSampleRate_{0};
  std::atomic<int> sendChannels_{0};

  std::atomic<bool> adaptFrameTime_{false};
  std::atomic<uint32_t> targetBitrate_{0};
  uint32_t lastReportedBitrate_ = 0;
  int64_t moduleStartMs_ = 0;
  std::atomic<int> currentFrameTimeMs_{20};
  ElapsedTimer congestionTimer_, recoveryTimer_;
  int minKbps_ = 0, startKbps_ = 0, maxKbps_ = 0;
  int maxFrameTimeMs_ = 60;
  int64_t adaptReferenceMs_ = -1;
  rtc::CriticalSection adaptLock_;

  // Written on the receive thread; the statistics read the loss under the lock.
  mutable rtc::CriticalSection trackerLock_;
  uint16_t baseSeq_ = 0, highestSeq_ = 0, wraps_ = 0;
  int32_t distinctReceived_ = 0;
  // The last kRecentSequenceNumbers distinct numbers, oldest replaced first, with a bit per number
  // for the duplicate check.
  std::array<uint16_t, kRecentSequenceNumbers> recentSeqs_{};
  size_t recentCount_ = 0, recentNext_ = 0;
  std::bitset<65536> recentSeen_;
  bool trackerStart_ = true;
  mutable std::mutex csrcLock_;  // the receive thread and the owner's threads list sources
  std::vector<uint32_t> csrcs_;
};

}  // namespace rora
