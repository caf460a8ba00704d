// The media side of one one-to-one call: owns the call controller, the call's sockets and I/O
// threads, SRTP, the congestion controller, the audio and video RTP/RTCP sessions, the video
// coding and the devices' handles, and joins them into send and receive paths. The engine
// wrapper drives it from one worker thread; components call back on their own threads.
//
//   rora::Peer peer;
//   peer.makeCall(&info, &app, serversJson);      // caller
//   peer.setCallState(3); peer.updateCallerInfo(&answer); peer.setCallState(5);  // ringing, answer
//   peer.endCall(false);
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/video_frame.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/logging.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/audio_engine/audio_device.h"
#include "rora/audio_engine/auto_agc.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/conference/call_stats.h"
#include "rora/conference/config/dev_config.h"
#include "rora/conference/controller/audio_quality_estimator.h"
#include "rora/conference/controller/call_callback.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/conference/controller/server_cache.h"
#include "rora/common/refusal_log.h"
#include "rora/common/utils.h"
#include "rora/conference/peer_links.h"
#include "rora/conference/stats_monitor.h"
#include "rora/bw_estimate/bandwidth_profile.h"
#include "rora/bw_estimate/early_call_estimator.h"
#include "rora/config/rora_config.h"
#include "rora/device/active_worker.h"
#include "rora/device/desktop_capturer.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/device_scanner.h"
#include "rora/device/video_capturer.h"
#include "rora/media_session/audio_rtp_rtcp.h"
#include "rora/media_session/video_rtp_rtcp.h"
#include "rora/network/packet_capture.h"
#include "rora/network/tcp_io_thread.h"
#include "rora/network/udp_io_thread_if.h"
#include "rora/network/yrtp_packet.h"
#include "rora/srtp/srtp_transport.h"
#include "rora/webrtc/modules/bitrate_controller/bitrate_allocator.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/ycommon/queuing_manager.h"
#include "rora/video_render/incoming_video_stream.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/timers.h"
#include "rora/ycommon/webrtc_thread.h"

namespace rora {

// The call information the application hands to makeCall and incomingCall.
struct PeerCallInfo {
  uint32_t userId = 0;
  uint32_t partnerId = 0;
  uint32_t callId = 0;
  std::string sessionId;
  int protocol = 3;
  bool videoCall = false;
  bool audioOnlyAnswer = false;
  bool serverChangeAllowed = false;
  int audioFecMode = 0;
  bool videoAllowed = true;
  std::string statFilename;
  int clientVersion = 0;     // the application's version: the statistics file's header carries it
  std::string callConfig;    // call configuration JSON
  std::string engineConfig;  // engine configuration JSON
  std::string extraInfo;
  int forceTcp = 0;
  int loopback = 0;
  std::vector<std::string> spectrumPaths;
  bool demo = false;
  // Capture replay and a named capture file: the call process fills neither, so its calls record
  // to the default "rora.packet" and never replay; only the engine's own tests name them.
  std::string packetInputFile;
  std::string packetOutputFile;
};

// The partner's codec offer or answer.
struct PartnerCodecInfo {
  std::string audioCodec;
  std::string extendData;
};


// Steps of the bandwidth-profile limit: the first profile below `current` (not below `lowestId`,
// missing ids skipped) with another resolution, and the highest profile of the next resolution
// above `upper` (not beyond `topId`); null when there is none.
BandwidthProfilePtr lowerResolutionProfile(BandwidthProfileManager& profiles, const BandwidthProfile& current,
                                           int lowestId);
BandwidthProfilePtr nextResolutionStepProfile(BandwidthProfileManager& profiles, const BandwidthProfile& upper,
                                              int topId);

// Reported through CallCallback::onCallErr when the call's SRTP keys cannot be set up.
constexpr int kCallErrorSrtpSetup = -36;

// Seconds of screen sharing in start/stop `times` (ms, 32-bit engine clock); an open share counts
// until `nowMs`.
int shareScreenDurationSeconds(std::vector<uint32_t> times, uint32_t nowMs);
// Received-packet queue bound (items); packets beyond it are counted and dropped. A few seconds
// of a call's packets: a flood from a stranger cannot hold more than this in memory.
constexpr int64_t kReceiveQueueCapacity = 4000;
constexpr int64_t kAudioEncodeQueueCapacity = 15;

// The controller and the video coding both name their key-frame request requestKeyFrame; this
// gives the controller's its own name (the coding's: PeerCodingLink).
class PeerControllerLink : public CallControllerCallback {
 public:
  void requestKeyFrame() final { onControllerKeyFrame(); }
  virtual void onControllerKeyFrame() = 0;
};

class Peer : public UdpNetworkIOHandler,
             public TcpNetworkIOHandler,
             public AudioDevice::AudioDeviceCallback,
             public VideoCapturer::VideoCapturerCallback,
             public PeerControllerLink,
             public AudioRtpRtcp::AudioRtpRtcpCallback,
             public VideoRtpRtcp::VideoRtpRtcpCallback,
             public PeerCodingLink,
             public DeviceScanner::DeviceScannerCallback,
             public webrtc::BitrateObserver,
             public RoraStatsMonitor::RoraStatsObserver,
             public BandwidthProfileManager::BandwidthProfileManagerCb,
             public DesktopFrameNSP::DesktopFrameCallback,
             public webrtc::VideoRenderCallback,
             public cricket::VideoCaptureIssueHandler {
 public:
  explicit Peer(PeerDevices devices = PeerDevices());
  ~Peer() override;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Levels of 2 and above become 1; no log file.
  static void SetLogLevel(int level);
  // The engine log level, its rotating file (level 2 with a folder, a prefix and a size) and the
  // kit's severity (informational at levels 1 and 2, none otherwise).
  static void SetLogLevel(int level, const std::string& folder, const std::string& prefix, int64_t maxFileSize);
  // Packet capture paths from the call information are honoured only inside this folder (empty:
  // never). A call that records or replays creates it (mode 0700) when it is missing.
  static void setPacketCaptureFolder(const std::string& folder);

  // ---- call flow (the wrapper's worker thread)
  bool makeCall(const PeerCallInfo* info, CallCallback* callback, const std::string& servers);
  bool incomingCall(const PeerCallInfo* info, CallCallback* callback, const PartnerCodecInfo* codec,
                    const std::string& rtp, const std::string& rtcp, const std::string& relay);
  bool updateCallerInfo(const PartnerCodecInfo* codec);
  void setCallState(int state);
  void updateRequestState(int code);
  void endCall(bool stopDevices);

  // ---- media control
  void mute(bool on);
  void muteSpeaker(bool on) override;
  void stopCapture(bool stop);
  void updatePartnerPlatform(int platform);
  // The send codec becomes `name` at `rate` Hz with `channels`, at the running encoder bitrate;
  // nothing when it is that codec already.
  void changeAudioCodec(const std::string& name, int rate, int channels);
  // The camera the application chose; applied at the next camera set-up and at once in a call.
  void changeVideoDevice(const VideoDevicePtr& device);
  // Applies the bandwidth profile of that id from the call's profile list; false when unknown.
  bool setBandwidthProfile(int profileId);  // Test seam: applies a profile by id for the profile tests; the call applies profiles through the video session.

  // The encoder parameter record of the engine configuration.
  static WebRtcVideoCoding::EncoderParams encoderParams(const RoraConfig& config);

  // ---- codec and bandwidth-profile control (peer_codec.cc)
  // Switches the running encoder between 4 (H.264 over x264) and 5 (H.265 over x265); the answer
  // of the video coding (0 done, -28 refused), -1 without video coding.
  int changeCodec(int codecId);
  // The partner's H.265 decode state as the call start or the codec check sees it.
  void onPartnerHevcDecodeState(int state);
  // The media check's codec rule; answers the running encoder's codec.
  int checkEncoderCodec();
  // 1 while this side's H.265 decoding is healthy, else 0.
  int isHevcDecodeHealthy();
  int applyShareScreenEncoderSettings(bool on);
  // Stores the flag the controller gives when the partner's camera goes off; answers the old one.
  int exchangePartnerVideoFlag(int value);
  // The running encoder's settings (empty without video coding).
  webrtc::VideoCodec encoderSettings() const {  // Test seam: the running encoder's settings, read by the codec tests.
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    return videoCoding_ ? videoCoding_->getCodecSettings() : webrtc::VideoCodec();
  }
  // ---- RoraStatsMonitor::RoraStatsObserver, operations 0 to 3
  int onEncoderUsageHigh() override;
  int onEncoderUsageLow() override;
  int onPartnerDecoderUsageHigh() override;
  int onPartnerDecoderUsageLow() override;
  // ---- BandwidthProfileManager::BandwidthProfileManagerCb
  int currentResolution() override;
  int currentCodecType() override;

  // ---- screen sharing (peer_share.cc)
  void startShareScreen(const std::string& sourceId);
  void stopShareScreen();
  void setShareScreenSound(bool on);
  bool sharingScreen() const { return sharingScreen_; }  // Read by the screen-sharing tests.
  // Start and stop times of the sharing (engine clock, ms), in pairs.
  std::vector<uint32_t> shareScreenTimes();
  bool desktopCapturerRunning();  // Test seam: read by the screen-sharing tests.
  // ---- DesktopFrameNSP::DesktopFrameCallback
  void onDesktopFrame(webrtc::DesktopFrame* frame) override;
  void onWindowList(DesktopFrameNSP::WindowListMapPtr map) override;
  void onScreenList(DesktopFrameNSP::WindowListMapPtr map) override;

  // ---- devices outside and inside a call (peer_devices.cc)
  bool checkDevicePrecall(CallCallback* callback, bool video);
  bool finishCheckDevicePrecall();
  void changeAudioInputDevice(const AudioDevicePtr& device);
  void changeAudioOutputDevice(const AudioDevicePtr& device);
  bool changeAudioVolume(int input, int output);
  void setAutoChangeAudioDevice(bool input, bool output);
  bool registerDeviceNotifier(CallCallback* callback, bool video);
  bool unRegisterDeviceNotifier();
  // In a call or the device check the running devices' lists and current devices; otherwise the
  // scanner's lists, rescanned, with no current device.
  void getDeviceList(std::vector<AudioDevicePtr>& microphones, AudioDevicePtr& currentMicrophone,
                     std::vector<AudioDevicePtr>& speakers, AudioDevicePtr& currentSpeaker);
  void getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera);
  // The scanner's description of its three lists.
  std::string getCurrentDevices();
  // The chosen camera's position in the scanner's list (-1 when not found). Read by the device tests.
  int cameraIndex() const { return cameraIndex_.load(); }
  bool deviceWorkerRunning() {  // Test seam: read by the device-monitor tests.
    std::lock_guard<std::mutex> lock(deviceWorkerLock_);
    return deviceWorker_ && deviceWorker_->isRunning();
  }
  // Device health reports to the application.
  virtual void reportCameraStartState(int state);
  virtual void reportVideoDeviceStalled(int stalled);
  virtual void reportRecordDeviceStalled(int stalled);
  virtual void reportPlayoutDeviceStalled(int stalled);
  virtual void reportRecordDeviceSilent(int silent);
  // ---- DeviceScanner::DeviceScannerCallback
  void onDeviceAvailabilityChanged(int kind, bool available) override;

  // ---- getters (any thread)
  bool hasCallMedia() const { return mediaType_ == 1 || mediaType_ == 2; }
  bool isCallActive() const { return controller_.isActive(); }
  bool isVideoCallActive() const { return controller_.isActive() && controller_.isVideoCall(); }
  bool isCallConfirmed() const;
  bool isAudioAllowed() const;
  bool isVideoAllowed() const;
  std::string getCallStatus();
  std::string getAudioCodecInfo();
  std::string getExtendData();
  std::string getRtpServerAddress();
  std::string getRtcpServerAddress();
  int getCallQuality();
  std::string getCallSummary(int a, int b, const std::string& text);
  // The engine's process-wide step marker: the controller's DISCONNECT steps, set-up, stop and
  // the render stream's stop overwrite it as they go; the session reads it after an end that ran
  // out of time.
  int getStepMarker() const;
  // The call's controller, its engine configuration and its statistics record: read by the tests of
  // what the call did.
  CallController& controller() { return controller_; }
  const RoraConfig& engineConfig() const { return roraCfg_; }
  const CallStats* callStats() const { return callStats_.get(); }
  // Received-packet queue overflow since the call's set-up.
  int64_t droppedReceivePackets() const { return receiveDrops_.load(); }
  // Media packets of an SRTP call dropped unsent for want of keys: before they were set up, or
  // after the stop released them.
  uint64_t unkeyedSendDrops() const { return unkeyedDrops_.load(); }
  // Datagrams refused for their source address since the call's set-up.
  int64_t refusedSourcePackets() const { return refusedSources_.load(); }
  // Datagrams that did not parse since the call's set-up.
  int64_t malformedPackets() const { return malformed_.load(); }
  // The relay's answers to this side's pings since the call's set-up.
  int64_t pingAnswerPackets() const { return pingAnswers_.load(); }
  // Decoded partner frames and their size.
  int64_t partnerFramesDecoded() const { return partnerFrames_.load(); }
  // The newest decoded partner frame (empty before the first).
  webrtc::VideoFrame lastPartnerFrame();
  int64_t sentVideoFrames() const { return encodedFrames_.load(); }  // encoded frames; read by the video tests
  // Whether the video coding module drops frames to hold the encoder's rate (false without one).
  bool codingFrameDropperOn() const {  // Test seam: read by the frame-dropper tests.
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    return videoCoding_ && videoCoding_->getCodingModule() && videoCoding_->getCodingModule()->FrameDropperEnabled();
  }
  // The running encoder's codec id (0 without video coding).
  int encoderCodec() const {
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    return videoCoding_ ? videoCoding_->getEncoderCodecType() : 0;
  }
  int localPort() const { return localPort_; }  // the call's RTP port; read by the source-check tests
  bool srtpActive() const;
  // The largest video delay the receiver of the partner's video allows: its minimum receiver
  // delay plus 10000 ms (-1 while none receives).
  int partnerMaxVideoDelayMs() const;  // Test seam: read by the playout-delay tests.

  // ---- UdpNetworkIOHandler
  void onPacket(const PacketTime& time, const uint8_t* data, int length, int socket, const sockaddr_storage& from,
                int fromLength) override;
  void onNetworkError(int error) override;
  // ---- TcpNetworkIOHandler
  void onPacket(const PacketTime& time, const uint8_t* data, uint32_t length, const sockaddr_storage& from) override;
  void OnEstablishConnection(bool success, std::string address) override;

  // ---- AudioDevice::AudioDeviceCallback
  void onEncodedAudio(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload,
                      size_t size, const webrtc::RTPFragmentationHeader* fragmentation) override;
  // A raw 10 ms frame for "audio_encode_queue" (with "audioEncodeWorker" on).
  void onRecordedAudio(const void* samples, size_t samplesPerChannel, size_t bytesPerSample, size_t channels,
                       uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift, uint32_t micLevel,
                       bool keyPressed) override;
  // Raw frames taken by "audio_encode_queue" since the call's set-up (0 without the queue).
  int64_t queuedRawAudioFrames() const { return audioEncodeQueue_ ? audioEncodeQueue_->enqueuedCount() : 0; }  // Test seam: read by the audio encode queue tests.
  int getNackRoundTripMs() override;
  void sendNackForPeer(int peerId, const std::vector<uint16_t>& sequenceNumbers) override;
  void onPlayoutAudio(const int16_t* samples, size_t samplesPerChannel, size_t channels, int rate) override;
  // Device events go to the application (peer_device_callbacks.cc).
  void onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) override;
  void onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) override;
  void onRecordLevel(int level) override;
  void onSpeakerVolume(int volume) override;
  void onSpeechWhileMuted() override;
  // Encoded audio frames above this size are dropped.
  static constexpr size_t kMaxEncodedAudioBytes = 1536;

  // ---- VideoCapturer::VideoCapturerCallback
  // Counts the frame, reports a new capture size and shows camera frames locally; true when the
  // frame is to be encoded (at most 30 a second, only while video may be sent).
  bool onCapturedFrame(webrtc::VideoFrame& frame, bool screen) override;
  void onFrameToEncode(webrtc::VideoFrame& frame) override;
  void onVideoDeviceAdded(VideoDevicePtr device) override;
  void onVideoDeviceRemoved(VideoDevicePtr device) override;
  void onVideoDeviceSelected(VideoDevicePtr device, int value) override;
  // ---- cricket::VideoCaptureIssueHandler
  void onCaptureIssue(int rawVideoType) override;
  // Waits for a capture fallback that is still running.
  static void waitForCaptureFallback();

  // ---- CallControllerCallback
  void addServerAddress(const YRTPServerInfo& server) override;
  void getMediaStats(StreamStats& audioRecv, StreamStats& audioSend, StreamStats& videoRecv,
                     StreamStats& videoSend) override;
  void fillCallStats() override;
  bool adjustFpTime(int frameTimeMs) override;
  void setAudioBitrate(int kbps) override;
  bool sendPacketToServer(const YRTPPacketPtr& packet, const std::string& ip, int port) override;
  bool sendPacket(const YRTPPacketPtr& packet, int minLength) override;
  // The controller's key frame from our encoder, each time it asks (its periodic key frames).
  void onControllerKeyFrame() override;
  // A key frame from our encoder (at most one per second).
  void onControllerKeyFrameRequest();
  void updateNetworkSettings() override { applyNetworkTypeLimit(); }
  void onMediaCheck(int seconds) override;
  int setVideoRenderPaused(int paused) override;
  std::string getSocketAddressesText() override;
  int getH265EncodeDuration() override;
  int getShareScreenDuration() override;
  IPAddress getLocalAddress(bool preferIPv4) override;
  IPAddressPair getLocalAddresses() override;
  void updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs, const ServerList& servers,
                      int32_t cacheFrom) override;
  void updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP, const ServerList& servers,
                      int32_t cacheFrom) override;
  void updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP, int32_t zone,
                           int32_t sendPkt, int32_t expireMs, const ServerList& servers, int32_t cacheFrom) override;
  void setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs) override;
  void clearCache(int32_t zone, bool clearZone, bool clearIncoming) override;
  int32_t getCacheTime(int32_t zone, int32_t kind) override;
  int32_t getCacheFrom(int32_t zone, int32_t partnerId, int32_t kind) override;
  // True when a UDP socket of the family (2 IPv4, 23 IPv6) finds a route out.
  static bool isAddressFamilyUsable(int family);
  // The addresses the local-address probes point at (no datagram is sent to them).
  static void setAddressProbeTargets(const std::string& ipv4, const std::string& ipv6);  // Test seam: the resolver addresses of the family probe, pointed at the test's own hosts.
  void connectWithTCPServer(const YRTPServerInfo& server) override;
  bool sendPacketTCPToServer(const YRTPServerInfo& server, const YRTPPacketPtr& packet, int flag) override;
  bool sendPacketTCP(const YRTPPacketPtr& packet, int minLength) override;
  bool createAndInitSRTP(const std::string& key, int mode, int noSeq) override;
  void releaseSRTP() override;
  void onTCPServerInitSuccess(const YRTPServerInfo& server) override;
  int getCurrentDeviceIndexes(int& mic, int& speaker, int& camera) override;
  void onPartnerVideoState(int mode, int value) override;
  // The relay confirmed a change of the local address: a video suspended for a low bitrate resumes.
  void onServerMediaStarted() override;
  int resetUdpIoThreadSocket(int reason, bool preferIPv6) override;

  // ---- AudioRtpRtcp::AudioRtpRtcpCallback
  void onSendRtp(const uint8_t* data, size_t length, bool retransmission) override;
  void onSendRtcp(const uint8_t* data, size_t length) override;
  void onReceivedAudioPayload(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader& header) override;
  void onIncomingAudioPacket(uint32_t senderSsrc, int audioLevel, int durationMs, int sampleRateHz, bool direct,
                             const sockaddr_storage& source, uint16_t sequenceNumber) override;
  void onRtcpReport(uint32_t remoteSsrc, const RtcpReportSummary& report) override;
  void onSendingFec(size_t payloadBytes) override;
  void onReceivedFec(uint32_t senderSsrc, size_t payloadBytes) override;
  void onAudioRateChange(uint32_t bitrateBps, int frameTimeMs) override;

  // ---- VideoRtpRtcp::VideoRtpRtcpCallback
  void onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) override;
  void onSendVideoRtcp(const uint8_t* data, size_t length) override;
  void onKeyFrameRequest(uint32_t ssrc) override;
  void onBandwidthProfile(const BandwidthProfilePtr& profile) override;
  void onVideoRtt(int64_t rttMs) override;
  uint32_t onVideoTargetBitrate(uint32_t bps) override;
  void onReceivedAudioFormatChanged() override;
  void onVideoSuspended(bool suspended, int reason) override;
  // The statistics monitor saw the sends keep failing: the call's sockets are made again.
  bool OnReportSendingPacketHasError() override;
  void onVideoNetworkChanged(uint32_t, uint8_t, int64_t, float) override;

  // ---- WebRtcVideoCoding::WebRtcVideoCodingCallback
  // The decoder asks the partner for a key frame.
  void onDecoderKeyFrameRequest() override;
  void resendPacketsOfLayers(const webrtc::LayerNackLists&, uint32_t) override {}
  void resendPackets(const uint16_t* sequenceNumbers, uint16_t count) override;
  void onDecodedFrame(webrtc::VideoFrame& frame) override;
  void onEncodedImage(const webrtc::EncodedImage& image) override;
  void onDecodedFrameTotals(int64_t keyFrames, int64_t deltaFrames) override;
  void onProtectionRequest(const webrtc::FecProtectionParams* deltaFecParams,
                           const webrtc::FecProtectionParams* keyFecParams, uint32_t* sentVideoRate,
                           uint32_t* sentNackRate, uint32_t* sentFecRate) override;
  void onEncoderReset(int reason) override;
  void onEncodeSizeNotSupported(int codec, int width, int height) override;
  void onEncoderTypeChange(bool hardware) override;
  void onSyncStream(uint32_t) override {}
  void onDecoderReset(int reason, uint32_t partnerSsrc) override;
  void onDecoderChange(int value) override;

  // ---- webrtc::VideoRenderCallback: a partner frame the render stream releases
  int32_t RenderFrame(const uint32_t streamId, const webrtc::VideoFrame& frame) override;
  int64_t renderedFrames() const { return renderedFrames_.load(); }  // read by the video tests
  // The kind of the partner video's current decoder (0 OpenH264, 1 FFmpeg H.264, 2 FFmpeg H.265;
  // -1 before the first).
  int decoderKind() const { return decoderKind_.load(); }
  // Key-frame requests sent to the partner since the call's set-up.
  int64_t partnerKeyFrameRequests() const { return partnerKeyFrameRequests_.load(); }

  // ---- webrtc::BitrateObserver (the congestion controller's target)
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) override;

  // ---- bitrates (peer_bitrate.cc)
  // The callee hands the early-call estimate over as its start-up bitrate; true on the caller's
  // side, 0 without estimation, else the estimate in kbit/s.
  int applyEarlyCallEstimate();
  bool isEarlyCallEstimating();
  // The start-up bitrate in kbit/s for the congestion controller and the allocator; 0 without a
  // congestion controller, else the start.
  int updateStartupBitrate(int kbps);
  // The video bitrate range the running encoder, the partner and the network allow (kbit/s).
  void getExpectedMinMaxVideoBitrate(int& minKbps, int& maxKbps);
  // The call's bitrate allocator, congestion controller and sessions (null before the call's
  // preparation); the controller and the sessions are read by the bitrate and session tests.
  std::shared_ptr<webrtc::BitrateAllocator> bitrateAllocator() const { return std::atomic_load(&bitrateAllocator_); }
  webrtc::cc::CongestionControllerInterface* congestionController() const { return congestionControllerRef().get(); }
  // Threads other than the call thread hold the controller through a copy while they use it.
  std::shared_ptr<webrtc::cc::CongestionControllerInterface> congestionControllerRef() const {
    return std::atomic_load(&congestionController_);
  }
  VideoRtpRtcp* videoSession() const { return videoRtpRtcp_.get(); }
  // Whether the call's socket pair is IPv6 (peer_network_probe.cc).
  bool callSocketIPv6() const { return socketIPv6_.load(); }
  AudioRtpRtcp* audioSession() const { return audioRtpRtcp_.get(); }

  // The partner's channel waits for its frame time: "audioDelayByFT" frames, at least
  // "minAudioDelayMs" (0 for an invalid frame time).
  void OnReportPartnerAudioFrameSizeChanged(int frameTimeMs) override;
  int partnerFrameTimeDelayMs() const;
  // The profile the video session applied last (none before the first). Read by the profile tests.
  BandwidthProfilePtr lastBandwidthProfile() const { return lastBandwidthProfile_; }
  // Whether the call runs its statistics monitor. Read by the statistics tests.
  bool hasStatsMonitor() { return statsMonitor() != nullptr; }
  // The rate captured frames are thinned to. Read by the frame-rate tests.
  int frameRateTarget() const { return frameRateLimiter_.targetFps(); }

  // ---- coding set-up, automatic gain, shared worker (peer_coding_setup.cc, peer_auto_agc.cc,
  // peer_worker.cc)
  // The process-wide decoder switches from the configuration, and back to their defaults.
  static void applyDecoderSwitches(const RoraConfig& config);
  static void resetDecoderSwitches();
  // Runs a capture or device job on the process-wide "PeerSharedWorkerThread" and waits for it
  // (on the caller's thread without one).
  void runOnSharedWorker(const std::function<void()>& job);

 private:
  struct ReceivedItem {
    YRTPPacketPtr packet;
    int64_t receiveMs = 0;
    PacketTime time;
    bool replay = false;  // handed in by the capture player, not received from the network
  };
  using ReceiveQueue = QueuingManager<Peer, ReceivedItem>;

  // set-up and configuration
  void initCallConfig(const PeerCallInfo& info, bool caller, CallCallback* callback);
  bool initRoraConfig();
  void resetAtFirstCall();
  void prepareCall();
  void rebindCongestionControl();
  void applyDemoCodec(bool caller);
  void createCongestionController();
  void releaseVideoSession();
  // The sessions it made anew (either may be left as it was); without `withVideo` the call has no
  // video session yet.
  struct NewSessions {
    bool audio = false;
    bool video = false;
  };
  // With `setUp`, a session made anew is set up (initAudioRtpRtcp, initVideoRtpRtcp) and continues
  // the released one's RTP state before the media threads can reach it.
  NewSessions createSessions(bool withVideo = true, bool setUp = false);
  bool createNetworkIOThread();
  bool createCallSocket(bool preferIPv6);
  int initMedia();
  int initVideoCodingAndCapture();
  void initVideoRtpRtcp();
  void initVideoRtpRtcp(VideoRtpRtcp* session);
  bool initAudioDevice();
  void createReceiveQueues();
  void initAudioRtpRtcp();
  void initAudioRtpRtcp(const std::shared_ptr<AudioRtpRtcp>& session);
  void handleStartCall();
  void handleRingRing();
  int startNoAudio();
  int startVideoCapture();
  void stopVideoCapturer();
  void handleStartAudio();
  int startAudio();
  // Hands the audio start's step and code to the controller as a device event and clears them.
  void reportAudioDeviceEvent();
  void startNetworkQueue();
  void stop(bool detachDevices);
  // bitrates (peer_bitrate.cc); an audio maximum of 0 is "gccAudioMaxBitrate"
  void applyBitrateLimits(int videoMinKbps, int videoStartKbps, int videoMaxKbps, int audioMaxKbps, bool withVideo);
  void applyBitrateLimits(int videoMinKbps, int videoStartKbps, int videoMaxKbps) {
    applyBitrateLimits(videoMinKbps, videoStartKbps, videoMaxKbps, 0, true);
  }
  bool audioThroughController() const;
  void onVideoPauseChanged();
  // Unless both sides run over network type 1 the video target stays under "mobileNwMaxBitrate".
  void applyNetworkTypeLimit();
  void copySpectrumImages();
  void startEarlyCallEstimator();
  void stopEarlyCallEstimator();
  void createEarlyCallEstimator();
  void handOverStartupEstimate();
  std::shared_ptr<webrtc::BitrateAllocator> bitrateAllocator_;  // atomic access
  std::mutex earlyCallLock_;
  std::shared_ptr<EarlyCallBandwidthEstimator> earlyCallEstimator_;
  std::shared_ptr<EarlyCallBandwidthEstimator> earlyCallEstimator();
  bool openCallSocketPair(int family, bool anyPorts);
  std::atomic<bool> socketIPv6_{false};
  // the media check (peer_media_check.cc)
  struct MediaCheck {
    int deviceResets = 0;
    bool resetPending = false;
    int encodeNormal = 0, encodeLow = 0;
    bool normalReached = false;
    int encoderResets = 0;
    int levelIn = 0, levelOut = 0;
    int highestLevel = -1, lowestLevel = -1;
    int slowRecord = 0, slowPlayout = 0;
    int slowDeviceResets = 0;
  };
  void resetMediaCheck();
  void checkAudioMedia(int seconds, MediaStats& m, RoraStatsMonitor* monitor);
  void checkVideoMedia(int seconds, const MediaStats& m);
  void resetEncoderH264(bool hardware);
  void createStatsMonitor();
  void releaseStatsMonitor();
  std::shared_ptr<RoraStatsMonitor> statsMonitor();
  MediaCheck mediaCheck_;  // the controller's thread only
  std::mutex statsMonitorLock_;
  std::shared_ptr<RoraStatsMonitor> statsMonitor_;
  std::atomic<int> partnerVideoFlag_{0};
  // codec and bandwidth-profile control (peer_codec.cc)
  void resetCodecControl();
  void applyPartnerHevcState(int state);
  void applyVideoBitrateRange();
  void applySendingVideoRange();
  // A step that sets the camera's range: it takes effect now unless a screen is shared; the share
  // keeps its own range and the camera's expected range returns with the share's end.
  void applySendingVideoRange(int cameraMinKbps, int cameraMaxKbps);
  int decreaseMaxBanwidthProfileLimit(int reason);
  int increaseMaxBanwidthProfileLimit(int reason);
  bool bandwidthProfileChangeDue() const;
  int partnerHevcState_ = 3;
  bool encoderSlow_ = false;
  std::atomic<bool> hevcUsed_{false};
  int64_t slowSince_ = -1;
  std::atomic<int64_t> lastBwProfileChangeMs_{-1};
  // screen sharing (peer_share.cc)
  void startScreenCapture();
  void resetShareScreen();
  void releaseCapturers(bool stopSound);
  std::atomic<bool> sharingScreen_{false};
  std::mutex shareLock_;
  std::string shareScreenSourceId_;
  std::vector<uint32_t> shareScreenTimes_;
  std::unique_ptr<ROraDesktopCapturer> desktopCapturer_;
  bool packetPathAllowed(const std::string& path) const;
  static void ensurePacketFolder();
  void failCall(int code, const char* why);
  void applyProfileAudio(const BandwidthProfile& profile);
  void restartCaptureWithout(int rawVideoType);
  // "appLog" 9: the kit's log lines go to the application's log sink (peer_log.cc).
  class AppLogSink : public rtc::LogSink {
   public:
    explicit AppLogSink(Peer* peer) : peer_(peer) {}
    void OnLogMessage(const std::string& line) override {
      if (CallCallback* cb = peer_->app()) cb->onLog(line);
    }

   private:
    Peer* const peer_;
  };
  void setupAppLogger();
  void removeAppLogger();
  std::unique_ptr<AppLogSink> appLogSink_;
  // The video session's bandwidth-estimation settings from the engine configuration.
  static VideoRtpRtcp::BweParams videoBweParams(const RoraConfig& config);
  bool srtpConfigured();

  // network
  enum class PacketSource { kUdp, kTcp, kReplay };
  // `relayServer`: for a packet from a TCP relay connection, the server address text that keys it.
  void onReceivedPacket(const PacketTime& time, const uint8_t* data, size_t length, const sockaddr_storage& from,
                        PacketSource source, const std::string& relayServer = std::string());
  bool acceptSource(const YRTPPacket& packet, const sockaddr_storage& from, bool tcp);
  void handleSignallingJob(ReceivedItem& item);
  void handleMediaJob(ReceivedItem& item);
  enum class SrtpStream { kNone, kAudio, kVideo };
  SrtpStream srtpStreamFor(const YRTPPacket& packet) const;
  SrtpTransport* srtpTransportFor(const YRTPPacket& packet) const;
  bool srtpRequired() const;
  bool sendMediaPacket(const YRTPPacketPtr& packet, const std::string& ip, int port);
  bool sendMediaPacketNow(const YRTPPacketPtr& packet, const std::string& ip, int port);
  void sendMedia(bool audio, bool rtcp, const uint8_t* data, size_t length, bool retransmission = false);
  bool serialize(const YRTPPacketPtr& packet, int minLength, std::vector<uint8_t>& out) const;
  std::shared_ptr<TcpIOThread> currentTcp();

  CallCallback* app() { return controller_.getCallCallback(); }

  const PeerDevices devices_;
  std::atomic<int> mediaType_{0};
  std::atomic<int> runState_{0};
  bool initialized_ = false;
  bool startCallHandled_ = false;
  bool firstCall_ = true;
  bool audioStarted_ = false;
  bool audioRunning_ = false;  // the microphone and speaker of this call were started
  RoraConfig roraCfg_;
  std::string bandwidthProfileText_;
  std::string packetFileName_;
  bool packetPathRefused_ = false;  // the call named a capture path outside the capture folder
  void startPacketRecorder();
  void releasePacketRecorder();
  std::mutex packetRecorderLock_;  // the receive threads record while the stop deletes
  std::unique_ptr<ROraPacketRecorder> packetRecorder_;
  bool openPacketPlayer(const std::string& path);
  void releasePacketPlayer();
  std::unique_ptr<ROraPacketPlayer> packetPlayer_;  // capture replay; made and released on the call thread

  std::unique_ptr<webrtc::ProcessThread> congestionThread_;
  // Replaced on the call thread with atomic_store. Each session keeps the controller it was made
  // with alive: a session that outlives its release never points to a freed controller.
  std::shared_ptr<webrtc::cc::CongestionControllerInterface> congestionController_;
  std::unique_ptr<WebRtcVideoCoding> videoCoding_;
  // The device and the two sessions are replaced with atomic_store; other threads copy them with atomic_load.
  std::shared_ptr<AudioDevice> audioDevice_;
  std::shared_ptr<AudioRtpRtcp> audioRtpRtcp_;
  std::shared_ptr<VideoCapturer> videoCapturer_;
  std::shared_ptr<VideoRtpRtcp> videoRtpRtcp_;
  std::atomic<bool> cameraReady_{false};  // read by the capture fallback on the shared worker thread
  VideoDevicePtr preferredCamera_;

  std::unique_ptr<ReceiveQueue> networkReceiveJobQueue_;
  using AudioEncodeQueue = QueuingManager<Peer, AudioEncodeWorkerData>;
  std::unique_ptr<AudioEncodeQueue> audioEncodeQueue_;
  void handleAudioEncodeJob(AudioEncodeWorkerData& frame);
  std::unique_ptr<ReceiveQueue> networkQueue_;
  std::atomic<bool> networkQueueStarted_{false};  // what the I/O threads check before queueing media
  std::atomic<int64_t> receiveDrops_{0};
  std::atomic<int64_t> refusedSources_{0};
  std::atomic<int64_t> malformed_{0};
  std::atomic<int64_t> pingAnswers_{0};
  // Lines about outside input and failed sends: the first of each kind, then one a second with a count.
  RefusalLog refusedControlLog_, malformedMediaLog_, invalidRtpLog_, sendFailureLog_;
  RefusalLog networkErrorLog_;

  std::unique_ptr<UdpIOThreadIf> udpIOThread_;
  std::atomic<int> localPort_{0};  // set again by a roaming reset on the controller's thread
  std::mutex tcpLock_;
  std::shared_ptr<TcpIOThread> tcpIOThread_;
  std::map<std::string, std::shared_ptr<TcpIOThread>> mapTcpIOThread_;
  // The handler of one TCP relay connection: the connection reports only its host, the link
  // reports the server's address text (host and port) that keys the connection.
  class TcpLink : public TcpNetworkIOHandler {
   public:
    TcpLink(Peer* peer, std::string key) : peer_(peer), key_(std::move(key)) {}
    void onPacket(const PacketTime& time, const uint8_t* data, uint32_t length, const sockaddr_storage& from) override {
      peer_->onReceivedPacket(time, data, length, from, PacketSource::kTcp, key_);
    }
    void OnEstablishConnection(bool success, std::string address) override {
      peer_->OnEstablishConnection(success, success && !address.empty() ? key_ : address);
    }

   private:
    Peer* const peer_;
    const std::string key_;
  };
  // One link per server address, kept for the peer's life: a connection may still call its
  // handler while it is let go.
  std::map<std::string, std::unique_ptr<TcpLink>> tcpLinks_;

  mutable std::mutex srtpLock_;
  std::shared_ptr<SrtpTransport> videoSrtp_, audioSrtp_;
  std::atomic<uint64_t> unkeyedDrops_{0};
  // Media datagrams of the call: handed to the transport, received, refused by the transport.
  std::atomic<int32_t> ioSentPackets_{0}, ioReceivedPackets_{0}, ioRefusedPackets_{0};

  std::unique_ptr<CallStats> callStats_;
  // Played-out audio score when "audQualityEst" is on; read and replaced with atomic_load/store.
  std::shared_ptr<AudioQuality> audioQuality_;
  void copyAudioQuality();
  void sampleCodingFigures(MediaStats& m);
  void configureAutoAgc();
  void adjustAutoAgc(MediaStats& m);
  std::shared_ptr<WebRtcThread> sharedWorker();
  AutoAgc autoAgc_;
  JobTimer autoAgcTimer_{1000};
  std::mutex workerThreadLock_;  // guards workerThread_
  // statistics sampling (peer_stats.cc)
  void sampleNetworkFigures(MediaStats& m);
  void sampleAudioFigures(CallStats& stats);
  void sampleAudioBitrate(CallStats& stats);
  void sampleRoundTrips(CallStats& stats);
  void sampleVideoBitrates(CallStats& stats);
  void applyEarlyCallFigures(MediaStats& m, int sendEstimate, int sendBitrate, int remoteEstimate, int audioEstimate);
  void sampleCodingCounters(CallStats& stats);
  void sampleQueueSizes(MediaStats& m);
  void sampleEchoMetrics(MediaStats& m);
  void sampleDecoderSwitches(MediaStats& m);
  void sampleVideoFigures(MediaStats& m);
  void sampleTrafficRates(MediaStats& m);
  // Media payload bytes (after SRTP) each way since the call's set-up; the packets are counted
  // once, in the call statistics' packet counters.
  enum Traffic { kAudioIn, kAudioOut, kAudioRtcpIn, kVideoIn, kVideoOut, kVideoRtcpIn, kTrafficKinds };
  void countTraffic(Traffic kind, int bytes) { trafficBytes_[kind].fetch_add(bytes, std::memory_order_relaxed); }
  std::atomic<int64_t> trafficBytes_[kTrafficKinds] = {};
  void packetTotals(int64_t* packets) const;
  // The previous sample of the per-second rates (schedule thread only).
  struct TrafficSample {
    int64_t atMs = -1;
    int64_t packets[kTrafficKinds] = {};
    int64_t bytes[kTrafficKinds] = {};
  } lastTraffic_;
  void resetTraffic();
  // Decoded partner frames and encoded frames per second since the previous media sample.
  void sampleFrameRates(StreamStats& videoRecv, StreamStats& videoSend);
  struct FrameSample {
    int64_t atMs = -1;
    int64_t decoded = 0;
    int64_t encoded = 0;
    int64_t captured = 0;
  } lastFrames_;
  PreConnectCache cache_;  // The pre-connect cache: the controller's cache updates fill it (peer_address.cc).
  // The pre-incoming exchange's record (peer_address.cc).
  std::atomic<bool> allowStartAudio_{false};
  std::atomic<bool> videoPaused_{false};
  // The call started with the camera off: the first resume starts it.
  std::atomic<bool> cameraStartedOff_{false};
  // The camera chosen when the user stopped it; another choice since is opened at the resume.
  VideoDevicePtr cameraAtStop_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> partnerSsrcKnown_{false};
  std::atomic<int64_t> lastKeyFrameRequestMs_{-1};  // to the partner
  std::atomic<int64_t> lastEncoderKeyFrameMs_{-1};  // from our encoder
  std::atomic<int64_t> partnerKeyFrameRequests_{0};
  std::atomic<int64_t> renderedFrames_{0};
  std::atomic<int> decoderKind_{-1};
  int partnerWidth_ = 0, partnerHeight_ = 0;  // decode thread only
  // The partner's video on its way to the screen.
  static constexpr uint32_t kRenderStreamId = 0xFFFFFFFF;
  std::mutex renderStreamLock_;
  rtc::scoped_refptr<IncomingVideoStream> incomingVideoStream_;
  rtc::scoped_refptr<IncomingVideoStream> renderStream() {
    std::lock_guard<std::mutex> lock(renderStreamLock_);
    return incomingVideoStream_;
  }
  void createRenderStream();
  void releaseRenderStream();
  std::atomic<int64_t> partnerFrames_{0};
  std::atomic<int64_t> encodedFrames_{0};
  std::atomic<int> encodedWidth_{0}, encodedHeight_{0};
  // The capture size of the last statistics sample; the congestion thread asks for it.
  std::atomic<int> sampledCaptureWidth_{0}, sampledCaptureHeight_{0};
  std::mutex renderLock_;
  webrtc::VideoFrame lastRenderedFrame_;
  FrameRateLimiter frameRateLimiter_{30};  // thins captured frames to the profile's rate
  // The developer settings: each call starts from their defaults, and no step of the call process
  // changes them (no simulated loss, the NACK and bandwidth-estimation switches on).
  DevConfig devConfig_;
  // Simulated loss of sent audio and video RTP, from the developer settings.
  RandomDecision audioLossSimulator_, videoLossSimulator_;
  std::shared_ptr<WebRtcThread> workerThread_;  // the process-wide device thread
  std::atomic<int> capturedWidth_{0}, capturedHeight_{0};
  std::atomic<uint8_t> captureIssueCount_{0};
  std::atomic<bool> videoSuspended_{false};
  std::atomic<int> speakerIndex_{-1};
  BandwidthProfilePtr lastBandwidthProfile_;
  // Set and dropped on the wrapper's thread, read by the controller's media check.

  // devices (peer_devices.cc)
  void startDeviceWorker(const char* name, ActiveWorker<Peer>::Step step);
  void stopDeviceWorker();
  void deviceMonitorStep(int32_t* waitMs);
  void deviceNotifyStep(int32_t* waitMs);
  void checkAudioDevices();
  void checkCamera();
  void checkSpeakerLevel();
  void restoreSpeakerVolume();
  std::mutex deviceWorkerLock_;
  std::unique_ptr<ActiveWorker<Peer>> deviceWorker_;
  DeviceScanner deviceScanner_;
  AudioDevicePtr preferredMicrophone_ = GenericAudioDevice::create(-1, "", "");
  AudioDevicePtr preferredSpeaker_ = GenericAudioDevice::create(-1, "", "");
  bool autoChangeInput_ = false, autoChangeOutput_ = false;
  int inputVolume_ = 255, outputVolume_ = 255;
  int savedSpeakerVolume_ = -1;
  std::atomic<bool> checkingDevices_{false};
  // The check's own device thread (null outside the check).
  std::shared_ptr<WebRtcThread> checkWorker_;
  void startCheckCamera();
  // Chosen devices waiting for the device thread, oldest first.
  std::mutex pendingDevicesLock_;
  std::deque<AudioDevicePtr> pendingMicrophones_, pendingSpeakers_;
  std::deque<VideoDevicePtr> pendingCameras_;
  void applyPendingMicrophone();
  void applyPendingSpeaker();
  void applyPendingCamera();
  std::atomic<int> microphoneIndex_{-1}, cameraIndex_{-1};
  // Held by the application threads' getters of the video coding and where the call's set-up
  // and stop replace it.
  mutable std::mutex videoCodingLock_;
  // Where the sessions a rebuild released stopped sending (rebindCongestionControl).
  std::optional<webrtc::RtpState> releasedAudioState_, releasedVideoState_;
  bool notifyVideo_ = false;
  std::atomic<int> notifierRegistrations_{0};
  std::atomic<int> cameraStalled_{0}, microphoneStalled_{0}, speakerStalled_{0};
  std::atomic<int64_t> lastCapturedFrameMs_{-1};

  // The call controller is declared last so that it is destroyed first: its timer threads call
  // into the members above.
  CallController controller_;
};

}  // namespace rora
