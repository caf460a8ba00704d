// Call flow, configuration, set-up and stop of the one-to-one media peer.
#include "rora/conference/peer/peer.h"

#include <json/json.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "rora/common/file_logger.h"
#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/video_render/step_marker.h"
#include "rora/webrtc/call/congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

std::mutex gPacketFolderLock;
std::string gPacketFolder;  // the one folder capture paths of the call information may name

constexpr int64_t kSessionReleaseWaitMs = 1000;

// The engine-wide encode and decode times the statistics read: each call starts them afresh.
void resetTimingCounters() {
  VideoGlobalStats::encodeTime.reset();
  VideoGlobalStats::screenEncodeTime.reset();
  for (VideoTimeStat& stat : VideoGlobalStats::layerEncodeTime) stat.reset();
  for (VideoTimeStat& stat : VideoGlobalStats::screenLayerEncodeTime) stat.reset();
  VideoGlobalStats::decodeTime.reset();
  AudioDevice::resetEncodeTime();
}

// A session that holds the congestion controller it was made with until it is destroyed.
template <typename Session>
std::shared_ptr<Session> keepingController(Session* session,
                                           std::shared_ptr<webrtc::cc::CongestionControllerInterface> controller) {
  return std::shared_ptr<Session>(session, [controller](Session* s) { delete s; });
}

// Takes a session out of the peer and destroys it here, once the media threads that copied it
// have let their copies go: before the congestion controller it points to goes, and before a new
// session registers what this one's destruction unregisters (the coding module on the process
// thread, the lip-sync adapter). No new copy can be taken once the slot is empty. `sent` keeps
// where its sending stopped.
template <typename Session>
void releaseSession(std::shared_ptr<Session>& slot, std::optional<webrtc::RtpState>& sent) {
  std::shared_ptr<Session> old = std::atomic_exchange(&slot, std::shared_ptr<Session>());
  if (!old) return;
  const int64_t start = currentTimeMs();
  while (old.use_count() > 1 && currentTimeMs() - start < kSessionReleaseWaitMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (old.use_count() > 1)
    RORA_LOG_ERROR("A media session is still in use %d ms after its release", static_cast<int>(kSessionReleaseWaitMs));
  if (old->rtpRtcpModule()) sent = old->rtpRtcpModule()->GetRtpState();
}

// The partner codec record as it is logged, its secrets blanked.
std::string codecLogForm(const PartnerCodecInfo& codec) {
  return "[extendData = " + redactSecrets(codec.extendData) + ", audioPartnerCodec = " + redactSecrets(codec.audioCodec) +
         "]";
}

// The audio start of this process: the step it reached (1 microphone, 2 speaker, 3 done) and the
// code of a failed start, until they are reported.
std::atomic<int> g_audioStartStep{0};
std::atomic<int> g_audioStartError{0};

}  // namespace

Peer::Peer(PeerDevices devices) : devices_(std::move(devices)) {
  std::setlocale(LC_ALL, "C");
  // The media threads read the call's fields until stop() has joined them; endCall resets after.
  controller_.setResetAtDisconnect(false);
}

Peer::~Peer() {
  RORA_LOG("Peer destructor");
  // No controller job reaches the media torn down below.
  controller_.stopWorkers();
  stopDeviceWorker();
  finishCheckDevicePrecall();
  if (hasCallMedia() || udpIOThread_) stop(false);
  releaseCapturers(false);
  // A capture fallback task holds this peer until it ends.
  waitForCaptureFallback();
  removeAppLogger();
}

// ------------------------------------------------------------------ predicates and getters

bool Peer::isCallConfirmed() const {
  return hasCallMedia() && controller_.isActive() && controller_.getCallState() == CallController::CONFIRMED;
}

bool Peer::isAudioAllowed() const {
  if (!hasCallMedia() || !controller_.isActive()) return false;
  const int s = controller_.getCallState();
  if (roraCfg_.startAudioInRingring == 1)
    return s == CallController::RINGRING || s == CallController::CONNECTING || s == CallController::CONFIRMED;
  if (roraCfg_.startAudioInConnecting == 1) return s == CallController::CONNECTING || s == CallController::CONFIRMED;
  return s == CallController::CONFIRMED;
}

bool Peer::isVideoAllowed() const {
  if (!hasCallMedia() || !controller_.isActive()) return false;
  const int s = controller_.getCallState();
  return s == CallController::CONFIRMED || (s == CallController::CONNECTING && roraCfg_.startAudioInConnecting == 1);
}

std::string Peer::getCallStatus() { return hasCallMedia() ? controller_.getCallStatusJson() : std::string(); }
std::string Peer::getAudioCodecInfo() { return compact(controller_.getAudioCodecJson()); }
std::string Peer::getExtendData() { return compact(controller_.buildExtendData()); }
std::string Peer::getRtpServerAddress() { return controller_.getCurrentRtpAddress(); }
std::string Peer::getRtcpServerAddress() { return controller_.getCurrentRtcpAddress(); }
int Peer::getCallQuality() { return hasCallMedia() ? controller_.getCallQuality() : -1; }
int Peer::getStepMarker() const { return stepMarker(); }

std::string Peer::getCallSummary(int a, int b, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    if (controller_.isVideoCall() && controller_.isConfirmed() && videoCoding_)
      controller_.setHwEncodeEnd(videoCoding_->isHardwareEncoder());
  }
  if (!controller_.isTcpTransport() && udpIOThread_) controller_.setNetworkPipeStatus(udpIOThread_->isSocketReset() != 0);
  return controller_.getCallSummary(a, b, text);
}

webrtc::VideoFrame Peer::lastPartnerFrame() {
  std::lock_guard<std::mutex> lock(renderLock_);
  webrtc::VideoFrame copy;
  if (!lastRenderedFrame_.IsZeroSize()) copy.CopyFrame(lastRenderedFrame_);
  return copy;
}

// ------------------------------------------------------------------ call flow

// The caller hears of the partner's ring only as the state RINGRING (the ring signal carries no
// parameters): the partner's codecs and capabilities come with its answer (updateCallerInfo). The
// one-to-one session's own steps hold here: its ring handler sets RINGRING and nothing hands the
// peer ring parameters, so there is no caller-side ringing step. The ringing step (and with it the
// early-call estimation) runs on the callee's RINGRING only; the call process's callee goes from
// INCOMING to CONNECTING when the user answers, so a call of that process runs neither.
void Peer::setCallState(int state) {
  if (!hasCallMedia()) return;
  controller_.log("setCallState state = %d, curState = %d", state, controller_.getCallState());
  const int current = controller_.getCallState();
  if (current < state) {
    if (state == CallController::RINGRING && !controller_.isCaller()) handleRingRing();
    if (state == CallController::CONNECTING && !controller_.isCaller()) controller_.noteAnswerTime();
    if (state == CallController::CONFIRMED ||
        (state == CallController::CONNECTING && roraCfg_.startAudioInConnecting == 1))
      handleStartCall();
    if (state == CallController::CONFIRMED) {
      if (audioDevice_) audioDevice_->resetMicrophoneSilenceTimer();
      // The packets sent again on request count per statistics period from the confirmation on,
      // not with those of the ringing.
      if (callStats_) {
        callStats_->audioNackUploadPackets.takeDelta();
        callStats_->videoNackUploadPackets.takeDelta();
      }
    }
  }
  controller_.setCallState(state);
  controller_.log("setCallState end");
}

bool Peer::makeCall(const PeerCallInfo* info, CallCallback* callback, const std::string& servers) {
  if (controller_.isActive() || !info || servers.empty()) return false;
  RORA_LOG("makeCall size = %s", servers.c_str());
  initCallConfig(*info, true, callback);
  if (!srtpConfigured()) {
    controller_.reset();
    return false;
  }
  controller_.log("makeCall isVideo = %d", info->videoCall ? 1 : 0);
  controller_.addServersFromJson(servers);
  if (info->demo) applyDemoCodec(true);
  if (!initRoraConfig()) {
    stop(false);
    return false;
  }
  if (!info->packetInputFile.empty() && !openPacketPlayer(info->packetInputFile)) {
    // A replay that cannot run fails the call and undoes the set-up instead of leaving a
    // half-prepared call.
    stop(false);
    controller_.reset();
    return false;
  }
  startNoAudio();
  handleStartAudio();
  startDeviceWorker("monitor_devices_worker", &Peer::deviceMonitorStep);
  setCallState(CallController::CALLING);
  return true;
}

bool Peer::incomingCall(const PeerCallInfo* info, CallCallback* callback, const PartnerCodecInfo* codec,
                        const std::string& rtp, const std::string& rtcp, const std::string& relay) {
  CallProgress::incomingMarker() = 1;
  if (controller_.isActive() || !info || !codec) return false;
  CallProgress::incomingMarker() = 2;
  YRTPServerInfo server;
  if (!server.parseRtpAddress(rtp, ':')) {
    CallProgress::setIncomingMarkerText(rtp);
    return false;
  }
  CallProgress::incomingMarker() = 3;
  if (!server.parseRtcpAddress(rtcp, ':')) {
    CallProgress::setIncomingMarkerText(rtcp);
    return false;
  }
  initCallConfig(*info, false, callback);
  if (!srtpConfigured()) {
    controller_.reset();
    return false;
  }
  CallProgress::incomingMarker() = 4;
  RORA_LOG("incomingCall %s, codecInfo = %s, relayServer = %s", server.toString().c_str(), codecLogForm(*codec).c_str(),
           relay.c_str());
  controller_.log("incomingCall isVideo = %d", info->videoCall ? 1 : 0);
  controller_.addServerToTest(server, true);
  if (info->demo) {
    applyDemoCodec(false);
  } else if (!controller_.negotiateIncomingCall(codec->audioCodec, codec->extendData)) {
    CallProgress::setIncomingMarkerText(codecLogForm(*codec));
    controller_.log("incomingCall negotiate failed");
    controller_.reset();
    return false;
  }
  CallProgress::incomingMarker() = 5;
  if (!initRoraConfig()) {
    stop(false);
    controller_.reset();
    return false;
  }
  startDeviceWorker("monitor_devices_worker", &Peer::deviceMonitorStep);
  setCallState(CallController::INCOMING);
  return true;
}

bool Peer::updateCallerInfo(const PartnerCodecInfo* codec) {
  if (!controller_.isActive() || !codec) return false;
  const std::string logged = codecLogForm(*codec);
  RORA_LOG("updateCallerInfo codecInfo = %s", logged.c_str());
  controller_.log("updateCallerInfo");
  controller_.noteAnswerTime();
  if (controller_.updateCallerInfo(codec->audioCodec, codec->extendData)) {
    setCallState(CallController::CONNECTING);
    return true;
  }
  controller_.log("updateCallerInfo failed codecInfo = %s", logged.c_str());
  endCall(false);
  return false;
}

void Peer::updateRequestState(int code) {
  if ((code == 1 || code == 16) && !controller_.isActive()) resetAtFirstCall();
  controller_.updateRequestState(code);
}

void Peer::endCall(bool stopDevices) {
  if (controller_.isActive()) {
    controller_.log("endCall stopDevices = %d", stopDevices ? 1 : 0);
    controller_.setCallState(CallController::DISCONNECT);
    const bool disconnected = !controller_.isActive();
    controller_.log("endCall 1");
    restoreSpeakerVolume();
    stop(stopDevices);
    if (disconnected) controller_.reset();
  } else if (hasCallMedia() || udpIOThread_) {
    // A call the controller already ended (a refused answer, a failed SRTP set-up) may still hold
    // media threads and sockets: the end stops them too instead of leaving them running.
    stop(stopDevices);
  }
  controller_.log("endCall endFunc");
}

// A call configured for SRTP whose keys could not be set up does not go on in the clear.
bool Peer::srtpConfigured() {
  if (!isValidSrtpMode(roraCfg_.srtpMode) || controller_.srtpMode() != 0) return true;
  failCall(kCallErrorSrtpSetup, "SRTP key set-up");
  return false;
}

// The demo application's call: this side's configured codec without negotiation, FEC type 1, a
// partner taken to decode H.265 and, for the caller, frames of up to 120 ms.
void Peer::applyDemoCodec(bool caller) {
  RORA_LOG_ERROR("Demo configuration in use: the partner's capabilities are not negotiated");
  std::shared_ptr<AudioDevice> device = devices_.audioDevice ? devices_.audioDevice() : AudioDevice::instance();
  if (device) {
    const webrtc::CodecInst c = device->makeCodecSettings(roraCfg_.codec, roraCfg_.audioSampleRate);
    const int frameMs = c.plfreq > 0 && c.pacsize > 0 ? c.pacsize * 1000 / c.plfreq : 20;
    controller_.setAudioCodec(c.plname, c.plfreq, static_cast<int>(c.channels), frameMs);
  }
  controller_.setFecType(1);
  controller_.setPartnerHevcDecodeState(1);
  if (caller) controller_.setMaxFrameTime(120);
}

void Peer::failCall(int code, const char* why) {
  RORA_LOG_ERROR("call failed: %s", why);
  controller_.reportCallError(code);
}

// ------------------------------------------------------------------ configuration

void Peer::resetAtFirstCall() {
  if (!firstCall_) return;
  resetClockBase();
  controller_.reset();
  firstCall_ = false;
}

void Peer::initCallConfig(const PeerCallInfo& info, bool caller, CallCallback* callback) {
  // The session id is a call secret; it never reaches the log.
  RORA_LOG("_initCallConfig caller = %d, userId = %u, partnerId = %u, callId = %u, protocol = %d, videoCall = %d, "
           "statFilename = %s, extraInfo = %s",
           caller ? 1 : 0, info.userId, info.partnerId, info.callId, info.protocol, info.videoCall ? 1 : 0,
           info.statFilename.c_str(), redactSecrets(info.extraInfo).c_str());
  resetAtFirstCall();
  controller_.setCaller(caller);
  controller_.setUserId(info.userId);
  controller_.setPartnerId(info.partnerId);
  controller_.setCallId(info.callId);
  controller_.setSessionId(info.sessionId);
  controller_.setProtocol(info.protocol);
  controller_.setVideoCall(info.videoCall);
  controller_.setFecMode(info.audioFecMode);
  controller_.setVideoSupported(info.videoAllowed);
  controller_.setRelayChoiceAllowed(caller ? info.serverChangeAllowed : false);
  controller_.setStatFilename(info.statFilename);
  controller_.setCallInfoCode(info.clientVersion);
  controller_.setCallbacks(this, callback);
  controller_.setAppDemo(info.demo);
  controller_.setActive(true);

  roraCfg_ = RoraConfig();
  roraCfg_.parse(info.engineConfig);
  roraCfg_.sazImagePaths = info.spectrumPaths;  // the audio device's set-up hands it to the analysers
  setupAppLogger();
  controller_.setForceTcp(info.forceTcp == 1 || roraCfg_.forceTCP == 1);
  if (info.loopback > 0) controller_.setLoopbackMode(info.loopback);
  else if (roraCfg_.loopbackMode > 0) controller_.setLoopbackMode(roraCfg_.loopbackMode);
  controller_.parseCallConfig(roraCfg_, info.callConfig);
  // The slow-encode switch follows this call's configuration, read after it was parsed.
  if (controller_.isSlowEncode()) roraCfg_.x264Preset = "ultrafast";
  controller_.setExtraInfo(info.extraInfo);
  bandwidthProfileText_ = info.engineConfig;

  // Codecs this side offers besides the built-in wide-band Opus.
  std::shared_ptr<AudioDevice> device = devices_.audioDevice ? devices_.audioDevice() : AudioDevice::instance();
  if (device) {
    const webrtc::CodecInst opus = device->makeCodecSettings("opus", roraCfg_.audioSampleRate);
    if (opus.plfreq != 16000) controller_.addAudioCodec(opus);
    if (roraCfg_.codec != "opus") {
      const webrtc::CodecInst other = device->makeCodecSettings(roraCfg_.codec, roraCfg_.audioSampleRate);
      if (strcasecmp(other.plname, "opus") != 0) controller_.addAudioCodec(other);
    }
  }
  if (info.audioOnlyAnswer) controller_.setVideoState(0, 0);
  packetFileName_ = packetPathAllowed(info.packetOutputFile) ? info.packetOutputFile : std::string();
  packetPathRefused_ = !info.packetOutputFile.empty() && packetFileName_.empty();
  if (packetPathRefused_) RORA_LOG_ERROR("packet output path outside the capture folder refused");
}

bool Peer::packetPathAllowed(const std::string& path) const {
  if (path.empty()) return false;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gPacketFolderLock);
    folder = gPacketFolder;
  }
  if (folder.empty() || path.find("..") != std::string::npos) return false;
  return path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The capture folder is made on first use, readable by this user only; an existing one is kept.
void Peer::ensurePacketFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gPacketFolderLock);
    folder = gPacketFolder;
  }
  if (folder.empty() || mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  RORA_LOG_ERROR("cannot create the packet capture folder %s: %s", folder.c_str(), strerror(errno));
}

void Peer::setPacketCaptureFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gPacketFolderLock);
  gPacketFolder = folder;
}

bool Peer::initRoraConfig() {
  mediaType_ = controller_.isVideoCall() ? 2 : 1;
  // A payload and its SRTP tag must fit the packet's payload buffer: a larger setting is capped.
  setMaxPacketSize(std::min(roraCfg_.maxPacketSize, YRTPPacket::kMaxPayloadSize) - controller_.srtpOverhead());
  controller_.log("_initRoraConfig 1");
  prepareCall();
  controller_.setCallStats(callStats_.get());
  controller_.log("_initRoraConfig 2");
  // A pair that was not counted (the last any-port IPv4 pair, or none) does not end the call: the
  // controller's init decides, over UDP or over the TCP relay.
  createNetworkIOThread();
  controller_.log("_initRoraConfig 3");
  if (initMedia() != 0) {
    failCall(-4, "audio device set-up");
    return false;
  }
  controller_.log("_initRoraConfig 4");
  if (roraCfg_.recordPacket > 0) {
    controller_.log("_initRoraConfig 5");
    startPacketRecorder();
  }
  return true;
}

// The capture file goes inside the capture folder only: a named path was checked when the call
// began, the default name is placed in the folder; a refused path or no folder records nothing.
void Peer::startPacketRecorder() {
  std::string path = packetFileName_;
  if (path.empty() && !packetPathRefused_) {
    std::lock_guard<std::mutex> lock(gPacketFolderLock);
    if (!gPacketFolder.empty()) path = gPacketFolder + "/rora.packet";
  }
  if (path.empty()) {
    RORA_LOG_ERROR("recordPacket=%d: no capture folder for the packet file, the call is not recorded",
                   roraCfg_.recordPacket);
    releasePacketRecorder();
    return;
  }
  ensurePacketFolder();
  auto recorder = std::make_unique<ROraPacketRecorder>();  // records both kinds unless told
  if (roraCfg_.recordPacket == 1) recorder->setRecordVideo(false);
  else if (roraCfg_.recordPacket == 2) recorder->setRecordAudio(false);
  recorder->setOutputFile(path);
  recorder->writeEncrypted(bandwidthProfileText_);
  std::unique_ptr<ROraPacketRecorder> old;
  {
    std::lock_guard<std::mutex> lock(packetRecorderLock_);
    old = std::move(packetRecorder_);
    packetRecorder_ = std::move(recorder);
  }
}

// The replayed packets enter the receive path as replay only; the capture file is read from the
// capture folder only, as the recorder writes there.
bool Peer::openPacketPlayer(const std::string& path) {
  LOG(LS_WARNING) << "roraPacketInputFile=" << path;
  releasePacketPlayer();
  if (!packetPathAllowed(path)) {
    RORA_LOG_ERROR("packet input path outside the capture folder refused");
    return false;
  }
  ensurePacketFolder();
  auto player = std::make_unique<ROraPacketPlayer>();
  player->setPacketCallback([this](int64_t timeUs, const uint8_t* data, int length) {
    if (length > 0) {
      const sockaddr_storage from{};
      onReceivedPacket(PacketTime(timeUs, 0), data, static_cast<size_t>(length), from, PacketSource::kReplay);
    }
  });
  if (!player->open(path)) return false;
  packetPlayer_ = std::move(player);
  return true;
}

void Peer::releasePacketPlayer() {
  if (!packetPlayer_) return;
  packetPlayer_->stop();
  packetPlayer_.reset();
}

void Peer::releasePacketRecorder() {
  std::unique_ptr<ROraPacketRecorder> old;
  {
    std::lock_guard<std::mutex> lock(packetRecorderLock_);
    old = std::move(packetRecorder_);
  }
}

bool Peer::adjustFpTime(int frameTimeMs) {
  RORA_LOG("adjustFpTime frameTime = %d", frameTimeMs);
  if (frameTimeMs < 1 || frameTimeMs > 120 || frameTimeMs % 20 != 0) return false;
  // The session's adaptation steps from the frame time the encoder now runs at; its maximum stays.
  if (auto session = std::atomic_load(&audioRtpRtcp_)) session->setCurrentFrameTimeMs(frameTimeMs);
  auto device = std::atomic_load(&audioDevice_);
  return device ? device->setFrameLength(frameTimeMs) : false;
}

void Peer::setAudioBitrate(int kbps) {
  if (kbps <= 0) return;
  if (audioDevice_) audioDevice_->setEncodeBitrate(kbps);
  controller_.setAudioBitrate(kbps);
}

// ------------------------------------------------------------------ preparation and set-up

void Peer::prepareCall() {
  resetAtFirstCall();
  resetTimingCounters();
  resetDecoderSwitches();
  setStepMarker(0);
  stopping_ = false;
  devConfig_.reset();
  audioLossSimulator_.setPercent(devConfig_.audioLossPercent);
  videoLossSimulator_.setPercent(devConfig_.videoLossPercent);
  releaseStatsMonitor();
  lastBandwidthProfile_ = nullptr;
  captureIssueCount_ = 0;
  capturedWidth_ = 0;
  capturedHeight_ = 0;
  lastCapturedFrameMs_ = -1;
  videoSuspended_ = false;
  stopEarlyCallEstimator();
  if (auto old = bitrateAllocator()) old->RemoveObservers();
  std::atomic_store(&bitrateAllocator_, std::make_shared<webrtc::BitrateAllocator>());
  // The controller keyed this call's transports while it read the call configuration: they stay
  // until the stop, so what leaves before the confirmed call (ringing audio, early-call probes)
  // is protected too. Only a call without SRTP drops what an earlier one may have left.
  if (controller_.srtpMode() == 0) releaseSRTP();
  std::atomic_store(&videoRtpRtcp_, {});
  std::atomic_store(&audioRtpRtcp_, {});
  std::atomic_store(&congestionController_, {});
  if (congestionThread_) congestionThread_->Stop();
  congestionThread_ = webrtc::ProcessThread::Create("CongestionControllerProcessThread");
  congestionThread_->Start();
  controller_.log("congestionThread Start");
  createCongestionController();
  {
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    videoCoding_.reset();
  }
  if (videoCapturer_) {
    videoCapturer_->registerCallback(nullptr);
    videoCapturer_->setCaptureIssueHandler(nullptr);
    videoCapturer_->terminate();
    std::atomic_store(&videoCapturer_, {});
  }
  cameraReady_ = false;
  if (audioDevice_) audioDevice_->stopDevice();
  setStepMarker(80);
  std::atomic_store(&audioDevice_,
                    std::shared_ptr<AudioDevice>(devices_.audioDevice ? devices_.audioDevice() : AudioDevice::instance()));
  setStepMarker(81);
  runState_ = 0;
  initialized_ = false;
  startCallHandled_ = false;
  audioStarted_ = false;
  audioRunning_ = false;
  if (mediaType_ == 2) {
    std::atomic_store(&videoCapturer_, devices_.camera ? devices_.camera() : VideoCapturer::instance());
    auto coding = std::make_unique<WebRtcVideoCoding>();
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    videoCoding_ = std::move(coding);
    setStepMarker(82);
    setStepMarker(83);
  }
  // The video session comes with the media set-up, after the encoder (initMedia).
  createSessions(false);
  if (mediaType_ == 2) createRenderStream();
  setStepMarker(84);
  if (videoCoding_) videoCoding_->registerCallback(this);
  callStats_ = std::make_unique<CallStats>();
  sampledCaptureWidth_ = sampledCaptureHeight_ = 0;
  ioSentPackets_ = ioReceivedPackets_ = ioRefusedPackets_ = 0;
  if (auto previous = std::atomic_load(&audioQuality_)) previous->stop();
  std::atomic_store(&audioQuality_, roraCfg_.audQualityEst ? std::make_shared<AudioQuality>() : nullptr);
  setStepMarker(85);
  setStepMarker(86);
  {
    std::lock_guard<std::mutex> lock(renderLock_);
    lastRenderedFrame_ = webrtc::VideoFrame();
  }
  setStepMarker(88);
  setStepMarker(89);
  allowStartAudio_ = false;
  videoPaused_ = false;
  cameraStartedOff_ = false;
  partnerSsrcKnown_ = false;
  lastKeyFrameRequestMs_ = -1;
  partnerFrames_ = 0;
  renderedFrames_ = 0;
  decoderKind_ = -1;
  partnerKeyFrameRequests_ = 0;
  lastEncoderKeyFrameMs_ = -1;
  partnerWidth_ = partnerHeight_ = 0;
  encodedFrames_ = 0;
  encodedWidth_ = 0;
  encodedHeight_ = 0;
  receiveDrops_ = 0;
  resetTraffic();
  refusedSources_ = 0;
  malformed_ = 0;
  pingAnswers_ = 0;
  frameRateLimiter_.setTargetFps(30);
  resetCodecControl();
  resetShareScreen();
  resetMediaCheck();
  partnerVideoFlag_ = 0;
}

void Peer::releaseVideoSession() {
  // The encoder stops routing into the router of the session that goes.
  if (videoCoding_ && videoRtpRtcp_) videoCoding_->setRtpRtcpModule(nullptr);
  releaseSession(videoRtpRtcp_, releasedVideoState_);
}

void Peer::createCongestionController() {
  if (!controller_.isVideoCall() && !controller_.isGccAudio() && !controller_.isGccEarlyCall()) {
    RORA_LOG("No need congestion controller, isVideoCall=%d, gccAudio=%d", controller_.isVideoCall() ? 1 : 0,
             controller_.isGccAudio() ? 1 : 0);
    stopEarlyCallEstimator();
    if (auto allocator = bitrateAllocator()) allocator->RemoveObservers();
    releaseVideoSession();
    if (audioRtpRtcp_ && audioRtpRtcp_->hasCongestionController()) releaseSession(audioRtpRtcp_, releasedAudioState_);
    std::atomic_store(&congestionController_, {});
    return;
  }
  const int mode = controller_.getGccMode();
  if (congestionController_ && congestionController_->mode() == mode) {
    // The controller stays, but audio goes through it exactly when gccAudio was agreed. The video
    // session, which keeps the audio session for lip sync, goes first and is made again beside it.
    if (audioRtpRtcp_ && audioRtpRtcp_->hasCongestionController() != controller_.isGccAudio()) {
      RORA_LOG("Recreate AudioRtpRtcp, gccAudio=%d", controller_.isGccAudio() ? 1 : 0);
      stopEarlyCallEstimator();
      if (auto allocator = bitrateAllocator()) allocator->RemoveObservers();
      releaseVideoSession();
      releaseSession(audioRtpRtcp_, releasedAudioState_);
    }
    return;
  }
  // The line tells the older controller (0) from the newer one (1, whatever its mode).
  RORA_LOG("Create new congestion controller, mode = %d", mode == webrtc::cc::kModeOrgREMB ? 0 : 1);
  stopEarlyCallEstimator();
  if (auto allocator = bitrateAllocator()) allocator->RemoveObservers();
  releaseVideoSession();
  releaseSession(audioRtpRtcp_, releasedAudioState_);
  std::atomic_store(&congestionController_, {});
  std::shared_ptr<webrtc::cc::CongestionControllerInterface> cc;
  if (mode == webrtc::cc::kModeOrgREMB)
    cc = std::make_shared<webrtc::CongestionController>(congestionThread_.get(), nullptr, this);
  else
    cc = std::make_shared<webrtc::cc::CongestionController>(
        congestionThread_.get(), nullptr, this, nullptr, mode,
        webrtc::cc::CongestionController::Environment::oneToOneCall());
  cc->SetPacingFactor(roraCfg_.gccPacingFactor);
  cc->SetCwndMs(roraCfg_.gccCwndMs);
  cc->EnablePacketLossTracker(roraCfg_.gccPlt);
  cc->SetNewLossControl(roraCfg_.gccNewLossControll);
  cc->SignalNetworkState(0);
  std::atomic_store(&congestionController_, std::move(cc));
}

Peer::NewSessions Peer::createSessions(bool withVideo, bool setUp) {
  NewSessions made;
  if (!audioRtpRtcp_) {
    // A video session synchronises with the audio session it was made beside.
    releaseVideoSession();
    made.audio = true;
    AudioRtpRtcp::Config config;
    config.processThread = congestionThread_.get();
    if (controller_.isGccAudio() && congestionController_) config.congestionController = congestionController_.get();
    std::shared_ptr<AudioRtpRtcp> audio =
        keepingController(new AudioRtpRtcp(config), config.congestionController ? congestionController_ : nullptr);
    if (config.congestionController) {
      RORA_LOG("Create AudioRtpRtcp with CongestionController !!!");
      audio->setAudioBitrates(roraCfg_.gccAudioMinBitrate, roraCfg_.gccAudioStartBitrate, roraCfg_.gccAudioMaxBitrate);
      if (auto* pacer = congestionController_->pacer()) pacer->SetProbingEnabled(false);
    }
    if (setUp) {
      initAudioRtpRtcp(audio);
      if (releasedAudioState_ && audio->rtpRtcpModule()) audio->rtpRtcpModule()->SetRtpState(*releasedAudioState_);
    }
    std::atomic_store(&audioRtpRtcp_, std::move(audio));
  }
  if (mediaType_ != 2 || !congestionController_ || !withVideo) {
    releaseVideoSession();
    return made;
  }
  if (!videoRtpRtcp_) {
    made.video = true;
    VideoRtpRtcp::Config config;
    config.processThread = congestionThread_.get();
    config.congestionController = congestionController_.get();
    config.videoCoding = videoCoding_.get();
    config.audioDevice = audioDevice_.get();
    config.audioSession = audioRtpRtcp_;
    std::shared_ptr<VideoRtpRtcp> video = keepingController(new VideoRtpRtcp(config), congestionController_);
    if (setUp) {
      initVideoRtpRtcp(video.get());
      if (releasedVideoState_ && video->rtpRtcpModule()) video->rtpRtcpModule()->SetRtpState(*releasedVideoState_);
    }
    video->setPacketizationMode(controller_.packetMode());
    std::atomic_store(&videoRtpRtcp_, std::move(video));
    if (videoCoding_) videoCoding_->setRtpRtcpModule(videoRtpRtcp_->payloadRouter());
  }
  videoRtpRtcp_->markActivity();
  if (controller_.getGccMode() != webrtc::cc::kModeOrgREMB) videoRtpRtcp_->disableBitrateHold();
  return made;
}

int Peer::initMedia() {
  applyDecoderSwitches(roraCfg_);
  if (initialized_) return 0;
  if (mediaType_ == 2) {
    initVideoCodingAndCapture();
    // Made after the encoder's set-up, so the session's receive timing (a minimum receiver delay
    // of 100 ms) is what the partner's video gets, not the encoder set-up's "minVideoDelayMs".
    createSessions();
    initVideoRtpRtcp();
  }
  if (!initAudioDevice()) return -4;  // no voice engine at all
  initAudioRtpRtcp();
  {
    std::lock_guard<std::mutex> lock(workerThreadLock_);
    workerThread_ = WebRtcThread::acquire();
  }
  // The worker queues were made with the I/O thread (createReceiveQueues).
  createStatsMonitor();
  initialized_ = true;
  return 0;
}

// The I/O threads and the audio device hand their items to these queues from their first datagram
// or block on: they are made before those threads start (and replaced only while none runs), so
// the threads never read a queue pointer while it is assigned.
void Peer::createReceiveQueues() {
  networkQueue_ = std::make_unique<ReceiveQueue>("rora_network_queue", this, &Peer::handleMediaJob, 1,
                                                  kReceiveQueueCapacity);
  networkReceiveJobQueue_ = std::make_unique<ReceiveQueue>("network_receive_job_queue", this,
                                                            &Peer::handleSignallingJob, 1, kReceiveQueueCapacity);
  networkReceiveJobQueue_->start();
  audioEncodeQueue_.reset();
  if (roraCfg_.audioEncodeWorker)
    audioEncodeQueue_ = std::make_unique<AudioEncodeQueue>("audio_encode_queue", this, &Peer::handleAudioEncodeJob, 1,
                                                           kAudioEncodeQueueCapacity);
  // As the device's own threads: the microphone's blocks are due every 10 ms.
  if (audioEncodeQueue_) audioEncodeQueue_->setThreadPriority(rtc::kRealtimePriority);
}

int Peer::initVideoCodingAndCapture() {
  RORA_LOG("Begin _initVideoCodingAndCapture()");
  if (!videoCoding_) {
    RORA_LOG_ERROR("_videoCoding null !!!");
    return -34;
  }
  // "vieHevcEncEnable" off or "vieHevcDecoder" 0 or 2 would switch off the platform's hardware
  // H.265 encoder or decoder; this platform has neither, so there is nothing to switch off. The
  // process-wide H.265-off switch (rora::hevcDisabled) is not it: it marks H.265 decoding off for
  // the rest of the process, and "vieHevcDecoder" 2 is a call that decodes H.265 in software.
  const WebRtcVideoCoding::EncoderParams p = encoderParams(roraCfg_);
  videoCoding_->setEncoderParams(p);
  videoCoding_->setMaxPayloadSize(static_cast<size_t>(maxPacketSize()));
  videoCoding_->initEncoder();
  controller_.setHardwareVideoCoding(videoCoding_->isHardwareEncoder(), roraCfg_.h264Decoder);
  if (!videoCapturer_ || !videoCapturer_->initialize()) {
    RORA_LOG_ERROR("Video capturer initialize fail");
    return -3;
  }
  if (preferredCamera_) videoCapturer_->setPreferredDevice(preferredCamera_);
  controller_.updateRequestState(107);
  videoCapturer_->setCaptureIssueHandler(this);
  videoCapturer_->registerCallback(this);
  cameraReady_ = true;
  RORA_LOG("End _initVideoCodingAndCapture()");
  return 0;
}

VideoRtpRtcp::BweParams Peer::videoBweParams(const RoraConfig& c) {
  VideoRtpRtcp::BweParams p;
  p.rtcpTimeoutMs = c.noRtcpDecBwTime;
  p.decreaseByStep = c.noRtcpDecByStep;
  p.holdThresholdKbps = c.vidThresholdBitrate;
  p.stableTimeMs = c.vidStableTimeMs;
  p.holdTimeMs = c.vidThresholdTimeMs;
  p.holdToInc = c.vidBwHoldToInc;
  p.holdToIncThreshold = c.vidBwHldToIncThreshold;
  p.bweLimitRate = c.vidBweLimitRate;
  p.bweLimitThreshold = c.vidBweLimitThreshold;
  p.bweMinResetMs = c.vidBweMinResetMs;
  p.suspendThresholdKbps = c.vieSuspendBwKbit;
  p.suspendTimeMs = c.vieSuspendTimeMs;
  p.resumeTimeMs = c.vieResumeTimeMs;
  p.nackOffTimeMs = c.vieEmptyOffNackTimeMs;
  p.subtractNackOverhead = c.gccOverheadNack;
  return p;
}

void Peer::initVideoRtpRtcp() { initVideoRtpRtcp(videoRtpRtcp_.get()); }

void Peer::initVideoRtpRtcp(VideoRtpRtcp* session) {
  RORA_LOG("Begin _initVideoRtpRtcp()");
  controller_.log("_initVideoRtpRtcp begin");
  if (!session) {
    RORA_LOG_ERROR("_videoRtpRtcp is null !!!");
    return;
  }
  session->setLocalSsrc(controller_.getUserId() * 2 + 1);
  BandwidthProfileIntervals intervals;
  intervals.increaseIntervalMs = roraCfg_.increaseBwIntervalMs;
  intervals.decreaseIntervalMs = roraCfg_.decreaseBwIntervalMs;
  intervals.increaseStepByStep = roraCfg_.increaseBwStepByStep;
  intervals.hevcCoef = roraCfg_.hevcCoef;
  session->loadBandwidthProfiles(bandwidthProfileText_, intervals, this);
  session->setBweParams(videoBweParams(roraCfg_));
  if (videoCoding_)
    for (const webrtc::VideoCodec& codec : videoCoding_->getReceiveCodecs()) session->registerPayload(codec);
  session->setRembStatus(roraCfg_.rembPacket);
  session->setBitrateLimit(roraCfg_.minBitrate, roraCfg_.startupBitrate, roraCfg_.maxBitrate);
  session->setUseProfileBitrate(roraCfg_.useYlsBwProfile);
  session->setRttLimitEnabled(roraCfg_.videoBwRttLimit);
  session->setFecStatus(roraCfg_.videoFec);
  session->setLossThresholds(roraCfg_.bweSendSideLowLoss, roraCfg_.bweSendSideHighLoss,
                             roraCfg_.bweSendSideLowRttMs, roraCfg_.bweSendSideHighRttMs);
  session->setFastStartParams(roraCfg_.vieFastStartThreKbit, roraCfg_.vieFastStartPer);
  if (videoCoding_) session->registerPayload(videoCoding_->getCodecSettings());
  session->setCallback(this);
  controller_.log("_initVideoRtpRtcp end");
}

bool Peer::initAudioDevice() {
  RORA_LOG("Begin _initAudioDevice()");
  controller_.log("_initAudioDevice begin");
  if (!audioDevice_) {
    // A missing voice engine fails the call instead of ending the process.
    RORA_LOG_ERROR("_audioDevice is null !!!");
    return false;
  }
  audioDevice_->setOpusComplexity(roraCfg_.opusComplex);
  AudioDeviceSettings settings = AudioDeviceSettings::fromConfig(roraCfg_, controller_.isVideoCall());
  audioDevice_->setFollowDefaultDevices(autoChangeInput_, autoChangeOutput_);
  audioDevice_->setPreferredDevices(preferredMicrophone_, preferredSpeaker_);
  controller_.updateRequestState(105);
  controller_.updateRequestState(106);
  // A device that does not initialise leaves the call without sound; the set-up and the call go on.
  if (!audioDevice_->initialize(settings)) RORA_LOG_ERROR("_initAudioDevice: the device did not initialise");
  checkSpeakerLevel();
  configureAutoAgc();
  audioDevice_->setNackEnabled(roraCfg_.audioNack);
  audioDevice_->registerCallback(this);
  controller_.log("_initAudioDevice end");
  RORA_LOG("End _initAudioDevice()");
  return true;
}

void Peer::initAudioRtpRtcp() { initAudioRtpRtcp(std::atomic_load(&audioRtpRtcp_)); }

void Peer::initAudioRtpRtcp(const std::shared_ptr<AudioRtpRtcp>& session) {
  RORA_LOG("Begin _initAudioRtpRtcp()");
  if (!session) {
    RORA_LOG_ERROR("_initAudioRtpRtcp is null !!!");
    return;
  }
  if (!audioDevice_) {
    RORA_LOG_ERROR("_audioDevice is null !!!");
    return;
  }
  session->setLocalSsrc(controller_.getUserId() * 2);
  session->setFrameTimeAdaptation(roraCfg_.gccAudioDfs);
  const webrtc::CodecInst send = audioDevice_->getSendCodec();
  RORA_LOG("AudioRtpRtcp register send codec name=%s, pt=%d, freq=%d, channel=%d", send.plname, send.pltype,
           send.plfreq, static_cast<int>(send.channels));
  session->registerSendPayload(send);
  const std::vector<webrtc::CodecInst> received = audioDevice_->getSupportedCodecs();
  for (const webrtc::CodecInst& codec : received)
    RORA_LOG("AudioRtpRtcp register recv codec name=%s, pt=%d, freq=%d, channel=%d", codec.plname, codec.pltype,
             codec.plfreq, static_cast<int>(codec.channels));
  session->registerReceivePayloads(received);
  session->setCallback(this);
  RORA_LOG("End _initAudioRtpRtcp()");
}

// The partner's capabilities are known now: the congestion-control mode may differ from the one
// chosen at the preparation. Nothing changes when it does not.
void Peer::rebindCongestionControl() {
  releasedAudioState_.reset();
  releasedVideoState_.reset();
  createCongestionController();
  // A session made again is set up, and sends on from the sequence numbers and timestamps where
  // the one it replaces stopped, before the media threads can reach it: the call's SRTP keys stay,
  // and a packet sent from the new session's own first sequence number would reuse an index or
  // move the index on past the packets that follow.
  createSessions(true, true);
  releasedAudioState_.reset();
  releasedVideoState_.reset();
}

void Peer::handleRingRing() {
  RORA_LOG("handle ringring state isCaller=%d, isVideoCall=%d, gccAudio=%d, gccEarlyCall=%d",
           controller_.isCaller() ? 1 : 0, controller_.isVideoCall() ? 1 : 0, controller_.isGccAudio() ? 1 : 0,
           controller_.isGccEarlyCall() ? 1 : 0);
  rebindCongestionControl();
  if (!controller_.isGccEarlyCall()) return;
  if (controller_.isVideoCall() || (!controller_.isCaller() && controller_.isGccAudio())) {
    createEarlyCallEstimator();
    startEarlyCallEstimator();
  } else if (controller_.isGccAudio() && congestionController_ && audioRtpRtcp_) {
    const int maxKbps = std::min(roraCfg_.gccEarlyCallMaxBitrate, roraCfg_.gccAudioMaxBitrate);
    if (auto allocator = bitrateAllocator()) allocator->RemoveObservers();
    congestionController_->SetBweBitrates(roraCfg_.gccAudioMinBitrate * 1000, roraCfg_.gccAudioStartBitrate * 1000,
                                          maxKbps * 1000);
    if (auto allocator = bitrateAllocator())
      allocator->AddObserver(audioRtpRtcp_.get(), static_cast<uint32_t>(roraCfg_.gccAudioMinBitrate) * 1000,
                             static_cast<uint32_t>(maxKbps) * 1000, 1.0);
  }
  controller_.startEarlyCall();
}

void Peer::handleStartCall() {
  if (startCallHandled_) return;
  RORA_LOG("_handleStartCall");
  controller_.log("Call to confirmed. _handleStartCall");
  startCallHandled_ = true;
  mediaType_ = controller_.isVideoCall() ? 2 : 1;
  // A caller whose ringing step did not run learns the partner's capabilities only now.
  rebindCongestionControl();
  // SRTP: the transports keyed with the call configuration carry on; an agreed call without them
  // keys them now with the negotiated suite, and a failure ends the call.
  if (controller_.srtpMode() != 0 && !srtpActive()) {
    if (!createAndInitSRTP(controller_.srtpKey(), controller_.srtpMode(), roraCfg_.srtpNoSeq)) {
      failCall(kCallErrorSrtpSetup, "SRTP set-up");
      endCall(false);
      return;
    }
  }
  if (auto session = std::atomic_load(&audioRtpRtcp_)) session->setFrameTimeMs(controller_.getMaxFrameTime());
  if (audioDevice_) {
    audioDevice_->setFecEnabled(controller_.hasFecMode());
    std::string name;
    int rate = 16000, channels = 1;
    controller_.getAudioCodecParams(name, rate, channels);
    int kbps = roraCfg_.gccAudio && !controller_.isVideoCall() ? roraCfg_.gccAudioStartBitrate
               : rate == roraCfg_.audioSampleRate                ? roraCfg_.audioBitrate
                                                                 : audioDevice_->makeCodecSettings(name, rate).rate / 1000;
    if (kbps < 1) kbps = rate == 16000 ? 20 : 32;
    if (!name.empty()) {
      audioDevice_->setEncodeOptions(name, rate, channels, kbps);
      if (auto session = std::atomic_load(&audioRtpRtcp_)) session->registerSendPayload(audioDevice_->getSendCodec());
    }
    audioDevice_->setEncodeBitrate(kbps);
    controller_.setAudioBitrate(kbps);
    audioDevice_->startSpectrumAnalyzers();
  }
  if (auto quality = std::atomic_load(&audioQuality_)) quality->start();
  if (controller_.isVideoCall() && controller_.partnerNewRora()) {
    // 0 (the default) sends no periodic key frames: a partner whose decoder misses one asks for it.
    controller_.setKeyFrameInterval(roraCfg_.keyFrameIntervalMs);
    const int hevcState = controller_.partnerHevcDecodeState();
    if (roraCfg_.vieHevcEncEnable == 2 && (hevcState == 1 || hevcState == 4)) onPartnerHevcDecodeState(hevcState);
    if (videoRtpRtcp_) videoRtpRtcp_->setPacketizationMode(controller_.packetMode());
    if (videoCoding_) videoCoding_->setPacketMode(controller_.packetMode());
  } else if (controller_.isVideoCall()) {
    RORA_LOG("Call with old version");
    if (videoRtpRtcp_) {
      videoRtpRtcp_->setPacketizationMode(1);
      videoRtpRtcp_->setRembStatus(false);
      videoRtpRtcp_->setLegacyPartner(true);
      videoRtpRtcp_->setLossThresholds(roraCfg_.bweSendSideLowLoss, roraCfg_.bweSendSideHighLoss, 0, 0);
    }
    if (videoCoding_) videoCoding_->setPacketMode(1);
  } else if (videoCapturer_) {
    videoCapturer_->stopCapture();
  }
  const bool caller = controller_.isCaller();
  if (controller_.isGccAudio() && controller_.isGccEarlyCall() && isEarlyCallEstimating()) {
    if (caller) handOverStartupEstimate();  // the callee hands its estimate over in startNoAudio
  } else if (caller && controller_.isGccEarlyCall() && congestionController_) {
    updateStartupBitrate(static_cast<int>(congestionController_->GetEstimatedBitrate(true) / 1000));
  } else if (congestionController_) {
    const bool mobile = controller_.partnerPlatform() == 1;
    applyBitrateLimits(mobile ? roraCfg_.minMbBr : roraCfg_.minBitrate, roraCfg_.startupBitrate,
                       mobile ? roraCfg_.maxMbBr : roraCfg_.maxBitrate, 0, true);
  }
  if (!caller) startNoAudio();
  // Without audio through the controller an estimate taken while ringing has no hand-over: its
  // estimator ends here, or its probes go on in the video stream and the partner's decoder stalls.
  if (earlyCallEstimator() && !isEarlyCallEstimating()) stopEarlyCallEstimator();
  handleStartAudio();
  if (packetPlayer_) packetPlayer_->start();
  bandwidthProfileText_.clear();
}

int Peer::startNoAudio() {
  if (!initialized_) return -6;
  controller_.log("startNoAudio");
  if (mediaType_ == 2 && !videoCoding_) return -35;
  int result = 0;
  if (mediaType_ == 2) {
    if (auto stream = renderStream()) stream->start();
    if (videoCoding_) videoCoding_->start();
    RORA_LOG("startNoAudio 3");
    if (packetPlayer_) return 0;  // a replay call leaves the camera alone
    if (controller_.isLocalVideoOff()) {
      // Answered without video (or the camera was off before the call): nothing is captured until
      // the user turns the camera on.
      cameraStartedOff_ = true;
      videoPaused_ = true;
      if (cameraReady_) runOnSharedWorker([this] { videoCapturer_->stopCapture(); });
    } else if (cameraReady_ && !videoPaused_) {
      runOnSharedWorker([&] { result = startVideoCapture(); });
    }
  }
  applyEarlyCallEstimate();
  return result;
}

// On the shared worker thread: the camera at the configured capture size.
int Peer::startVideoCapture() {
  RORA_LOG("_startVideoCapture ...");
  if (!controller_.isVideoCall()) return -33;
  const int width = roraCfg_.maxWidth, height = roraCfg_.maxHeight;
  controller_.log("_startVideoCapture width = %d, height = %d", width, height);
  RORA_LOG("Begin start video device");
  if (videoCapturer_ && videoCapturer_->startCapture(width, height, {})) {
    lastCapturedFrameMs_ = currentTimeMs();  // the stall watch counts from the start
    RORA_LOG("_startVideoCapture sucessfull");
    return 0;
  }
  RORA_LOG_ERROR("_startVideoCapture failed");
  reportCameraStartState(0);
  return -9;
}

// On the shared worker thread.
void Peer::stopVideoCapturer() {
  RORA_LOG("_stopVideoCapturer");
  if (videoCapturer_) videoCapturer_->stopCapture();
  RORA_LOG("_stopVideoCapturer end");
}

void Peer::startNetworkQueue() {
  if (!networkQueue_) return;
  // What waited for the media start (direct packets that came early) is stale by now.
  if (!networkQueueStarted_) networkQueue_->queue().clear();
  networkQueue_->start();
  networkQueueStarted_ = networkQueue_->isStarted();
}

void Peer::handleStartAudio() {
  if (audioStarted_) return;
  if (!initialized_ || !audioDevice_) {
    controller_.log("Audio device not initialized");
    return;
  }
  controller_.log("_handleStartAudio");
  audioStarted_ = true;
  allowStartAudio_ = true;
  runState_ = 1;
  startNetworkQueue();
  if (audioEncodeQueue_) audioEncodeQueue_->start();
  const int ret = startAudio();
  RORA_LOG("_handleStartAudio startAudio ret = %d", ret);
  if (ret == 0) return;
  g_audioStartError = ret;
  reportAudioDeviceEvent();
  if (!audioDevice_) return;
  RORA_LOG_ERROR("Start audio failed, switch to a other device");
  int layer = 0;
  if (audioDevice_->switchAudioDeviceLayer(layer)) {
    controller_.log("audio device layer %d", layer);
    controller_.noteAudioDeviceSwitch(layer);
    return;
  }
  g_audioStartError = -7;
  reportAudioDeviceEvent();
}

void Peer::reportAudioDeviceEvent() {
  controller_.logAudioDeviceEvent(g_audioStartStep.exchange(0), g_audioStartError.exchange(0), std::string());
}

// The microphone first: a speaker that does not start leaves it running.
int Peer::startAudio() {
  if (!initialized_ || !audioDevice_) {
    controller_.log("Audio device not initialized");
    return -4;
  }
  if (audioRunning_) return 0;
  if (CallCallback* cb = app()) cb->onCallAudioState(13);
  g_audioStartStep = 1;
  const int64_t recordStartMs = currentTimeMs();
  if (!audioDevice_->startRecording()) {
    controller_.log("Fail to start recording, error = %s", std::to_string(audioDevice_->getLastDeviceError()).c_str());
    RORA_LOG("Continue start speaker when fail start record");
  }
  g_audioStartStep = 2;
  controller_.setStartDeviceResult(true, static_cast<int>(currentTimeMs() - recordStartMs));
  const int64_t playoutStartMs = currentTimeMs();
  if (!audioDevice_->startPlayout()) {
    controller_.log("Fail to start audio play out, error = %s",
                    std::to_string(audioDevice_->getLastDeviceError()).c_str());
    RORA_LOG("Continue using mic when fail speaker");
    return -5;
  }
  controller_.setStartDeviceResult(false, static_cast<int>(currentTimeMs() - playoutStartMs));
  g_audioStartStep = 3;
  audioRunning_ = true;
  RORA_LOG("Start audio return success");
  return 0;
}

void Peer::stop(bool detachDevices) {
  RORA_LOG("stop: detachDevices=%d", detachDevices ? 1 : 0);
  stopping_ = true;
  releasePacketPlayer();
  releasePacketRecorder();
  // Nothing new enters: the sockets and queues go first, joined before they are destroyed. The
  // handler is let go once the I/O thread that calls it has ended.
  setStepMarker(1404);
  if (udpIOThread_) {
    udpIOThread_->stop();
    udpIOThread_->setHandler(nullptr);
  }
  setStepMarker(14040);
  {
    // Stopped outside the lock: the threads' handler calls take it.
    std::vector<std::shared_ptr<TcpIOThread>> tcpThreads;
    {
      std::lock_guard<std::mutex> lock(tcpLock_);
      for (auto& entry : mapTcpIOThread_) tcpThreads.push_back(entry.second);
      if (tcpIOThread_) tcpThreads.push_back(tcpIOThread_);
      mapTcpIOThread_.clear();
      tcpIOThread_.reset();
    }
    for (auto& thread : tcpThreads) {
      thread->Stop();
      thread->setHandler(nullptr);
    }
  }
  setStepMarker(1405);
  stopDeviceWorker();
  setStepMarker(1406);
  networkQueueStarted_ = false;
  // A handler still running after the wait is joined when its queue is destroyed below.
  setStepMarker(1400);
  if (networkReceiveJobQueue_) networkReceiveJobQueue_->stop(5000);
  setStepMarker(1401);
  setStepMarker(1402);
  if (networkQueue_) networkQueue_->stop(5000);
  setStepMarker(1403);
  if (audioEncodeQueue_) audioEncodeQueue_->stop(5000);
  sharingScreen_ = false;
  releaseCapturers(true);
  if (videoCapturer_) {
    videoCapturer_->registerCallback(nullptr);
    videoCapturer_->setCaptureIssueHandler(nullptr);
  }
  waitForCaptureFallback();
  setStepMarker(13);
  if (videoCapturer_) runOnSharedWorker([this] { stopVideoCapturer(); });
  setStepMarker(141);
  if (audioDevice_) {
    audioDevice_->registerCallback(nullptr);
    audioDevice_->stopRecording();
    audioDevice_->stopPlayout();
    audioDevice_->removeAllPartnerChannels();
  }
  setStepMarker(10);
  if (auto quality = std::atomic_load(&audioQuality_)) {
    setStepMarker(11);
    quality->stop();
    copyAudioQuality();
    setStepMarker(12);
  }
  setStepMarker(15);
  releaseStatsMonitor();
  setStepMarker(14);
  if (videoCoding_) {
    videoCoding_->registerCallback(nullptr);
    videoCoding_->stop();
  }
  setStepMarker(151);
  releaseRenderStream();
  stopEarlyCallEstimator();
  if (auto allocator = bitrateAllocator()) allocator->RemoveObservers();
  {
    // Gone before the coding module and the process thread they use.
    std::optional<webrtc::RtpState> unused;
    setStepMarker(1701);
    releaseSession(videoRtpRtcp_, unused);
    setStepMarker(1702);
    releaseSession(audioRtpRtcp_, unused);
    setStepMarker(1703);
  }
  {
    std::lock_guard<std::mutex> lock(videoCodingLock_);
    videoCoding_.reset();
  }
  setStepMarker(1704);
  std::atomic_store(&congestionController_, {});
  setStepMarker(1705);
  std::atomic_store(&bitrateAllocator_, std::shared_ptr<webrtc::BitrateAllocator>());
  setStepMarker(171);
  if (congestionThread_) congestionThread_->Stop();
  congestionThread_.reset();
  setStepMarker(143);
  releaseSRTP();
  setStepMarker(142);
  udpIOThread_.reset();
  networkQueue_.reset();
  networkReceiveJobQueue_.reset();
  audioEncodeQueue_.reset();
  setStepMarker(16);
  if (videoCapturer_) {
    videoCapturer_->terminate();
    setStepMarker(17);
    std::atomic_store(&videoCapturer_, {});
  }
  cameraReady_ = false;
  if (audioDevice_) audioDevice_->stopDevice();
  std::atomic_store(&audioDevice_, {});
  std::shared_ptr<WebRtcThread> worker;
  {
    std::lock_guard<std::mutex> lock(workerThreadLock_);
    worker.swap(workerThread_);
  }
  if (worker && !detachDevices) WebRtcThread::release();
  if (!detachDevices && !devices_.audioDevice) AudioDevice::releaseInstance();
  if (!detachDevices && !devices_.camera) VideoCapturer::releaseInstance();
  mediaType_ = 0;
  runState_ = 2;
  initialized_ = false;
  startCallHandled_ = false;
  audioStarted_ = false;
  audioRunning_ = false;
  firstCall_ = true;
  bandwidthProfileText_.clear();
  setStepMarker(18);
  FileLogger::instance().flush();
  setStepMarker(19);
  RORA_LOG("Finish peer stop !!!");
  removeAppLogger();
}

// ------------------------------------------------------------------ media control

void Peer::mute(bool on) {
  if (!audioDevice_) return;
  if (on) audioDevice_->muteMicrophone();
  else audioDevice_->unmuteMicrophone();
  if (hasCallMedia()) controller_.setMuted(on);
}

void Peer::muteSpeaker(bool on) {
  if (audioDevice_) audioDevice_->muteSpeaker(on);
}

void Peer::stopCapture(bool stop) {
  const bool wasPaused = videoPaused_.exchange(stop);
  if (!videoCapturer_ || !cameraReady_) return;
  if (hasCallMedia() && !isVideoCallActive()) return;
  // While the screen is shared the partner keeps seeing it: only the camera changes.
  if (stop) {
    controller_.log("Stop video capturer");
    if (!wasPaused) cameraAtStop_ = preferredCamera_;
    runOnSharedWorker([this] { videoCapturer_->stopCapture(); });
    if (!sharingScreen_) controller_.setVideoState(0, 0);
  } else {
    controller_.log("Resume video capturer");
    if (!sharingScreen_) controller_.setVideoState(1, 0);
    // A camera never opened in this call, or one chosen while it was stopped (the choice only
    // became the preferred camera), is started; the stopped camera comes back in its format.
    const bool startedOff = cameraStartedOff_.exchange(false);
    const bool otherCamera = cameraAtStop_ != preferredCamera_;
    cameraAtStop_ = nullptr;
    if (startedOff || otherCamera) {
      int started = -1;
      runOnSharedWorker([&] { started = startVideoCapture(); });
      if (started == 0) onControllerKeyFrameRequest();
    } else {
      runOnSharedWorker([this] { videoCapturer_->restartCapturer(); });
      onControllerKeyFrameRequest();
    }
  }
  onVideoPauseChanged();
}

void Peer::changeVideoDevice(const VideoDevicePtr& device) {
  if (!device) return;
  if (!controller_.isActive()) {
    preferredCamera_ = device;
    cameraIndex_ = deviceScanner_.findVideoDeviceIndex(device->name);
    controller_.updateRequestState(107);
    return;
  }
  // A call's camera also keeps the choice for its next start (camera off and on again); the
  // check's camera runs without a call and leaves the preferred camera of the next call.
  if (!checkingDevices_) {
    preferredCamera_ = device;
    if (auto camera = std::atomic_load(&videoCapturer_); camera && cameraReady_) camera->setPreferredDevice(device);
  }
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    pendingCameras_.push_back(device);
  }
  runOnSharedWorker([this] { applyPendingCamera(); });
}

void Peer::changeAudioCodec(const std::string& name, int rate, int channels) {
  // A partner without the "newRora" capability decodes 16000 Hz only.
  if (hasCallMedia() && controller_.isActive() && !controller_.partnerNewRora() && rate != 16000) return;
  auto device = std::atomic_load(&audioDevice_);
  auto session = std::atomic_load(&audioRtpRtcp_);
  if (!device || !session) return;
  const webrtc::CodecInst current = device->getSendCodec();
  if (current.plfreq == rate && static_cast<int>(current.channels) == channels &&
      strcasecmp(current.plname, name.c_str()) == 0)
    return;
  RORA_LOG("Current codec %d:%d change to codec = %d:%d", current.plfreq, static_cast<int>(current.channels), rate,
           channels);
  if (device->setEncodeOptions(name, rate, channels, device->getEncodeBitrate()))
    session->registerSendPayload(device->getSendCodec());
}

void Peer::updatePartnerPlatform(int platform) {
  controller_.setPartnerPlatform(platform);
  if (platform == 1) applySendingVideoRange(roraCfg_.minMbBr, roraCfg_.maxMbBr);
}

bool Peer::setBandwidthProfile(int profileId) {
  if (!videoRtpRtcp_) return false;
  BandwidthProfileManager& profiles = videoRtpRtcp_->profiles();
  BandwidthProfilePtr profile = profiles.profileById(profileId);
  if (!profile) return false;
  profiles.setMaxProfile(profileId);
  profiles.setCurrentProfile(profileId);
  onBandwidthProfile(profile);
  return true;
}

}  // namespace rora
