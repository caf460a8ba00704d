// The media side of the local participant in one group call: devices' attachment, video coding,
// the audio and video RTP/RTCP sessions, congestion control (mode 2), SRTP, the UDP and TCP
// transports, the worker queues, per-partner statistics and render streams, and the embedded
// group call controller that carries the signalling.
//
// The group engine wrapper owns one peer per call and calls every public operation from its one
// worker thread; events reach the application through rora::GroupCallback.
//
//   GroupCallPeer peer;
//   peer.initMeeting(&app, "{\"maxWidth\":320,\"maxHeight\":240,\"startCamera\":1}");
//   peer.makeMeeting(7, clientInfo, callConfig);   // "roraConfig", "session", "servers"
//   ... onInitYrtpWithServer ...
//   peer.changeToConfirmedMeeting();
//   peer.leaveMeeting(false);
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/media/video_frame.h"
#include "platform/rtc/process_thread.h"
#include "platform/vcm/video_render_frames.h"
#include "rora/audio_engine/audio_device.h"
#include "rora/bw_estimate/bandwidth_profile.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/common/refusal_log.h"
#include "rora/common/state_flag.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/groupcall/group_call_quality_controller.h"
#include "rora/conference/groupcall/share_screen_peer.h"
#include "rora/conference/peer_links.h"
#include "rora/device/active_worker.h"
#include "rora/device/desktop_capturer.h"
#include "rora/device/device_scanner.h"
#include "rora/device/video_capturer.h"
#include "rora/device/window_capturer.h"
#include "rora/media_session/audio_rtp_rtcp.h"
#include "rora/media_session/video_rtp_rtcp.h"
#include "rora/network/tcp_io_thread.h"
#include "rora/network/udp_io_thread_if.h"
#include "rora/network/yrtp_packet.h"
#include "rora/srtp/srtp_transport.h"
#include "rora/video_render/incoming_video_stream.h"
#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"
#include "rora/ycommon/queuing_manager.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/timers.h"
#include "rora/ycommon/webrtc_thread.h"

namespace webrtc {
class RtpSyncStatistician;
}  // namespace webrtc

class YEventManager;

namespace rora {
namespace groupcall {

// The controller's key-frame request gets a name of its own beside the coding's.
class GroupControllerLink : public GroupCallController::CallControllerCallback {
 public:
  void requestKeyFrame() final { onControllerKeyFrameRequest(); }
  virtual void onControllerKeyFrameRequest() = 0;
};

// Reported through GroupCallback::onCallErr when the call's SRTP keys cannot be set up.
constexpr int kGroupErrorSrtpSetup = -36;
constexpr int kResultWrongState = -14;
constexpr int kResultInvalidArgument = -33;

// The group configuration's settings of a mode-2 congestion controller: pacing factor, window,
// loss tracker, loss control, network up.
void configureGroupCongestion(webrtc::cc::CongestionControllerInterface& controller, const GroupRoraConfig& config);
// The sending range (kbit/s) of a layered camera configuration: the lowest layer's bitrate, the
// top layer's with its padding (or the configured maximum when that is lower). False for a
// configuration without layers.
bool groupBitrateLimits(const GroupRoraConfig& config, int& minKbps, int& maxKbps);
// The meeting's send bitrate range (kbit/s) of a camera layering of mode 1 or 2: in mode 2 from the
// lowest layer's minimum to the sum over every layer's temporal layers, in mode 1 from 0 to the top
// two layers; the upper value padded. False for another mode and for a layering without layers or
// temporal layers.
// The join's client information and server configuration: the identity, the media wishes and the
// servers go to `controller` (in the meeting's form also the room and the host), the engine
// configuration into `engineConfig`, read over what an earlier join left there (a record of the
// other flavor starts from the flavor's defaults; the controller gets a copy before the camera
// layering's send range replaces its minimum and maximum bitrate). False, with nothing stored,
// when either text is not a JSON object.
bool readJoinTexts(GroupCallController& controller, int userId, const std::string& clientInfo,
                   const std::string& serverConfig, GroupRoraConfig& engineConfig, bool& syncUser,
                   std::string& engineText);
// The join text of a screen share ({"session": text, "roraConfig": object}): a string "session"
// replaces `session`; only a "roraConfig" object is read over `config`. A text that does not parse,
// or a missing or null "roraConfig", keeps the call's configuration (and so its "srtpKey").
void applyShareJoinText(const std::string& joinText, std::string& session, GroupRoraConfig& config);
bool layeringBitrateRange(const VideoLayeringConfig& layering, int32_t& minKbps, int32_t& maxKbps);

// The once-a-second device checks: what each check saw turns into the reports it raises. A held
// device (muted, on hold or stopped) raises the value last raised for it.
struct DeviceHealth {
  enum Report { kCamera, kRecord, kPlayout, kInput };
  using Reports = std::vector<std::pair<Report, bool>>;
  struct Audio {
    bool microphoneHeld = false;
    bool recordStalled = false;     // no recording for 4000 ms
    bool microphoneSilent = false;  // nothing above silence for 10000 ms
    bool speakerHeld = false;
    bool playoutStalled = false;  // no playout for 4000 ms
  };
  Reports checkAudio(const Audio& seen);
  Reports checkVideo(bool held, bool stalled);

  bool camera = false;
  bool record = false;
  bool playout = false;
};

// The server time mapping needs a refresh: none yet, or the round trip moved it by more than
// 50 ms (half the median round trip against the mapping's offset).
bool serverTimeStale(bool mapped, int medianRttMs, int diffMs);
// Whether a block of 16-bit samples holds anything but zeros.
bool hasSound(const void* samples, size_t count);

// The differences of the meeting process's older copy of this peer.
struct GroupPeerOptions {
  int maxPayload = 1400;  // the meeting peer: 1450
  GroupCallController::Flavor flavor = GroupCallController::Flavor::Group;
  bool audioEncodeWorker = true;  // honours "audioEncodeWorker"; false never makes the queue
  // The share-screen peer registers in the meeting server's forms.
  bool shareMeetingForm = false;
  // The microphone and speaker start when the meeting is made; false waits for the confirmation
  // (the meeting).
  bool startAudioAtJoin = true;
  // The congestion controllers of the peer and its share run the older engine's variant (the
  // meeting).
  bool olderCongestion = false;
  // The audio and video packet histories refuse every repair request for a packet last sent more
  // than 500 ms ago (the meeting).
  bool alwaysLayeredHistory = false;
  // The sending-quality controller the peer runs (none: the group's).
  std::function<std::unique_ptr<GroupCallQualityController>(GroupCallQualityController::Callback*)>
      makeQualityController;
  // Video only on request (the meeting): partners start asking for nothing until the layout asks,
  // the sending limit starts at no video until a partner asks, and while the limit is no video
  // camera frames are not encoded ("offEncodeVideoNoReq").
  bool videoOnRequest = false;
  // Each meeting's preparation starts the engine's video coding figures afresh and puts the
  // decoder choices back to their defaults (the meeting).
  bool resetCodingFiguresAtInit = false;
  // Sent RTCP counts as sent media of its kind (the meeting).
  bool countSentRtcp = false;
  // The audio device the peer takes runs in the meeting process's older form (the meeting).
  bool meetingAudioDevice = false;
  // The class name the destruction lines give.
  const char* logName = "GroupCallPeer";
};

class GroupCallPeer : public UdpNetworkIOHandler,
                      public TcpNetworkIOHandler,
                      public AudioDevice::AudioDeviceCallback,
                      public VideoCapturer::VideoCapturerCallback,
                      public GroupControllerLink,
                      public AudioRtpRtcp::AudioRtpRtcpCallback,
                      public VideoRtpRtcp::VideoRtpRtcpCallback,
                      public PeerCodingLink,
                      public webrtc::VideoRenderCallback,
                      public webrtc::BitrateObserver,
                      public webrtc::LayerBandwidthProfiler,
                      public GroupCallQualityController::Callback,
                      public DeviceScanner::DeviceScannerCallback,
                      public DesktopFrameNSP::DesktopFrameCallback,
                      public cricket::VideoCaptureIssueHandler {
 public:
  explicit GroupCallPeer(PeerDevices devices = PeerDevices(), GroupPeerOptions options = GroupPeerOptions());
  ~GroupCallPeer() override;
  GroupCallPeer(const GroupCallPeer&) = delete;
  GroupCallPeer& operator=(const GroupCallPeer&) = delete;

  static void SetLogLevel(int level);
  static int getEndCallState();
  // The encoder parameter record of the camera's configuration (its layers without a bandwidth
  // profiler: the peer adds itself as that where the layering uses one).
  static WebRtcVideoCoding::EncoderParams encoderParams(const GroupRoraConfig& config);

  // ---- meeting operations (the wrapper's worker thread)
  int initMeeting(GroupCallback* callback, const std::string& clientInfo);
  int incomingMeeting(GroupCallback* callback, int userId, const std::string& clientInfo, const std::string& config);
  int makeMeeting(int userId, const std::string& clientInfo, const std::string& config);
  int answerMeeting(const std::string& text);
  bool changeToConfirmedMeeting();
  bool leaveMeeting(bool detachDevices);
  // The media part of a leave, once the controller has left the meeting: the speaker volume is
  // given back and the per-meeting machinery released.
  void releaseMeetingMedia(bool detachDevices);
  void mute(bool on);
  void mutePartner(int partnerId, bool on);
  void notifyPartnerRecordingStateChanged(int partnerId, int state);
  void notifyPartnerVideoCaptureStateChanged(int partnerId, int state);
  bool startStopVideoCapture(bool start);
  // Not called: neither process's wrapper passes a camera restart on; a capture issue restarts the
  // camera through _restartCaptureWithFormat.
  void restartCapture();
  void setAllowStartCamera(bool allow);
  void setSpeakerOn(int on);
  bool updateServerConfig(const std::string& serverConfig);
  void requestVideoQuality(int partnerId, int vq);
  std::string getCallStatus() const;
  int getCallQuality() const;
  std::string getCallSummary(const std::string& extra);
  // Read by tests.
  std::string getCallSummaryEx() { return getCallSummary(std::string()); }

  // ---- devices
  void changeAudioInputDevice(const rtc::scoped_refptr<GenericAudioDevice>& device);
  void changeAudioOutputDevice(const rtc::scoped_refptr<GenericAudioDevice>& device);
  void changeVideoDevice(const VideoDevicePtr& device);
  bool changeAudioVolume(int input, int output);
  void setAutoChangeAudioDevice(bool input, bool output);
  // In a meeting the running devices' lists and current devices; outside one a fresh scan and
  // no current devices.
  void getDeviceList(std::vector<AudioDevicePtr>& microphones, AudioDevicePtr& currentMicrophone,
                     std::vector<AudioDevicePtr>& speakers, AudioDevicePtr& currentSpeaker);
  void getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera);
  // Device changes outside a meeting reach `callback` (one registration at a time).
  bool registerDeviceNotifier(GroupCallback* callback);
  bool unRegisterDeviceNotifier();
  // Read by tests.
  bool hasDeviceWorker() const { return deviceWorker_ != nullptr; }
  // Test seam: the device worker's thread name.
  std::string deviceWorkerName() const { return deviceWorker_ ? deviceWorker_->name() : std::string(); }

  // ---- DeviceScanner::DeviceScannerCallback
  void onDeviceAvailabilityChanged(int kind, bool available) override;
  // ---- cricket::VideoCaptureIssueHandler: a frame type the engine cannot convert
  void onCaptureIssue(int rawVideoType) override;
  // Read by tests.
  bool captureRecoveryBlocked() const { return cameraIssue_.load(); }

  // ---- screen sharing (the share-screen peer runs beside this one)
  int startShareScreen(int peerId, const std::string& source, const std::string& shareConfig);
  int startShareScreenEx(int peerId, int sourceNumber, const std::string& source, const std::string& shareConfig);
  void stopShareScreen();
  bool isSharingScreen() const { return sharePeer() != nullptr; }
  // A running share follows the meeting to another server.
  void updateShareServer(const std::string& host, int port);
  // The running share, for diagnostics and tests; null when none.
  ShareScreenPeer* shareScreenPeer() { return sharePeer().get(); }
  void setShareScreenSound(bool on);
  // Stores the windows (titles, ids) kept out of the share and starts the local capturers that
  // list the shareable windows and screens without them; off stops those capturers.
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& names, const std::vector<int32_t>& ids);
  bool hasLocalShareCapturers() const;
  // A local screen capturer exists, or a local window capturer has a window selected.
  bool sharesLocally() const;
  // Where the local and the share's capturers take their display from (empty: the default).
  // Test seam: the display a test's share captures from.
  void setShareCaptureOptions(ShareScreenPeer::CaptureOptions options) { shareCaptureOptions_ = std::move(options); }

  // ---- DesktopFrameNSP::DesktopFrameCallback (the local capturers' workers)
  void onWindowCaptureLost() override;
  void onDesktopFrame(webrtc::DesktopFrame* frame) override;
  void onWindowList(DesktopFrameNSP::WindowListMapPtr map) override;
  void onScreenList(DesktopFrameNSP::WindowListMapPtr map) override;

  // ---- GroupCallQualityController::Callback
  void OnRequestVideoQualitySending(QualityId qualityId) override;
  void OnRequestVideoQualitySendingLimit(QualityId qualityId, int32_t reason) override;
  void OnRequestVideoQualityReceivingLimit(uint8_t vq) override;
  // Read by tests.
  GroupCallQualityController* qualityController() { return qualityController_.get(); }
  // The quality id the camera encoder sends (-1 without a meeting's encoder).
  int encoderSendQuality() const { return videoCoding_ ? videoCoding_->getSendQuality() : -1; }
  // Test seam: the decode threads' stop ends their waits (not in the meeting's form); false without
  // a coding engine.
  bool decodeThreadsWakeOnStop() const {
    return videoCoding_ && videoCoding_->numberOfDecodeThreads() > 0 && videoCoding_->decodeThread(0)->hasWakeEvent();
  }
  // The audio RTP/RTCP module is driven by the coding engine's process thread too.
  bool audioModuleOnCodingThread() const { return audioModuleRegistered_; }
  static constexpr int kRenderStateStopped = 19;
  // Read by tests.
  int renderState() const { return renderState_.get(); }

  // ---- getters (any thread)
  GroupCallController& controller() { return controller_; }
  std::shared_ptr<PeerStats> stats() const;
  // Read by tests.
  const GroupRoraConfig& config() const { return config_; }
  // Read by tests.
  bool srtpActive() const;
  // Decoded frames and the newest frame of one partner (empty before the first).
  // Test seam: decoded frames of a partner, for the media tests.
  int64_t partnerFrames(int32_t partnerId) const;
  // Test seam: the newest decoded picture of a partner, for the media tests.
  webrtc::VideoFrame lastPartnerFrame(int32_t partnerId) const;
  // Test seam: incoming video streams, for the leave tests.
  int incomingStreamCount() const;
  // Test seam: released incoming streams, for the leave tests.
  int releasedStreamCount() const;
  // Test seam: runs on the media thread between its look at a partner with no audio channel
  // (video: a decoded picture) and the channel's (the render stream's) creation, with `video` and
  // the partner's id, so that a test can let the partner leave exactly then.
  void setMediaCreationHook(std::function<void(bool video, uint32_t ssrc)> hook);
  // Media packets the send paths refused for their size since the call's set-up.
  int64_t oversizeDrops() const { return oversizeDrops_.load(); }
  // Media and RTCP datagrams refused because they did not come from the call's server.
  int64_t refusedMediaPackets() const { return refusedMedia_.load(); }
  // Media datagrams that did not parse.
  int64_t malformedMediaPackets() const { return malformedMedia_.load(); }
  // The microphone and speaker of this meeting were started.
  bool audioStarted() const { return audioStarted_.load(); }
  // Process-wide diagnostics of the last audio start: the phase it reached (1 recording asked,
  // 2 playout asked, 3 started) and its error (0 none; -4, -5; -7 when no other device took over).
  // Test seam: how far the last audio start went.
  static int audioStartPhase();
  // Test seam: the last audio start's error.
  static int lastAudioStartError();
  // Played-out audio of this peer's device, for diagnostics and tests.
  // Test seam: the played-out audio, which the tests' tone meters hear.
  void setPlayoutObserver(std::function<void(const int16_t*, size_t, size_t, int)> observer);
  // Read by tests.
  webrtc::cc::CongestionControllerInterface* congestionController() { return congestion_.get(); }
  // Read by tests.
  const VideoRtpRtcp* videoSession() const { return videoRtpRtcp_.get(); }
  // The UDP I/O thread queues failed sends for another try (false without one).
  bool udpRetryEnabled() const {
    std::lock_guard<std::mutex> g(udpLock_);
    return udpIOThread_ && udpIOThread_->retryEnabled();
  }
  // Read by tests.
  const AudioRtpRtcp* audioSession() const { return audioRtpRtcp_.get(); }

  // ---- webrtc::LayerBandwidthProfiler: per-layer bandwidth profiles of the simulcast encoder
  // The adaptive step from the layer's current profile; false (outputs untouched) without one.
  bool getLayerProfile(int layer, int bitrateKbps, int* fps, int* resolution) override;
  // The profile for the bitrate, which becomes the layer's current one; false without profiles.
  bool getLayerProfileForBitrate(int layer, int bitrateKbps, int* fps, int* resolution) override;

  // ---- UdpNetworkIOHandler
  void onPacket(const PacketTime& time, const uint8_t* data, int length, int socket, const sockaddr_storage& from,
                int fromLength) override;
  void onNetworkError(int error) override;
  // ---- TcpNetworkIOHandler
  void onPacket(const PacketTime& time, const uint8_t* data, uint32_t length, const sockaddr_storage& from) override;
  void onPacketsDelivered() override;
  void OnEstablishConnection(bool success, std::string address) override;

  // ---- AudioDevice::AudioDeviceCallback
  void onEncodedAudio(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload,
                      size_t size, const webrtc::RTPFragmentationHeader* fragmentation) override;
  void onRecordedAudio(const void* samples, size_t samplesPerChannel, size_t bytesPerSample, size_t channels,
                       uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift, uint32_t micLevel,
                       bool keyPressed) override;
  int getNackRoundTripMs() override;
  void sendNackForPeer(int peerId, const std::vector<uint16_t>& sequenceNumbers) override;
  void onPlayoutAudio(const int16_t* samples, size_t samplesPerChannel, size_t channels, int rate) override;
  void onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) override;
  void onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) override;
  void onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) override;
  void onRecordLevel(int level) override;
  void onSpeakerVolume(int volume) override;
  void onSpeechWhileMuted() override;

  // ---- VideoCapturer::VideoCapturerCallback
  bool onCapturedFrame(webrtc::VideoFrame& frame, bool flag) override;
  void onFrameToEncode(webrtc::VideoFrame& frame) override;
  void onVideoDeviceAdded(VideoDevicePtr device) override;
  void onVideoDeviceRemoved(VideoDevicePtr device) override;
  void onVideoDeviceSelected(VideoDevicePtr device, int code) override;

  // ---- GroupCallController::CallControllerCallback
  void addServerAddress(GroupServerInfo server) override;
  void getMediaStats() override;
  void sendPacketTo(const YRTPPacketPtr& packet, const std::string& host, int port) override;
  void sendPacket(const YRTPPacketPtr& packet, int minLength) override;
  void onControllerKeyFrameRequest() override;
  void onLocalAddressChanged() override {}
  void onMediaCheck(int seconds) override;
  void resetPartnerVideo(int32_t partnerId, bool flag) override;
  uint32_t getLocalIPv4() override;
  void onPartnerJoinCall(int32_t partnerId) override;
  void onPartnerLeaveCall(int32_t partnerId) override;
  void onServerNtpTime(uint32_t seconds, uint32_t fraction) override;
  void getSelectedDevices(int& recording, int& playout, int& video) override;
  void connectWithTCPServer(GroupServerInfo server) override;
  void sendPacketTCP(const YRTPPacketPtr& packet, int minLength) override;
  void onPartnerSpeakingStateChanged(const std::string& json) override;
  void onPartnerSignal(int32_t a, int32_t b) override;

  // ---- AudioRtpRtcp::AudioRtpRtcpCallback
  void onSendRtp(const uint8_t* data, size_t length, bool retransmission) override;
  void onSendRtcp(const uint8_t* data, size_t length) override;
  void onReceivedAudioPayload(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader& header) override;
  void onIncomingAudioPacket(uint32_t senderSsrc, int audioLevel, int durationMs, int sampleRateHz, bool direct,
                             const sockaddr_storage& source, uint16_t sequenceNumber) override;
  void onRtcpReport(uint32_t remoteSsrc, const RtcpReportSummary& summary) override;
  void onSendingFec(size_t payloadBytes) override;
  void onReceivedFec(uint32_t senderSsrc, size_t payloadBytes) override;
  void onAudioRateChange(uint32_t, int) override {}
  bool acceptAudioSsrc(uint32_t senderSsrc) override;
  bool acceptAudioPacket(uint32_t senderSsrc, bool voiceActivity) override;

  // ---- VideoRtpRtcp::VideoRtpRtcpCallback
  void onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) override;
  void onSendVideoRtcp(const uint8_t* data, size_t length) override;
  void onKeyFrameRequest(uint32_t ssrc) override;
  void onBandwidthProfile(const BandwidthProfilePtr&) override {}
  void onVideoRtt(int64_t) override {}
  uint32_t onVideoTargetBitrate(uint32_t bps) override;
  void onVideoSuspended(bool, int) override {}
  void onVideoNetworkChanged(uint32_t targetBps, uint8_t, int64_t, float) override;
  bool acceptVideoPacket(const webrtc::RTPHeader& header) override;

  // ---- WebRtcVideoCoding::WebRtcVideoCodingCallback
  void onDecoderKeyFrameRequest() override;
  void resendPacketsOfLayers(const webrtc::LayerNackLists& layerLists, uint32_t partnerSsrc) override;
  void resendPackets(const uint16_t* sequenceNumbers, uint16_t count) override;
  void onDecodedFrame(webrtc::VideoFrame& frame) override;
  void onEncodedImage(const webrtc::EncodedImage& image) override;
  void onPartnerFrameDecoded(uint32_t ssrc, int64_t keyFrames, int64_t deltaFrames) override;
  void onDecodedFrameTotals(int64_t, int64_t) override {}
  void onProtectionRequest(const webrtc::FecProtectionParams*, const webrtc::FecProtectionParams*, uint32_t*,
                           uint32_t*, uint32_t*) override {}
  void onEncoderReset(int reason) override;
  void onEncodeSizeNotSupported(int codec, int width, int height) override;
  void onEncoderTypeChange(bool) override {}
  void onSyncStream(uint32_t ssrc) override;
  void onDecoderReset(int reason, uint32_t partnerSsrc) override;
  void onDecoderChange(int) override {}

  // ---- webrtc::VideoRenderCallback
  int32_t RenderFrame(const uint32_t streamId, const webrtc::VideoFrame& frame) override;

  // ---- webrtc::BitrateObserver
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) override;

  // Own virtual operations: camera state and device health towards the application.
  virtual void onLocalCameraState(int state);
  virtual void onVideoCaptureStalled(int flag);
  virtual void onRecordStalled(int flag);
  virtual void onPlayoutStalled(int flag);
  virtual void onMicrophoneSilent(int flag);

 private:
  struct MediaItem {
    YRTPPacketPtr packet;
    int64_t receiveMs = 0;
    PacketTime time;
  };
  struct SignalItem {
    YRTPPacketPtr packet;
    int64_t receiveMs = 0;
  };
  // Bounds of the receive queues (a few seconds of a call's media, a burst of server messages): a
  // worker held up costs dropped datagrams, never unbounded memory.
  static constexpr int64_t kNetworkQueueCapacity = 4000;
  static constexpr int64_t kReceiveQueueCapacity = 1000;
  using MediaQueue = QueuingManager<GroupCallPeer, MediaItem>;
  using SignalQueue = QueuingManager<GroupCallPeer, SignalItem>;
  using AudioQueue = QueuingManager<GroupCallPeer, AudioEncodeWorkerData>;
  using Worker = ActiveWorker<GroupCallPeer>;
  using StreamPtr = rtc::scoped_refptr<IncomingVideoStream>;

  bool isMeeting() const;
  // The active record of a media source, made when the source may join from its media; null
  // refuses its media.
  std::shared_ptr<PartnerStats> partnerOfMedia(int32_t partnerId);
  void joinPartnerLocked(int32_t partnerId);  // under partnerJoinLock_
  // An operation's own line: the group's to the application's log sink, the meeting's to the
  // engine log.
  void operationLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // start and stop
  bool _initClientInfo(int userId, const std::string& clientInfo, const std::string& config);
  void _newMeetingStats();
  int _initPeer(int width, int height);
  int _initMediaEngine(int width, int height);
  void _handleStartCall();
  void _startAudio();
  int _startAudioInternal();
  void _startVideoDevice();
  void _stopVideoDevice();
  // Restarts the camera on the device thread and asks for a key frame when one is due, whatever
  // the announced video state (restartCapture leaves a camera that is off alone).
  void restartCameraDevice();
  void _stopPeer(bool detachDevices);
  void _stopNetworking();
  void deregisterAudioModule();
  void installMonitor();
  void makeScanner();

  // transport
  bool _createSockets();
  // Takes the UDP thread out of the senders' reach, then stops and destroys it.
  void releaseUdpThread();
  bool createAndInitSRTP(const std::string& key, int suite, int audioNoSeq, int videoNoSeq, bool loopback);
  void _releaseSRTP();
  void dispatchPacket(const PacketTime& time, const uint8_t* data, size_t length, const sockaddr_storage& from,
                      bool tcp);
  void _processNetworkPacket(MediaItem& item);
  void _processSignal(SignalItem& item);
  void _encodeAudio(AudioEncodeWorkerData& block);
  bool sendToServer(const YRTPPacketPtr& packet);
  void sendMedia(bool audio, bool rtcp, const uint8_t* data, size_t length, bool flagged);
  std::shared_ptr<TcpIOThread> currentTcp() const;

  // streams and partners
  void getOrCreateIncomingVideoStream(uint32_t ssrc);
  void releaseStream(uint32_t ssrc);
  void purgeReleasedStreams();
  // The meeting drops the voice channel of a partner muted for longer than this.
  static constexpr int64_t kMutedChannelKeepMs = 3000;
  void removeMutedPartnerChannels();
  void _removePartnerMedia(int32_t partnerId);
  bool asksForVideo(int32_t partnerId, bool* hasEntry);
  void applyAvSync(int32_t partnerId, bool enable);
  std::shared_ptr<PartnerStats> notifiedPartner(int partnerId);
  bool partnerAudioHeld(int32_t partnerId) const;
  void collectMediaStats();
  std::shared_ptr<BandwidthProfileManager> layerManager(int layer);
  bool inConfirmedCall() const { return controller_.isActive() && controller_.isConfirmed(); }
  GroupCallback* app() const { return controller_.getCallback(); }
  void _monitorDevices(int32_t* extraWaitMs);
  void postDeviceChecks();
  void _checkDevices(const std::shared_ptr<AudioDevice>& audio, const std::shared_ptr<VideoCapturer>& camera);
  void noteAudioChoice(bool microphone, const std::string& name);
  void raiseDeviceReports(const DeviceHealth::Reports& reports);
  void _notifyDevices(int32_t* extraWaitMs);
  void _restartCaptureWithFormat(int rawVideoType);
  void keyFrameIfDue();

  const PeerDevices devices_;
  const GroupPeerOptions options_;
  GroupRoraConfig config_;
  std::string engineConfigText_;
  std::atomic<int> captureWidth_{0}, captureHeight_{0};
  bool captureSizeChanged_ = false;
  bool peerInitialized_ = false;
  // No sending quality asked for yet, or the limit is no video (with videoOnRequest).
  std::atomic<bool> isOffVideoEncode_{true};
  std::atomic<bool> mediaStarted_{false};
  std::atomic<bool> syncUser_{false};
  std::atomic<bool> stopping_{false};
  // Held by a congestion report for its whole run; stopping waits on it once.
  std::mutex networkChangeLock_;
  std::atomic<bool> cameraEnabled_{false};
  std::atomic<int> sendingQualityId_{-1};
  // The render state: "optimizeRender" while a meeting runs, kRenderStateStopped once it stopped.
  StateFlag renderState_{-1};
  std::atomic<bool> audioStarted_{false};
  int savedSpeakerVolume_ = -1;

  mutable std::mutex statsLock_;
  std::shared_ptr<PeerStats> stats_;

  std::shared_ptr<AudioDevice> audioDevice_;
  std::shared_ptr<VideoCapturer> videoCapturer_;
  // Guards only the replacement of the two device pointers above and the device lists' copies
  // of them, so the lists can be read from any thread without waiting for a meeting operation.
  mutable std::mutex devicePointersLock_;
  std::shared_ptr<WebRtcThread> deviceThread_;
  VideoDevicePtr selectedCamera_;
  rtc::scoped_refptr<GenericAudioDevice> selectedMicrophone_, selectedSpeaker_;
  bool autoInput_ = false, autoOutput_ = false;
  std::atomic<int> selectedVideoIndex_{-1};
  // The chosen microphone's and speaker's places in the scanner's last scan (-1 none; the meeting
  // only).
  std::atomic<int> selectedRecordIndex_{-1}, selectedPlayoutIndex_{-1};
  std::unique_ptr<DeviceScanner> scanner_;
  std::atomic<int> notifierCount_{0};
  std::atomic<bool> cameraIssue_{false};
  // A camera that cannot convert its frames reports every frame.
  RefusalLog captureIssueLog_;
  DeviceHealth health_;  // device thread only
  std::mutex recoveryLock_;
  std::future<void> captureRecovery_;

  std::shared_ptr<webrtc::RtpSyncStatistician> videoSync_, audioSync_;
  std::unique_ptr<webrtc::ProcessThread> congestionThread_;
  std::unique_ptr<webrtc::cc::CongestionControllerInterface> congestion_;
  std::unique_ptr<WebRtcVideoCoding> videoCoding_;
  webrtc::ProcessThread* codingThread_ = nullptr;
  std::shared_ptr<AudioRtpRtcp> audioRtpRtcp_;
  std::shared_ptr<VideoRtpRtcp> videoRtpRtcp_;
  std::atomic<bool> audioModuleRegistered_{false};
  std::unique_ptr<GroupCallQualityController> qualityController_;
  // Replaced on the wrapper thread and read by the coding threads: held under its lock, read as a copy.
  std::shared_ptr<ShareScreenPeer> shareScreenPeer_;
  mutable std::mutex sharePeerLock_;
  std::shared_ptr<ShareScreenPeer> sharePeer() const {
    std::lock_guard<std::mutex> g(sharePeerLock_);
    return shareScreenPeer_;
  }
  // Takes the share out and stops it outside the lock.
  void dropSharePeer();
  // The share's own peer, joined to the meeting's server with this call's settings.
  int _startShareScreenPeer(int peerId, int sourceNumber, const std::string& source, const std::string& shareConfig);
  void _startShareScreenCapture();
  void _stopShareScreenCapture();
  ShareScreenPeer::CaptureOptions shareCaptureOptions_;
  mutable std::mutex shareCaptureLock_;
  std::unique_ptr<ROraWindowCapturer> localWindowCapturer_;
  std::unique_ptr<ROraDesktopCapturer> localDesktopCapturer_;
  std::vector<std::string> excludedApps_;
  std::vector<int32_t> excludedWindowIds_;
  void setOwnSendingLimit(int vqType);

  mutable std::mutex srtpLock_;
  // One partner join at a time: the room update and a partner's first audio may both announce it.
  std::mutex partnerJoinLock_;
  // A partner's audio channel is made (after a look that it is still in) and removed at its leave
  // under this lock: no channel is made for a partner that has left.
  std::mutex partnerChannelLock_;
  std::mutex mediaCreationHookLock_;
  std::function<void(bool, uint32_t)> mediaCreationHook_;
  std::atomic<bool> hasMediaCreationHook_{false};
  void runMediaCreationHook(bool video, uint32_t ssrc);
  std::unique_ptr<SrtpTransport> videoSrtp_, audioSrtp_;

  // The pacer and the controller's jobs send through it until the peer's stop replaces it.
  mutable std::mutex udpLock_;
  std::unique_ptr<UdpIOThreadIf> udpIOThread_;
  mutable std::mutex tcpLock_;
  std::shared_ptr<TcpIOThread> tcpIOThread_;
  bool tcpStarted_ = false;

  std::unique_ptr<MediaQueue> networkQueue_;
  std::unique_ptr<SignalQueue> networkReceiveJobQueue_;
  std::unique_ptr<AudioQueue> audioEncodeQueue_;
  std::unique_ptr<Worker> deviceWorker_;
  std::shared_ptr<YEventManager> eventManager_;

  mutable std::mutex streamsLock_;
  std::map<uint32_t, StreamPtr> streams_;
  mutable std::mutex releasedLock_;
  std::deque<StreamPtr> released_;
  int64_t releasedMarkMs_ = -1;
  static constexpr int64_t kReleasedPurgeMs = 10000;

  mutable std::mutex framesLock_;
  std::map<int32_t, webrtc::VideoFrame> lastFrames_;
  std::map<int32_t, int64_t> frameCounts_;
  std::function<void(const int16_t*, size_t, size_t, int)> playoutObserver_;
  std::mutex playoutObserverLock_;

  std::mutex videoRequestLock_;
  // The partners whose audio is synchronised; the client's list of them is not taken (no wrapper or
  // process passes one), so the set stays empty.
  std::mutex syncUsersLock_;
  std::set<int32_t> syncUsers_;
  std::mutex layersLock_;
  std::map<int, std::shared_ptr<BandwidthProfileManager>> layerManagers_;

  JobTimer keyFrameTimer_{1000};
  // The decoders ask for a key frame on every pass of their repair timer (10 ms) while one is
  // missing: one request goes out per interval, so a lossy link is not filled with them.
  JobTimer decoderKeyFrameTimer_{500};
  FrameRateLimiter frameRateLimiter_{30};
  std::atomic<int> lastCaptureWidth_{0}, lastCaptureHeight_{0};
  std::atomic<int64_t> capturedFrames_{0}, encodedFrames_{0};
  int64_t lastCapturedFrames_ = 0, lastEncodedFrames_ = 0;
  std::atomic<int64_t> oversizeDrops_{0};
  std::atomic<int64_t> refusedMedia_{0};
  std::atomic<int64_t> malformedMedia_{0};
  RefusalLog refusedMediaLog_, malformedMediaLog_, invalidAudioLog_;
  // Server messages from a sender that is no server of the call, and datagrams a full receive
  // queue could not take.
  std::atomic<int64_t> refusedSignals_{0}, droppedReceived_{0};
  RefusalLog refusedSignalLog_, droppedSignalLog_, droppedMediaLog_;
  template <typename Queue>
  void noteQueueFull(Queue& queue, RefusalLog& gate, int64_t now);
  // Failed sends, per kind (audio RTP, audio RTCP, video RTP, video RTCP): a transport that is
  // gone fails every packet.
  RefusalLog sendFailureLog_[4];

  // watchdog
  int encodeNormalRun_ = 0, encodeLowRun_ = 0, encoderResets_ = 0;
  bool wasNormal_ = false;
  int recordNotActiveCount_ = 0, slowRecordRun_ = 0, slowPlayoutRun_ = 0, slowDeviceResets_ = 0;
  std::mutex rttLock_;
  std::deque<int> rttSamples_;
  // The server time base, from the last server time, with the ms its local reference was moved
  // by (readers: the playout information).
  mutable std::shared_mutex ntpLock_;
  std::unique_ptr<NtpTimeMapper> ntpMapper_;
  int ntpDiffMs_ = 0;

  // The controller is declared last so that it is destroyed first: its workers call into the
  // members above.
  GroupCallController controller_;
};

}  // namespace groupcall
}  // namespace rora
