// The send-only second peer of a group call that carries the local user's screen or window to
// the group: its own UDP socket, YRTP session (init with retries, keep-alive ping, the periodic
// quality report, the end request) and peer id; a screen or window capturer, the video coding,
// the video RTP/RTCP session, the congestion controller and a quality controller of its own.
// Every share uses a new peer: the owner constructs it, calls join, and ends the share with
// stop() and deletion.
//
//   ShareScreenPeer peer(&groupCallback);
//   ShareScreenPeerConfig config;   // session, roomId, sourceId, serverHost, serverPort, groupConfig
//   peer.join(shareScreenPeerId, config);
//   ...
//   peer.stop();
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/thread.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/common/refusal_log.h"
#include "rora/conference/controller/schedule_worker.h"
#include "rora/conference/groupcall/group_call_quality_controller.h"
#include "rora/conference/groupcall/group_callback.h"
#include "rora/conference/groupcall/group_rora_config.h"
#include "rora/device/desktop_capture_base.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/video_capturer.h"
#include "rora/media_session/video_rtp_rtcp.h"
#include "rora/network/udp_io_thread_if.h"
#include "rora/network/yrtp_packet.h"
#include "rora/srtp/srtp_transport.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/ycommon/queuing_manager.h"

namespace rora {

class ROraDesktopCapturer;
class ROraWindowCapturer;

namespace groupcall {

// Sends an end request at once, past the retry queue of `udp` (which goes with the sockets right
// after it); a send the socket refuses is tried again every 20 ms for 1 s, a refusal logged once a
// second. `lock` guards `udp`. False when it was not sent.
bool sendEndRequestNow(std::mutex& lock, const std::unique_ptr<UdpIOThreadIf>& udp, const uint8_t* data, int length,
                       const std::string& host, int port);

struct ShareScreenPeerConfig {
  std::string session;     // text 1 of the init request and the ping
  int32_t roomId = 0;      // sent in the end request
  uint8_t direct = 0;      // the owner's direct flag; join clears it (server framing, init 12)
  int32_t windowId = -1;   // -1 shares a whole screen
  std::string sourceId;    // the screen's name, or the window's selection text
  // Frame times as the owner's camera gives them: 90 kHz RTP units, and the NTP clock's offset.
  bool rtpTimestampMode = true;
  int64_t clockOffset = 0;
  std::string serverHost;  // the group call's current relay server
  uint16_t serverPort = 0;
  uint8_t clientByte = 255;  // second byte of the init request's client text
  // Largest media packet the peer sends; 0 takes the group setting maxPacketSize.
  int maxPacketSize = 0;
  // The congestion controller runs the older engine's variant (the meeting's share).
  bool olderCongestion = false;
  // The meeting server's request forms: init 12/6 with room id 0, the host byte and client byte
  // 255 in the first request (3 in later ones), keep-alive and update 51/0, end 3/0 with the
  // room id. Off: the group server's forms with the client text above.
  bool meetingForm = false;
  bool host = false;  // the meeting form's host byte
  GroupRoraConfig groupConfig;
};

enum ShareScreenPeerState : int {
  kSspIdle = 0,
  kSspInitSent = 1,
  kSspFailed = 2,
  kSspInitOk = 3,
  kSspCaptureStarting = 4,
  kSspCaptureReady = 5,
  kSspCaptureFailed = 6,
  kSspMediaStarting = 7,
  kSspSharing = 8,
  kSspUpdatingServer = 10,  // moving to another server; ends in 8, 2 or 11
  kSspUpdateFailed = 11,
};

// Error codes of onShareScreenError besides minus the server's init result.
constexpr int32_t kShareErrorNoInitResponse = -99;
constexpr int32_t kShareErrorWindowSelection = 102;
// The media could not be set up: SRTP with a key that does not take, or no quality layers.
constexpr int32_t kShareErrorMediaSetup = -36;

// Counters of the share; nothing in the peer depends on them.
struct ShareScreenPeerStats {
  std::atomic<int64_t> capturedFrames{0};
  std::atomic<int64_t> encodedFrames{0};
  std::atomic<int64_t> keyFrames{0};
  std::atomic<int64_t> rtpPackets{0};
  std::atomic<int64_t> rtpBytes{0};
  std::atomic<int64_t> rtcpPackets{0};
  std::atomic<int64_t> rtcpReceived{0};
  std::atomic<int64_t> sendFailures{0};
  std::atomic<int64_t> droppedPackets{0};
  std::atomic<int64_t> droppedItems{0};
  std::atomic<int64_t> malformedPackets{0};
  // Called by the share's ping job: counted through fetch_add.
  std::atomic<int64_t> pings{0};
  std::atomic<int64_t> qualityReports{0};
  std::atomic<int32_t> encodedWidth{0};
  std::atomic<int32_t> encodedHeight{0};
  std::atomic<uint32_t> targetBitrateBps{0};
  // Congestion controller's last network-change bitrate.
  std::atomic<uint32_t> networkBitrateBps{0};
  std::atomic<int32_t> capturedWidth{0};
  std::atomic<int32_t> capturedHeight{0};
  std::atomic<int64_t> retransmittedPackets{0};
  std::atomic<int64_t> retransmittedBytes{0};
  // The video session's round-trip samples (ms).
  StatCounter rttSamples;
  std::atomic<int64_t> deltaFrames{0};
  std::atomic<int64_t> deltaBytes{0};
  std::atomic<int64_t> lastKeyFrameBytes{0};
  // Time around each encode call (ms): the sum, and the longest since the last statistics line.
  std::atomic<int64_t> encodeCallMs{0};
  std::atomic<int64_t> encodeCallMaxMs{0};
};

// The quality report text: row count, then per row id (u8), required kbit/s (u32), width (u16),
// height (u16), little-endian. Empty for an empty table or one that does not fit 1024 bytes.
std::string shareScreenQualityReport(const QualityTable& serverTable);

class ShareScreenPeer : public UdpNetworkIOHandler,
                        public DesktopFrameNSP::DesktopFrameCallback,
                        public VideoCapturer::VideoCapturerCallback,
                        public VideoRtpRtcp::VideoRtpRtcpCallback,
                        public WebRtcVideoCoding::WebRtcVideoCodingCallback,
                        public webrtc::BitrateObserver,
                        public GroupCallQualityController::Callback {
 public:
  static constexpr int kInitRetryMs = 1000;
  static constexpr int kQualityReportMs = 1000;
  static constexpr int kFirstKeyFrameJobMs = 1000;
  static constexpr int kQueueStopWaitMs = 200;
  static constexpr int kSocketAttempts = 5;
  static constexpr size_t kMaxQualityReportBytes = 1024;
  // Items a queue holds before it drops new ones (counted in droppedItems, logged once a second).
  // Far below a million: a flood of datagrams must not hold that many parsed packets in memory,
  // and the server answers a share at most a few times a second.
  static constexpr int64_t kNetworkQueueCapacity = 4000;
  static constexpr int64_t kReceiveQueueCapacity = 1000;

  // Where the capturers take their display from; empty: the default display.
  using CaptureOptions = DesktopCaptureBase::OptionsFactory;

  explicit ShareScreenPeer(GroupCallback* owner, CaptureOptions captureOptions = nullptr);
  ~ShareScreenPeer() override;
  ShareScreenPeer(const ShareScreenPeer&) = delete;
  ShareScreenPeer& operator=(const ShareScreenPeer&) = delete;

  // 0 when the session was started, 2 for peer id 0.
  int32_t join(int32_t peerId, ShareScreenPeerConfig config);
  // Ends the session and releases every media object; idempotent.
  void stop();
  // Moves the running share to another server (its keep-alive form); the current server is
  // ignored. An accepted answer makes its sender current and the share starts again (8);
  // unanswered tries end in 11, and only the group's share then calls onShareScreenError(-99).
  void updateServer(const std::string& host, int port);
  // True exactly in state 8.
  bool isSharing() const;
  // Whether the UDP I/O thread queues failed sends for another try (false without a thread).
  // Test seam: whether the share's UDP thread retries failed sends.
  bool udpRetryEnabled();
  // Whether the screen capturer was started (and not stopped since).
  bool screenCaptureStarted() const { return screenCaptureStarted_.load(); }
  // The share's per-second statistics record (24 values, each rate over the time since the
  // previous line), for the meeting's statistics file.
  std::string getStatsLine();
  // Windows (titles, ids) left out of a shared screen's pictures; set before join.
  void setExcludedWindows(const std::vector<std::string>& titles, const std::vector<int32_t>& ids);
  // Read by tests.
  std::vector<std::string> excludedTitles() const;
  // The join record of the running share (after join).
  const ShareScreenPeerConfig& joinConfig() const { return config_; }
  // Read by tests.
  std::vector<int32_t> excludedIds() const;

  ShareScreenPeerState state() const;
  // Read by tests.
  int32_t errorCode() const { return errorCode_.load(); }
  // Read by tests.
  int32_t token() const { return token_.load(); }
  int32_t peerId() const { return peerId_.load(); }
  // Read by tests.
  int localPort() const { return localPort_.load(); }
  // The media's congestion controller; null before the media set-up and after stop.
  const webrtc::cc::CongestionControllerInterface* congestionController() const { return congestionController_.get(); }
  // Read by tests.
  std::shared_ptr<const ShareScreenPeerStats> stats() const;
  // The bitrate the quality controller last took (kbit/s); 0 without one.
  // Test seam: the bitrate the share's quality controller last took.
  uint32_t qualityBitrateKbps() const;
  // The tables of the last media set-up (empty before).
  QualityTable serverQualityTable() const;
  QualityTable controllerQualityTable() const;
  // Makes the scheduler look at its jobs now (after a clock change in tests).
  void wakeTimers();
  // Received items waiting in or being handled by the two queues.
  // Test seam: received items still queued, for the stop tests.
  int64_t queuedItems() const;

  // ---- UdpNetworkIOHandler (UDP I/O thread)
  void onPacket(const PacketTime& time, const uint8_t* data, int length, int socket, const sockaddr_storage& from,
                int fromLength) override;
  void onNetworkError(int error) override;

  // ---- DesktopFrameNSP::DesktopFrameCallback (capture worker)
  void onWindowCaptureLost() override;
  void onDesktopFrame(webrtc::DesktopFrame* frame) override;
  void onWindowList(DesktopFrameNSP::WindowListMapPtr) override {}
  void onScreenList(DesktopFrameNSP::WindowListMapPtr) override {}

  // ---- VideoCapturer::VideoCapturerCallback (capture worker)
  bool onCapturedFrame(webrtc::VideoFrame& frame, bool flag) override;
  void onFrameToEncode(webrtc::VideoFrame& frame) override;
  void onVideoDeviceAdded(VideoDevicePtr) override {}
  void onVideoDeviceRemoved(VideoDevicePtr) override {}
  void onVideoDeviceSelected(VideoDevicePtr, int) override {}

  // ---- VideoRtpRtcp::VideoRtpRtcpCallback (sender threads)
  void onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) override;
  void onSendVideoRtcp(const uint8_t* data, size_t length) override;
  void onKeyFrameRequest(uint32_t ssrc) override;
  void onBandwidthProfile(const BandwidthProfilePtr&) override {}
  void onVideoRtt(int64_t rttMs) override;
  uint32_t onVideoTargetBitrate(uint32_t bps) override;
  void onVideoSuspended(bool, int) override {}
  void onVideoNetworkChanged(uint32_t bitrateBps, uint8_t, int64_t, float) override;

  // ---- WebRtcVideoCoding::WebRtcVideoCodingCallback
  void requestKeyFrame() override;
  void resendPacketsOfLayers(const webrtc::LayerNackLists&, uint32_t) override {}
  void resendPackets(const uint16_t* sequenceNumbers, uint16_t count) override;
  void onDecodedFrame(webrtc::VideoFrame&) override {}
  void onEncodedImage(const webrtc::EncodedImage& image) override;
  void onDecodedFrameTotals(int64_t, int64_t) override {}
  void onProtectionRequest(const webrtc::FecProtectionParams*, const webrtc::FecProtectionParams*, uint32_t*,
                           uint32_t*, uint32_t*) override {}
  void onEncoderReset(int) override {}
  void onEncodeSizeNotSupported(int, int, int) override {}
  void onEncoderTypeChange(bool) override {}
  void onSyncStream(uint32_t) override {}
  void onDecoderReset(int, uint32_t) override {}
  void onDecoderChange(int) override {}

  // ---- webrtc::BitrateObserver (the congestion controller's estimate)
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) override;

  // ---- GroupCallQualityController::Callback
  void OnRequestVideoQualitySending(QualityId qualityId) override;
  void OnRequestVideoQualitySendingLimit(QualityId qualityId, int32_t reasons) override;
  void OnRequestVideoQualityReceivingLimit(uint8_t level) override;

 private:
  struct NetworkItem {
    YRTPPacketPtr packet;
    int64_t receiveMs = 0;
    sockaddr_storage from{};
  };
  struct ReceiveItem {
    YRTPPacketPtr packet;
    int64_t receiveMs = 0;
  };
  using NetworkQueue = QueuingManager<ShareScreenPeer, NetworkItem>;
  using ReceiveQueue = QueuingManager<ShareScreenPeer, ReceiveItem>;

  // session
  void initialise();
  void stopLocked();
  void sendInitRequest();
  void handleInitTimeout();
  void handleResponse(ReceiveItem& item);
  void handleInitResponse(const YRTPPacket& packet);
  void sendUpdateRequest(const std::string& host, int port);
  void handleUpdateTimeout();
  void handleUpdateResponse(const YRTPPacket& packet);
  YRTPPacketPtr aliveRequest() const;
  // The server the share talks to, under the state lock.
  void currentServer(std::string& host, int& port) const;
  void handlePing();
  void handleQualityReport();
  void handleKeyFrameJob();
  void handleStartCall();
  void sendEndRequest();
  void enterState(ShareScreenPeerState state);
  // Moves from `from` to `to` only when the peer is in `from`; the action runs separately.
  bool claimState(ShareScreenPeerState from, ShareScreenPeerState to);
  void runStateAction(ShareScreenPeerState state);
  void onStateChanged(ShareScreenPeerState state);
  void failMedia(const char* why);
  bool sendToServer(const YRTPPacketPtr& packet);
  bool sendTo(const YRTPPacketPtr& packet, const std::string& host, int port);
  std::shared_ptr<ShareScreenPeerStats> counters() const;

  // media path
  void createNetworkIOThread();
  void stopNetwork();
  void handleNetworkItem(NetworkItem& item);
  void startCapture();
  void stopCapture();
  void initMedia();
  void createAndInitSRTP();
  void stopPeer();
  // The payload bytes sent (after SRTP); -1 when nothing was sent.
  int64_t sendMedia(bool rtcp, const uint8_t* data, size_t length);

  GroupCallback* const owner_;
  const CaptureOptions captureOptions_;
  mutable std::mutex excludedLock_;
  std::vector<std::string> excludedTitles_;
  std::vector<int32_t> excludedIds_;
  std::atomic<bool> stopping_{false};

  // join and stop
  std::mutex peerLock_;
  ShareScreenPeerConfig config_;
  GroupRoraConfig groupConfig_;   // as given
  GroupRoraConfig settings_;      // what the peer reads; the media set-up writes its bitrate range
  std::atomic<int32_t> peerId_{0};
  std::atomic<int32_t> token_{0};
  // Under stateLock_: the current server changes with an accepted update.
  std::string serverHost_;
  int serverPort_ = 0;
  std::string updateHost_;
  int updatePort_ = 0;
  int updateRetries_ = 0;
  // The profile and key-frame jobs are armed once per share, whatever the entries into 8.
  std::atomic<bool> startJobsArmed_{false};
  std::atomic<int32_t> errorCode_{0};
  std::atomic<int> initRetries_{0};
  std::atomic<int> localPort_{0};

  mutable rtc::CriticalSection stateLock_;
  ShareScreenPeerState state_ = kSspIdle;

  std::unique_ptr<ScheduleWorker> scheduleHandler_;
  std::unique_ptr<rtc::Thread> workerThread_;
  mutable std::mutex statsLock_;
  std::shared_ptr<ShareScreenPeerStats> stats_;

  // network
  std::unique_ptr<UdpIOThreadIf> udpIOThread_;
  std::mutex udpLock_;  // guards udpIOThread_ against the senders while stop() deletes it
  std::unique_ptr<NetworkQueue> networkQueue_;
  std::unique_ptr<ReceiveQueue> receiveQueue_;

  // capture
  std::unique_ptr<ROraDesktopCapturer> desktopCapturer_;
  std::atomic<bool> screenCaptureStarted_{false};
  std::unique_ptr<ROraWindowCapturer> windowCapturer_;

  // media
  std::atomic<bool> mediaReady_{false};
  // The UDP thread hands media to the network queue while this is set (the queue's own state
  // belongs to the thread that starts and stops it).
  std::atomic<bool> networkQueueOpen_{false};
  // Counter values at the previous statistics line.
  struct LineMarks {
    int64_t captured = 0, encoded = 0, rtpPackets = 0, rtpBytes = 0, rtcpReceived = 0, retransmittedPackets = 0,
            retransmittedBytes = 0, encodeCallMs = 0, keyFrames = 0, deltaFrames = 0,
            deltaBytes = 0;
  };
  std::mutex lineLock_;
  LineMarks lineMarks_;
  RefusalLog malformedLog_;
  RefusalLog droppedAnswerLog_;
  RefusalLog strangerAnswerLog_;
  RefusalLog droppedMediaLog_;
  RefusalLog sendFailureLog_[2];  // RTP, RTCP
  std::unique_ptr<SrtpTransport> srtp_;
  std::unique_ptr<webrtc::ProcessThread> congestionProcessThread_;
  std::unique_ptr<WebRtcVideoCoding> videoCoding_;
  std::unique_ptr<webrtc::cc::CongestionControllerInterface> congestionController_;
  std::unique_ptr<VideoRtpRtcp> videoRtpRtcp_;
  std::unique_ptr<GroupCallQualityController> qualityController_;
  mutable std::mutex tablesLock_;
  QualityTable serverTable_;
  QualityTable controllerTable_;
  std::atomic<int> maxPacketSize_{1400};
  // What the callbacks of other threads use: set once the objects are complete, cleared before
  // they are stopped and deleted.
  std::atomic<VideoRtpRtcp*> session_{nullptr};
  // Held by the congestion thread while it reports to session_; taken to clear session_, so
  // that no report is still inside the session when it is deleted.
  std::mutex sessionLock_;
  std::atomic<WebRtcVideoCoding*> coding_{nullptr};
};

}  // namespace groupcall
}  // namespace rora
