// The call process's group call peer: the engine's group peer behind the group session's peer
// interface, with the engine's events passed on to the session's callback.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/group/grouppeerinterface.h"
#include "orlix_call_process/source/ycall/group/yenginegroupcallback.h"
#include "rora/conference/groupcall/group_call_peer.h"

namespace rora_call {

// Forwards the engine's group events to the session's callback of the current meeting.
class EngineGroupCallbackBridge : public rora::GroupCallback {
 public:
  // The callback is borrowed, not owned: it has to stay valid until another target or null
  // replaces it and events already under way have returned. Null makes later events drop.
  void setTarget(YEngineGroupCallback* target);

  // The one event that answers the engine with a value; without a target it gives 0.
  int getNetworkType() override;
  void onCallConfirmed() override;
  void onCallEnd() override;
  void onCallInit() override;
  void onCallAutoHangup() override;
  // Arrives at the session as onInitMeetingFailed, the name without "Call".
  void onCallInitMeetingFailed(int code) override;
  void onInitYrtpFailed(int code) override;
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override;
  void onMeetingEnded(int reason) override;
  void onCallErr(int code) override;
  void onCallQualityChanged(int32_t partnerId, int level, int reserved) override;
  void onCallAudioState(int32_t partnerId, int state) override;
  void onCallVideoState(int32_t partnerId, int state) override;
  void onVideoSizeChange(int32_t partnerId, int width, int height) override;
  void onLocalVideoSizeChange(int width, int height) override;
  void onPartnerStateChanged(int32_t partnerId, int state) override;
  void onPartnerJoined(int32_t partnerId) override;
  void onPartnerSpeakingStateChanged(const std::string& json) override;
  void onCallStatsText(const std::string& text) override;
  void onLocalVideoFrame(const webrtc::VideoFrame& frame) override;
  // The session's side takes a pointer instead of a reference.
  void onShareScreenFrame(const webrtc::DesktopFrame& frame) override;
  void onShareWindowList(const WindowList& list) override;
  void onShareScreenList(const WindowList& list) override;
  void onShareScreenStarted() override;
  // The code does not travel further than the bridge.
  void onShareScreenError(int code) override;
  void onSharedWindowClosed() override;
  void onPartnerVideoFrame(int32_t partnerId, const webrtc::VideoFrame& frame) override;
  void onVidDeviceConnected(const VideoDevice& device) override;
  void onVidDeviceDisconnected(const VideoDevice& device) override;
  void onRecordDeviceConnected(const AudioDevice& device) override;
  void onRecordDeviceDisconnected(const AudioDevice& device) override;
  void onPlayoutDeviceConnected(const AudioDevice& device) override;
  void onPlayoutDeviceDisconnected(const AudioDevice& device) override;
  void onCurrentRecordDeviceChanged(const AudioDevice& device, int value) override;
  void onCurrentPlayoutDeviceChanged(const AudioDevice& device, int value) override;
  void onCurrentVideoDeviceChanged(const VideoDevice& device, int value) override;
  void onRecordDevicePower(int level) override;
  void onPlayoutDevicePower(int level) override;
  void onRecordDeviceVolume(int volume) override;
  void onPlayoutDeviceVolume(int volume) override;
  void onDeviceAvailability(int deviceType, bool available) override;
  // A filter rather than a plain forward: states other than 0 are swallowed.
  void onLocalCameraStateChanged(int state) override;
  void onVideoCaptureStalled(int flag) override;
  void onRecordStalled(int flag) override;
  void onPlayoutStalled(int flag) override;
  void onMicrophoneSilent(int flag) override;
  void onMicrophoneOffReminder() override;
  void onSpeakerOffReminder() override;

 private:
  // Read afresh for each event, so a change of target takes effect from the next event on. Use the
  // returned pointer for both the test and the call rather than asking twice.
  YEngineGroupCallback* target();
  // Guards target_ alone and is not held while a session handler runs.
  std::mutex mutex_;
  // Starts as null, so events that come before the first setTarget are dropped.
  YEngineGroupCallback* target_ = nullptr;
};

// Adapts the engine's group peer to GroupPeerInterface. Most methods pass straight through; the
// logic lies in the ones that take a callback, because they decide where events go, and in the
// destructor's order.
class EngineGroupPeer : public GroupPeerInterface {
 public:
  // useProgramEngines builds it without an argument, which gives the engine a default-constructed
  // PeerDevices; a caller with its own devices passes them here, and they are moved into the peer.
  explicit EngineGroupPeer(rora::PeerDevices devices = rora::PeerDevices());
  ~EngineGroupPeer() override;

  void SetLogLevel(int level) override;
  void startStopVideoCapture(bool start) override;
  void mute(bool on) override;
  // With a callback and a meeting already active, this fails at once with onInitMeetingFailed(-1)
  // on that callback, and the active meeting goes on.
  void initMeeting(YEngineGroupCallback* callback, const std::string& clientInfo) override;
  void makeMeeting(int userId, const std::string& clientInfo, const std::string& config) override;
  void incomingMeeting(YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                       const std::string& config) override;
  void answerMeeting(const std::string& text) override;
  void changeToConfirmedMeeting() override;
  void leaveMeeting(bool detachDevices) override;
  void mutePartner(int partnerId, bool on) override;
  void requestVideoQuality(int partnerId, int8_t qualityId) override;
  void updateServerConfig(const std::string& config) override;
  void setAllowStartCamera(bool allow) override;
  void changeAudioInputDevice(rora::AudioDevicePtr device) override;
  void changeAudioOutputDevice(rora::AudioDevicePtr device) override;
  void changeVideoDevice(rora::VideoDevicePtr device) override;
  void setAutoChangeAudioDevice(bool input, bool output) override;
  bool changeAudioVolume(int input, int output) override;
  // Returns the engine's answer, but the target is changed whatever that answer is. The flag has
  // no effect.
  bool registerDeviceNotifier(YEngineGroupCallback* callback, bool flag) override;
  bool unRegisterDeviceNotifier() override;
  void notifyPartnerRecordingStateChanged(int partnerId, int state) override;
  void notifyPartnerVideoCaptureStateChanged(int partnerId, int state) override;
  void startShareScreen(int screen, const std::string& source, const std::string& extra) override;
  void startShareScreenEx(int screen, int window, const std::string& source, const std::string& extra) override;
  void stopShareScreen() override;
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& apps,
                                  const std::vector<int32_t>& ids) override;
  void setShareScreenSound(bool on) override;
  int getCallQuality() override;
  int getStopProgress() override;
  std::string getCallStatus() override;
  std::string getCallSummary(const std::string& text) override;
  // Fills the two lists only; which device is current is not reported. The same holds for
  // getVideoDeviceList.
  void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                     std::vector<rora::AudioDevicePtr>& speakers) override;
  void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras) override;

 private:
  // The engine is handed the addresses of this and of refusals_, so both are declared before
  // peer_: members are destroyed in reverse order, which keeps them alive longer than the engine
  // peer.
  EngineGroupCallbackBridge bridge_;
  // A plain base object with no link to a session, so an event sent to it runs the base class's
  // own handler and goes no further.
  rora::GroupCallback refusals_;  // takes the engine's refusal of a second meeting
  // Keep it the last member, and keep it set for the object's whole life, since the methods use it
  // unchecked.
  std::unique_ptr<rora::groupcall::GroupCallPeer> peer_;
};

}  // namespace rora_call
