/*
 * Puts the application's meeting operations onto one shared group call peer, which is configured
 * at construction with the meeting's options. Operations run under the recursive lock_ and hand
 * over to peer_ or its controller, while the summary, duration and device-list getters go to them
 * without that lock. Events travel the other way, from peer_ through adapter_ to the callback
 * bound in initMeeting; refusals found by initMeeting's own checks go straight to the callback
 * passed in. A meeting runs through initMeeting, joinMeeting, joinMeetingSuccess and leaveMeeting,
 * and the destructor does the leaving if a meeting is still active.
 */
#include "rora/conference/kestro/kestro_call_peer.h"

#include <json/json.h>

#include <memory>

#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/conference/kestro/kestro_call_quality_controller.h"
#include "rora/conference/kestro/kestro_client_info.h"
#include "rora/webrtc/modules/video_coding/codecs/common/ffmpeg_decoder_core.h"

namespace rora {
namespace kestro {

namespace {

constexpr int kMeetingMaxPayload = 1450;

// True only for a text that parses and whose top value is an object: "{}" passes, "[1]" parses but
// is refused, and so is an empty text. The object check matters to callers, because looking up a
// member by name on an array or a number is an error in JsonCpp. `out` may have been written even
// when the result is false.
bool parseObject(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
}

}  // namespace

// Read once, when the constructor builds peer_; changing a value here affects peers created
// afterwards, not one that already exists.
groupcall::GroupPeerOptions meetingPeerOptions() {
  groupcall::GroupPeerOptions options;
  options.maxPayload = kMeetingMaxPayload;
  options.flavor = groupcall::GroupCallController::Flavor::Meeting;
  options.shareMeetingForm = true;
  // Audio starts with the confirmed join.
  options.startAudioAtJoin = false;
  options.olderCongestion = true;
  options.alwaysLayeredHistory = true;
  // A factory and not a finished object, because the controller needs the peer as its callback and
  // that peer does not exist yet while the options are filled. The unique_ptr passes ownership to
  // whoever calls it.
  options.makeQualityController = [](GroupCallQualityController::Callback* peer) {
    return std::unique_ptr<GroupCallQualityController>(new KestroCallQualityController(peer));
  };
  options.videoOnRequest = true;
  options.resetCodingFiguresAtInit = true;
  options.countSentRtcp = true;
  options.meetingAudioDevice = true;
  options.logName = "KestroCallPeer";
  return options;
}

KestroCallPeer::KestroCallPeer(PeerDevices devices) : peer_(std::move(devices), meetingPeerOptions()) {
  // Every video decoder of the meeting process runs in the meeting's form.
  webrtc::FFmpegDecoderCore::setMeetingForm(true);
}

KestroCallPeer::~KestroCallPeer() {
  // leaveMeeting locks the same mutex again, which works only because it is recursive. The guard
  // ends with this body, before the members, lock_ among them, are destroyed.
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (peer_.controller().isActive()) {
    RORA_LOG("KestroCallPeer destroyed in a meeting: leaving it");
    leaveMeeting(false);
  }
}

// The checks run from the least to the most that can be reported: a null callback leaves nobody to
// tell, so it only logs and returns false; an active meeting gives -1 before the text is even
// read; an unreadable text gives -2. The failure events are raised with lock_ held, so a callback
// that calls back into this peer on the same thread gets through thanks to the recursive mutex.
bool KestroCallPeer::initMeeting(KestroCallback* callback, const std::string& clientInfo) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!callback) {
    RORA_LOG_ERROR("Callback or userId invalid");
    return false;
  }
  // Raised on the caller's callback: the running meeting keeps its own.
  if (peer_.controller().isActive()) {
    RORA_LOG_ERROR("Init meeting when have another meeting");
    callback->onCallInitMeetingFailed(-1);
    return false;
  }
  MeetingInitInfo info;
  if (!readInitInfo(clientInfo, info)) {
    RORA_LOG_ERROR("initMeeting clientInfo invalid %s", redactSecrets(clientInfo).c_str());
    callback->onCallInitMeetingFailed(-2);
    return false;
  }
  // Bound only after every check above has passed, so a refused call leaves the previous binding
  // alone, and before peer_.initMeeting, so that events raised during the preparation already
  // reach the new callback.
  adapter_.bind(callback);
  // The microphone flag starts on; the join's client information may turn it off.
  return peer_.initMeeting(&adapter_, clientInfo) == 0;
}

// The shared peer answers with a code where 0 is success; any other value becomes false here and
// the code itself is not passed on.
bool KestroCallPeer::joinMeeting(int32_t userId, const std::string& clientInfo, const std::string& serverConfig) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return peer_.makeMeeting(userId, clientInfo, serverConfig) == 0;
}

// The application calls this after the join has been reported as successful. With startAudioAtJoin
// off, audio waits for this confirmation and does not start in joinMeeting.
void KestroCallPeer::joinMeetingSuccess() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.changeToConfirmedMeeting();
}

bool KestroCallPeer::leaveMeeting(bool endMeeting) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  RORA_LOG("leaveMeeting endMeeting = %d", endMeeting ? 1 : 0);
  if (!peer_.controller().isActive()) return false;
  // Kept in a variable because the media release has to follow whatever the controller answers; a
  // false result does not hold it back.
  const bool result = peer_.controller().checkEndMeeting(endMeeting);
  // The controller has left: the media go now (the group leave would see an inactive meeting).
  peer_.releaseMeetingMedia(false);
  return result;
}

bool KestroCallPeer::kickPartner(int32_t partnerId) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  RORA_LOG("kickPartner partnerId = %d", partnerId);
  // The host check comes first, so a participant who is not the host gets the permission error
  // whether or not a meeting is active. A host without an active meeting gets a plain false, and
  // the controller is not asked.
  if (!peer_.controller().isHost()) {
    RORA_LOG_ERROR("Do not have permission !!!");
    return false;
  }
  return peer_.controller().isActive() && peer_.controller().kestroKickPartner(partnerId);
}

// One text can carry two changes: a move to another server, handled here, and the audio bitrate,
// left to the shared update. The return value is the shared update's alone and does not tell
// whether a move took place.
bool KestroCallPeer::updateServerConfig(const std::string& serverConfig) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Json::Value v;
  // The shared update logs the text, its secrets blanked, and refuses it.
  if (!parseObject(serverConfig, v)) return peer_.updateServerConfig(serverConfig);
  // Types are tested before conversion because JsonCpp throws when a value cannot be converted; a
  // missing member reads as null and fails the same test. An empty host or a port of -1 marks the
  // value as absent, and the move needs all three. For {"server_ip":"h","rtp_port":4000}, rtcpPort
  // becomes -1, the move is skipped and the text still goes on to the bitrate update.
  const std::string host = v["server_ip"].isString() ? v["server_ip"].asString() : std::string();
  const int rtpPort = v["rtp_port"].isInt() ? v["rtp_port"].asInt() : -1;
  const int rtcpPort = v["rtcp_port"].isInt() ? v["rtcp_port"].asInt() : -1;
  if (!host.empty() && rtpPort != -1 && rtcpPort != -1 && peer_.controller().isActive()) {
    groupcall::GroupServerInfo server;
    server.rtpIp = host;
    server.rtcpIp = host;
    server.rtpPort = rtpPort;
    server.rtcpPort = rtcpPort;
    // The token is not read from the text: the one in use with the current server is carried over
    // to the new one.
    server.token = peer_.controller().currentServer().token;
    peer_.controller().setUpdateState(1);
    // A move the meeting refuses moves nothing: the share stays with it.
    if (peer_.controller()._doUpdateYRTPServer(server)) peer_.updateShareServer(host, rtpPort);
    RORA_LOG("Update yrtpServer config: [RtpIp:%s:%d, RtcpIp:%s:%d, Type:%d]", host.c_str(), rtpPort, host.c_str(),
             rtcpPort, server.type);
    peer_.controller().logServerConfigUpdate(host, rtpPort, rtcpPort);
  }
  // The audio bitrate.
  return peer_.updateServerConfig(serverConfig);
}

bool KestroCallPeer::startStopVideoCapture(bool start) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return peer_.startStopVideoCapture(start);
}

std::string KestroCallPeer::getCallSummary() { return getCallSummary(std::string()); }

// The summary, the duration and the device lists are read directly on the application's threads,
// which may hold their own lock while an engine thread holding the controller's state lock waits
// for it: they never wait for the operation lock (the controller and the device pointers have
// their own leaf locks).
std::string KestroCallPeer::getCallSummary(const std::string& extra) { return peer_.getCallSummary(extra); }

void KestroCallPeer::notifyPartnerRecordingStateChanged(int32_t partnerId, int32_t recordingState) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.notifyPartnerRecordingStateChanged(partnerId, recordingState);
}

void KestroCallPeer::notifyPartnerVideoCaptureStateChanged(int32_t partnerId, int32_t captureState) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.notifyPartnerVideoCaptureStateChanged(partnerId, captureState);
}

bool KestroCallPeer::isActive() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return peer_.controller().isActive();
}

std::string KestroCallPeer::getCallStatus() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return peer_.controller().isActive() ? peer_.getCallStatus() : std::string();
}

// Gives 0 when no meeting is active, without asking the controller for a time.
int32_t KestroCallPeer::getCallDuration() {
  return peer_.controller().isActive() ? peer_.controller().getCallTimeSec() : 0;
}

// Unlike getCallStatus, this makes no check for an active meeting; the answer of peer_ is passed
// on as it is.
int32_t KestroCallPeer::getCallQuality() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return peer_.getCallQuality();
}

void KestroCallPeer::mute(bool mute) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.mute(mute);
}

void KestroCallPeer::setSpeakerOn(bool on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.setSpeakerOn(on ? 1 : 0);
}

void KestroCallPeer::setShareScreenSound(bool on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.setShareScreenSound(on);
}

// Takes no lock itself, since startShareScreenEx does; -1 goes in the place of a screen source id.
void KestroCallPeer::startShareScreen(int32_t shareStreamId, const std::string& windowText,
                                      const std::string& session) {
  startShareScreenEx(shareStreamId, -1, windowText, session);
}

void KestroCallPeer::startShareScreenEx(int32_t shareStreamId, int32_t screenSourceId, const std::string& windowText,
                                        const std::string& session) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Without a meeting the call ends with a log line only; onShareScreenError is raised just for a
  // start that peer_ tried and answered with a code other than 0.
  if (!peer_.controller().isActive()) {
    RORA_LOG_ERROR("startShareScreen: no meeting");
    return;
  }
  const int rc = peer_.startShareScreenEx(shareStreamId, screenSourceId, windowText, session);
  // A share that could not start reports it; the started event never comes.
  if (rc != 0) adapter_.onShareScreenError(rc);
}

bool KestroCallPeer::isSharingScreen() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A screen capturer, the window capturer or a share-screen peer.
  return peer_.sharesLocally() || peer_.hasLocalShareCapturers() || peer_.isSharingScreen();
}

void KestroCallPeer::stopShareScreen() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.stopShareScreen();
}

void KestroCallPeer::setShareScreenExcludedApps(bool on, const std::vector<std::string>& windowNames,
                                                const std::vector<int32_t>& windowIds) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The source capturers list the shareable windows and screens for the picker (or stop).
  peer_.setShareScreenExcludedApps(on, windowNames, windowIds);
}

// The results come back through the reference arguments; the return value is always 0 and says
// nothing about whether devices were found.
int KestroCallPeer::getDeviceList(std::vector<AudioDevicePtr>& recordingDevices, AudioDevicePtr& currentRecording,
                                  std::vector<AudioDevicePtr>& playoutDevices, AudioDevicePtr& currentPlayout) {
  peer_.getDeviceList(recordingDevices, currentRecording, playoutDevices, currentPlayout);
  return 0;
}

int KestroCallPeer::getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera) {
  peer_.getVideoDeviceList(cameras, currentCamera);
  return 0;
}

// The device changes take lock_ but the list getters do not, so a list may be read on another
// thread while a change is still under way here.
void KestroCallPeer::changeAudioInputDevice(AudioDevicePtr device) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.changeAudioInputDevice(device);
}

void KestroCallPeer::changeAudioOutputDevice(AudioDevicePtr device) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.changeAudioOutputDevice(device);
}

void KestroCallPeer::changeVideoDevice(VideoDevicePtr device) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.changeVideoDevice(device);
}

void KestroCallPeer::setAutoChangeAudioDevice(bool autoInput, bool autoOutput) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.setAutoChangeAudioDevice(autoInput, autoOutput);
}

void KestroCallPeer::mutePartner(int32_t partnerId, bool mute) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.mutePartner(partnerId, mute);
}

// Neither id is checked at this level; both reach peer_ unchanged, including the 0 that stops the
// video.
void KestroCallPeer::requestVideoQuality(int32_t partnerId, int32_t qualityId) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  peer_.requestVideoQuality(partnerId, qualityId);
}

// Both volumes are handed on together and without a range check here; the result is the shared
// peer's.
bool KestroCallPeer::changeAudioVolume(int32_t inputVolume, int32_t outputVolume) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return peer_.changeAudioVolume(inputVolume, outputVolume);
}

}  // namespace kestro
}  // namespace rora
