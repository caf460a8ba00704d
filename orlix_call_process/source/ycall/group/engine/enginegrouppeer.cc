/*
 * Runs group meetings by handing the session's calls to one GroupCallPeer, held from construction
 * to destruction, and carries the engine's events back through a bridge. The engine is given the
 * bridge's address rather than the session's callback, so the receiver can be changed or cleared
 * under a lock while the engine keeps the same pointer. initMeeting, incomingMeeting and
 * registerDeviceNotifier choose that receiver, so one of them has to come before any call whose
 * events the session wants to hear. While a meeting is active, a further start that brings a
 * callback is turned away and leaves the receiver as it was.
 */
#include "orlix_call_process/source/ycall/group/engine/enginegrouppeer.h"

namespace rora_call {

// ------------------------------------------------------------------ events

void EngineGroupCallbackBridge::setTarget(YEngineGroupCallback* target) {
  // The lock covers only the swap: an event that has already read the old pointer finishes on it,
  // and events that read it afterwards go to the new one.
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = target;
}

// Hands out a copy of the pointer and lets go of the lock before the caller uses it. std::mutex is
// not recursive, so holding it during a handler would deadlock once that handler led back to
// setTarget on the same thread, for instance through registerDeviceNotifier.
YEngineGroupCallback* EngineGroupCallbackBridge::target() {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_;
}

// Reads the target once into t, so a concurrent setTarget(nullptr) cannot slip in between the test
// and the call. Without a target the event is dropped and the call's arguments are not evaluated.
// The do/while wrapper makes the whole a single statement, which lets it stand behind an unbraced
// if, as in onLocalCameraStateChanged.
#define RORA_FORWARD(call)                                  \
  do {                                                      \
    if (YEngineGroupCallback* t = target()) t->call;        \
  } while (0)

// The engine waits for a value here, so the forwarding macro does not fit; 0 is the answer while
// no target is set.
int EngineGroupCallbackBridge::getNetworkType() {
  YEngineGroupCallback* t = target();
  return t ? t->getNetworkType() : 0;
}
void EngineGroupCallbackBridge::onCallConfirmed() { RORA_FORWARD(onCallConfirmed()); }
void EngineGroupCallbackBridge::onCallEnd() { RORA_FORWARD(onCallEnd()); }
void EngineGroupCallbackBridge::onCallInit() { RORA_FORWARD(onCallInit()); }
void EngineGroupCallbackBridge::onCallAutoHangup() { RORA_FORWARD(onCallAutoHangup()); }
// Reaches the same session method that initMeeting and incomingMeeting call directly with -1 when
// a meeting is already active, so the session handles both kinds of failure in one place.
void EngineGroupCallbackBridge::onCallInitMeetingFailed(int code) { RORA_FORWARD(onInitMeetingFailed(code)); }
void EngineGroupCallbackBridge::onInitYrtpFailed(int code) { RORA_FORWARD(onInitYrtpFailed(code)); }
void EngineGroupCallbackBridge::onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) {
  RORA_FORWARD(onInitYrtpWithServer(rtp, rtcp));
}
void EngineGroupCallbackBridge::onMeetingEnded(int reason) { RORA_FORWARD(onMeetingEnded(reason)); }
void EngineGroupCallbackBridge::onCallErr(int code) { RORA_FORWARD(onCallErr(code)); }
// The session's interface takes this event under a numbered name, as it does for video sizes,
// partner state, partner joined and share started. Keep the number and the argument order in step
// with YEngineGroupCallback when changing either side.
void EngineGroupCallbackBridge::onCallQualityChanged(int32_t partnerId, int level, int reserved) {
  RORA_FORWARD(onGroupEvent11(partnerId, level, reserved));
}
void EngineGroupCallbackBridge::onCallAudioState(int32_t partnerId, int state) {
  RORA_FORWARD(onCallAudioState(partnerId, state));
}
void EngineGroupCallbackBridge::onCallVideoState(int32_t partnerId, int state) {
  RORA_FORWARD(onCallVideoState(partnerId, state));
}
void EngineGroupCallbackBridge::onVideoSizeChange(int32_t partnerId, int width, int height) {
  RORA_FORWARD(onGroupEvent14(partnerId, width, height));
}
void EngineGroupCallbackBridge::onLocalVideoSizeChange(int width, int height) {
  RORA_FORWARD(onGroupEvent15(width, height));
}
void EngineGroupCallbackBridge::onPartnerStateChanged(int32_t partnerId, int state) {
  RORA_FORWARD(onGroupEvent16(partnerId, state));
}
void EngineGroupCallbackBridge::onPartnerJoined(int32_t partnerId) { RORA_FORWARD(onGroupEvent17(partnerId)); }
void EngineGroupCallbackBridge::onPartnerSpeakingStateChanged(const std::string& json) {
  RORA_FORWARD(onPartnerSpeakingStateChanged(json));
}
void EngineGroupCallbackBridge::onCallStatsText(const std::string& text) { RORA_FORWARD(onCallStats(text)); }
void EngineGroupCallbackBridge::onLocalVideoFrame(const webrtc::VideoFrame& frame) {
  RORA_FORWARD(onLocalVideoFrame(frame));
}
// The session gets a pointer to the engine's own frame. It is not null, and no copy is made on the
// way.
void EngineGroupCallbackBridge::onShareScreenFrame(const webrtc::DesktopFrame& frame) {
  RORA_FORWARD(onShareScreenFrame(&frame));
}
void EngineGroupCallbackBridge::onShareWindowList(const WindowList& list) { RORA_FORWARD(onWindowListChanged(list)); }
void EngineGroupCallbackBridge::onShareScreenList(const WindowList& list) { RORA_FORWARD(onScreenListChanged(list)); }
void EngineGroupCallbackBridge::onShareScreenStarted() { RORA_FORWARD(onGroupEvent28()); }
// The engine's error code is dropped here; the session learns only that sharing was refused.
void EngineGroupCallbackBridge::onShareScreenError(int) { RORA_FORWARD(onShareScreenRefused()); }
void EngineGroupCallbackBridge::onSharedWindowClosed() { RORA_FORWARD(onShareScreenStopped()); }
void EngineGroupCallbackBridge::onPartnerVideoFrame(int32_t partnerId, const webrtc::VideoFrame& frame) {
  RORA_FORWARD(onPartnerVideoFrame(partnerId, frame));
}
void EngineGroupCallbackBridge::onVidDeviceConnected(const VideoDevice& device) {
  RORA_FORWARD(onVidDeviceConnected(device));
}
void EngineGroupCallbackBridge::onVidDeviceDisconnected(const VideoDevice& device) {
  RORA_FORWARD(onVidDeviceDisconnected(device));
}
void EngineGroupCallbackBridge::onRecordDeviceConnected(const AudioDevice& device) {
  RORA_FORWARD(onRecordDeviceConnected(device));
}
void EngineGroupCallbackBridge::onRecordDeviceDisconnected(const AudioDevice& device) {
  RORA_FORWARD(onRecordDeviceDisconnected(device));
}
void EngineGroupCallbackBridge::onPlayoutDeviceConnected(const AudioDevice& device) {
  RORA_FORWARD(onPlayoutDeviceConnected(device));
}
void EngineGroupCallbackBridge::onPlayoutDeviceDisconnected(const AudioDevice& device) {
  RORA_FORWARD(onPlayoutDeviceDisconnected(device));
}
void EngineGroupCallbackBridge::onCurrentRecordDeviceChanged(const AudioDevice& device, int value) {
  RORA_FORWARD(onCurrentRecordDeviceChanged(device, value));
}
void EngineGroupCallbackBridge::onCurrentPlayoutDeviceChanged(const AudioDevice& device, int value) {
  RORA_FORWARD(onCurrentPlayoutDeviceChanged(device, value));
}
void EngineGroupCallbackBridge::onCurrentVideoDeviceChanged(const VideoDevice& device, int value) {
  RORA_FORWARD(onCurrentVideoDeviceChanged(device, value));
}
void EngineGroupCallbackBridge::onRecordDevicePower(int level) { RORA_FORWARD(onRecordDevicePower(level)); }
void EngineGroupCallbackBridge::onPlayoutDevicePower(int level) { RORA_FORWARD(onPlayoutDevicePower(level)); }
void EngineGroupCallbackBridge::onRecordDeviceVolume(int volume) { RORA_FORWARD(onRecordDeviceVolume(volume)); }
void EngineGroupCallbackBridge::onPlayoutDeviceVolume(int volume) { RORA_FORWARD(onPlayoutDeviceVolume(volume)); }
void EngineGroupCallbackBridge::onDeviceAvailability(int deviceType, bool available) {
  RORA_FORWARD(onDeviceAvailable(deviceType, available));
}
// Only state 0 is passed on, as a stop. State 1, for example, ends here, so the session gets no
// camera start from this event.
void EngineGroupCallbackBridge::onLocalCameraStateChanged(int state) {
  if (state == 0) RORA_FORWARD(onLocalCameraStopped());
}
// The flag becomes a bool, so both edges are forwarded: 1 arrives as true and 0 as false, which
// lets the session withdraw an earlier warning. The next three handlers work the same way.
void EngineGroupCallbackBridge::onVideoCaptureStalled(int flag) { RORA_FORWARD(onCameraUnusable(flag != 0)); }
void EngineGroupCallbackBridge::onRecordStalled(int flag) { RORA_FORWARD(onMicrophoneUnusable(flag != 0)); }
void EngineGroupCallbackBridge::onPlayoutStalled(int flag) { RORA_FORWARD(onSpeakerUnusable(flag != 0)); }
void EngineGroupCallbackBridge::onMicrophoneSilent(int flag) { RORA_FORWARD(onMicrophoneTooQuiet(flag != 0)); }
void EngineGroupCallbackBridge::onMicrophoneOffReminder() { RORA_FORWARD(onMicOffReminder()); }
void EngineGroupCallbackBridge::onSpeakerOffReminder() { RORA_FORWARD(onSpeakerOffReminder()); }

#undef RORA_FORWARD

// ------------------------------------------------------------------ operations

EngineGroupPeer::EngineGroupPeer(rora::PeerDevices devices)
    : peer_(std::make_unique<rora::groupcall::GroupCallPeer>(std::move(devices))) {}

// The engine peer goes first, while the bridge still has its target, so events raised during its
// shutdown reach the session. The callback set last must therefore still be alive when this object
// is destroyed.
EngineGroupPeer::~EngineGroupPeer() {
  peer_.reset();
  bridge_.setTarget(nullptr);
}

// Called on the class, not on peer_, so the level does not belong to this one peer.
void EngineGroupPeer::SetLogLevel(int level) { rora::groupcall::GroupCallPeer::SetLogLevel(level); }
// No null check here or in the calls below: the constructor creates peer_ and only the destructor
// lets it go.
void EngineGroupPeer::startStopVideoCapture(bool start) { peer_->startStopVideoCapture(start); }
void EngineGroupPeer::mute(bool on) { peer_->mute(on); }

void EngineGroupPeer::initMeeting(YEngineGroupCallback* callback, const std::string& clientInfo) {
  // A refused second meeting hears of it on its own callback; the running one keeps its events.
  if (callback && peer_->controller().isActive()) {
    // The engine still receives the request, but with refusals_ as its callback, so what it
    // reports about this attempt stays out of the running meeting's events. The new caller then
    // hears -1 directly, before this method returns.
    peer_->initMeeting(&refusals_, clientInfo);
    callback->onInitMeetingFailed(-1);
    return;
  }
  // Set before the engine call, so events raised inside initMeeting already find the new receiver.
  // A null callback skips the check above even during a meeting: it clears the target, and the
  // engine is given null instead of the bridge.
  bridge_.setTarget(callback);
  peer_->initMeeting(callback ? &bridge_ : nullptr, clientInfo);
}

// Takes no callback of its own; its events go to whichever target was set last, normally by
// initMeeting.
void EngineGroupPeer::makeMeeting(int userId, const std::string& clientInfo, const std::string& config) {
  peer_->makeMeeting(userId, clientInfo, config);
}

void EngineGroupPeer::incomingMeeting(YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                                      const std::string& config) {
  // The same refusal as in initMeeting, for a meeting started from the other side: bridge_ is left
  // alone, so events of the active meeting do not move to this callback.
  if (callback && peer_->controller().isActive()) {
    peer_->incomingMeeting(&refusals_, userId, clientInfo, config);
    callback->onInitMeetingFailed(-1);
    return;
  }
  // The target comes first here too, since the engine may report on the incoming meeting before
  // the call returns.
  bridge_.setTarget(callback);
  peer_->incomingMeeting(callback ? &bridge_ : nullptr, userId, clientInfo, config);
}

void EngineGroupPeer::answerMeeting(const std::string& text) { peer_->answerMeeting(text); }
void EngineGroupPeer::changeToConfirmedMeeting() { peer_->changeToConfirmedMeeting(); }
// The bridge keeps its target, so events the engine raises while or after leaving still reach the
// session.
void EngineGroupPeer::leaveMeeting(bool detachDevices) { peer_->leaveMeeting(detachDevices); }
void EngineGroupPeer::mutePartner(int partnerId, bool on) { peer_->mutePartner(partnerId, on); }
void EngineGroupPeer::requestVideoQuality(int partnerId, int8_t qualityId) {
  peer_->requestVideoQuality(partnerId, qualityId);
}
void EngineGroupPeer::updateServerConfig(const std::string& config) { peer_->updateServerConfig(config); }
void EngineGroupPeer::setAllowStartCamera(bool allow) { peer_->setAllowStartCamera(allow); }
void EngineGroupPeer::changeAudioInputDevice(rora::AudioDevicePtr device) { peer_->changeAudioInputDevice(device); }
void EngineGroupPeer::changeAudioOutputDevice(rora::AudioDevicePtr device) { peer_->changeAudioOutputDevice(device); }
void EngineGroupPeer::changeVideoDevice(rora::VideoDevicePtr device) { peer_->changeVideoDevice(device); }
void EngineGroupPeer::setAutoChangeAudioDevice(bool input, bool output) {
  peer_->setAutoChangeAudioDevice(input, output);
}
bool EngineGroupPeer::changeAudioVolume(int input, int output) { return peer_->changeAudioVolume(input, output); }

// Shares the one bridge with meetings: the callback given here also takes meeting events, and
// replaces the one set by initMeeting or incomingMeeting. Null clears the target for both uses.
// The second argument is ignored.
bool EngineGroupPeer::registerDeviceNotifier(YEngineGroupCallback* callback, bool) {
  bridge_.setTarget(callback);
  return peer_->registerDeviceNotifier(callback ? &bridge_ : nullptr);
}

// Leaves the bridge's target in place, so the events of a meeting in progress go on reaching the
// session.
bool EngineGroupPeer::unRegisterDeviceNotifier() { return peer_->unRegisterDeviceNotifier(); }

void EngineGroupPeer::notifyPartnerRecordingStateChanged(int partnerId, int state) {
  peer_->notifyPartnerRecordingStateChanged(partnerId, state);
}
void EngineGroupPeer::notifyPartnerVideoCaptureStateChanged(int partnerId, int state) {
  peer_->notifyPartnerVideoCaptureStateChanged(partnerId, state);
}
void EngineGroupPeer::startShareScreen(int screen, const std::string& source, const std::string& extra) {
  peer_->startShareScreen(screen, source, extra);
}
void EngineGroupPeer::startShareScreenEx(int screen, int window, const std::string& source,
                                         const std::string& extra) {
  peer_->startShareScreenEx(screen, window, source, extra);
}
void EngineGroupPeer::stopShareScreen() { peer_->stopShareScreen(); }
void EngineGroupPeer::setShareScreenExcludedApps(bool on, const std::vector<std::string>& apps,
                                                 const std::vector<int32_t>& ids) {
  peer_->setShareScreenExcludedApps(on, apps, ids);
}
void EngineGroupPeer::setShareScreenSound(bool on) { peer_->setShareScreenSound(on); }
int EngineGroupPeer::getCallQuality() { return peer_->getCallQuality(); }
// Asked of the class, like SetLogLevel, so the answer does not depend on this object's peer_.
int EngineGroupPeer::getStopProgress() { return rora::groupcall::GroupCallPeer::getEndCallState(); }
std::string EngineGroupPeer::getCallStatus() { return peer_->getCallStatus(); }
std::string EngineGroupPeer::getCallSummary(const std::string& text) { return peer_->getCallSummary(text); }

void EngineGroupPeer::getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                                    std::vector<rora::AudioDevicePtr>& speakers) {
  // The engine also reports the devices in use, which the session's interface has no place for;
  // these two locals take them and are discarded.
  rora::AudioDevicePtr currentMicrophone, currentSpeaker;
  peer_->getDeviceList(microphones, currentMicrophone, speakers, currentSpeaker);
}

void EngineGroupPeer::getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras) {
  rora::VideoDevicePtr current;
  peer_->getVideoDeviceList(cameras, current);
}

}  // namespace rora_call
