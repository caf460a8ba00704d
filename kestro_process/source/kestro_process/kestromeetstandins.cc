/*
 * Implements the meeting engine and the meeting windows as objects that neither carry media nor
 * draw anything, so the process can run without either. The engine accepts a callback in
 * initMeeting and then refuses joins through it, which lets the caller follow its usual failure
 * path. Both objects log an error when they are built, so the log explains the missing function.
 * The classes are private to this file; callers get them as interface pointers from the two
 * functions at the end, whose signatures fit the peer and window factories in the process options.
 */
#include "kestro_process/source/kestro_process/kestromeetstandins.h"

#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

namespace {

// Queries answer as for a peer that never entered a meeting: not active, not sharing, duration 0
// and empty summaries. State is limited to the callback and the stop step.
class NoEnginePeer : public rora::kestro::KestroPeerApi {
 public:
  NoEnginePeer() { KLOG(kLogError, "no meeting engine in this build: every join fails"); }
  // Keeps the raw pointer without owning it, so the callback must stay valid for as long as joins
  // may be tried. A null callback is reported as false.
  bool initMeeting(rora::KestroCallback* callback, const std::string&) override {
    callback_ = callback;
    return callback != nullptr;
  }
  bool joinMeeting(int32_t, const std::string&, const std::string&) override {
    KLOG(kLogError, "join refused: no meeting engine");
    // The failure is reported from inside this call, before false is returned, so the caller's
    // handler must cope with running while joinMeeting is still on the stack. Without a callback
    // the return value is the only sign.
    if (callback_) callback_->onJoinMeetingFailed(-1);
    return false;
  }
  void joinMeetingSuccess() override {}
  // Returns true, unlike the other actions, because there is nothing to shut down and leaving
  // cannot fail.
  bool leaveMeeting(bool) override { return true; }
  bool kickPartner(int32_t) override { return false; }
  bool updateServerConfig(const std::string&) override { return false; }
  bool startStopVideoCapture(bool) override { return false; }
  std::string getCallSummary() override { return std::string(); }
  std::string getCallSummary(const std::string&) override { return std::string(); }
  std::string getCallStatus() override { return std::string(); }
  int32_t getCallQuality() override { return -1; }
  // The step is remembered although nothing is ever stopped: after setStopStep(3) this returns 3,
  // and before the first call 0.
  int32_t getStopStep() override { return stopStep_; }
  void setStopStep(int32_t step) override { stopStep_ = step; }
  void setSpeakerOn(bool) override {}
  bool isSharingScreen() override { return false; }
  void mutePartner(int32_t, bool) override {}
  void notifyPartnerRecordingStateChanged(int32_t, int32_t) override {}
  void notifyPartnerVideoCaptureStateChanged(int32_t, int32_t) override {}
  bool isActive() override { return false; }
  int32_t getCallDuration() override { return 0; }
  void mute(bool) override {}
  void setShareScreenSound(bool) override {}
  void startShareScreen(int32_t, const std::string&, const std::string&) override {}
  void stopShareScreen() override {}
  void setShareScreenExcludedApps(bool, const std::vector<std::string>&, const std::vector<int32_t>&) override {}
  void startShareScreenEx(int32_t, int32_t, const std::string&, const std::string&) override {}
  // Empties the lists and resets the current devices instead of leaving them untouched, so a
  // caller that reuses its variables does not keep devices from an earlier query.
  int getDeviceList(std::vector<rora::AudioDevicePtr>& a, rora::AudioDevicePtr& b, std::vector<rora::AudioDevicePtr>& c,
                    rora::AudioDevicePtr& d) override {
    a.clear();
    c.clear();
    b = nullptr;
    d = nullptr;
    return 0;
  }
  // Same rule as for the audio devices: an empty list, no current camera and a result of 0.
  int getVideoDeviceList(std::vector<rora::VideoDevicePtr>& a, rora::VideoDevicePtr& b) override {
    a.clear();
    b = nullptr;
    return 0;
  }
  void changeAudioInputDevice(rora::AudioDevicePtr) override {}
  void changeAudioOutputDevice(rora::AudioDevicePtr) override {}
  void changeVideoDevice(rora::VideoDevicePtr) override {}
  void setAutoChangeAudioDevice(bool, bool) override {}
  void requestVideoQuality(int32_t, int32_t) override {}
  bool changeAudioVolume(int32_t, int32_t) override { return false; }

 private:
  // Not owned, and null until initMeeting is called, which is why joinMeeting tests it.
  rora::KestroCallback* callback_ = nullptr;
  int32_t stopStep_ = 0;
};

// Accepts every update and drops it. It holds no state and raises no events, so no user action
// ever starts here.
class NoWindowUiManager : public KestroUiManagerApi {
 public:
  NoWindowUiManager() { KLOG(kLogError, "no meeting windows in this build"); }
  void updateInitInfo(std::shared_ptr<YInitInfo>) override {}
  void setSpeakerSource(PartnerSnapshot) override {}
  void updateLocalUserInfo(std::shared_ptr<YLocalInfo>) override {}
  void setLanguage(const std::string&) override {}
  void updateFriendList(std::shared_ptr<YFriendListInfo>) override {}
  void setRoomUsersToStore(uint32_t) override {}
  void setTileOverlaysVisible(bool) override {}
  void setJoinRoomInfo(std::shared_ptr<YRoomInfo>) override {}
  void showWindow() override {}
  void closeWindow() override {}
  void setLocalMediaState(bool, bool) override {}
  void updateLayoutConfig(std::shared_ptr<YConfigLayout>) override {}
  void updateUserRole(bool) override {}
  void applyRoomSetting(std::shared_ptr<YRoomSetting>) override {}
  void applyHostSetting(uint32_t, int) override {}
  void hideWaitReconnect() override {}
  void showInfoMeeting() override {}
  void showJoinSuccess() override {}
  void changeViewMode(bool) override {}
  void startMeetingTimer(int64_t) override {}
  void leaveMeeting(int) override {}
  void partnerMicStateChange(uint32_t, bool, int) override {}
  void partnerCameraStateChange(uint32_t, bool, int) override {}
  void showMuteAllToast(bool) override {}
  void toastCameraOffByHost() override {}
  void toastMicOffByHost() override {}
  void setShareScreenLayout(bool) override {}
  void setLocalShareScreen(bool) override {}
  void updatePartnerShareScreen(uint32_t, bool) override {}
  void showShareScreenError(int) override {}
  void showToastMessage(int) override {}
  void onAutoHangup() override {}
  void updateRoomUsers(std::shared_ptr<KestroStatInfo>) override {}
  void getRoomUsers() override {}
  void updateServerTime(uint64_t, uint64_t) override {}
  void updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice>, int) override {}
  void updateDeviceList(int) override {}
  void updateRecordDevicePower() override {}
  void updateRecordDeviceVolume() override {}
  void updatePlayoutDeviceVolume() override {}
  void addTranscript(std::shared_ptr<YTranscriptMsgData>) override {}
  void toggleTranscript(std::shared_ptr<YToggleTranscriptData>) override {}
  void renderLocalFrame(const webrtc::VideoFrame&) override {}
  void renderLocalFrameBuffer(const webrtc::DesktopFrame&) override {}
  void renderPartnerFrame(uint32_t, const webrtc::VideoFrame&) override {}
  void updateRoomInfo(std::shared_ptr<KestroUserInfo>) override {}
  void addPartner(std::shared_ptr<KestroUserInfo>, bool) override {}
  void addPartnerFromSignal(std::shared_ptr<KestroUserInfo>, bool) override {}
  void removePartner(uint32_t, int) override {}
  void activeSpeakerChanged(uint32_t, bool) override {}
};

}  // namespace

std::shared_ptr<rora::kestro::KestroPeerApi> makeNoEnginePeer() { return std::make_shared<NoEnginePeer>(); }

// The event callback is left unnamed because there are no windows to report clicks from. The
// parameter keeps the signature usable as a window factory.
std::shared_ptr<KestroUiManagerApi> makeNoWindowUiManager(YUiEventCallback*) {
  return std::make_shared<NoWindowUiManager>();
}

}  // namespace kestro_native
