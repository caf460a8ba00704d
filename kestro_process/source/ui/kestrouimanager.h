// The meeting logic's door into the meeting window. Any thread calls it; each operation stores
// its payload under the payload lock and posts a numbered message to the GUI thread, or queues a
// function there, or both. Frames go straight to the window on the calling thread.
#pragma once

#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>

#include "kestro_process/source/kestro_process/kestrouimanagerapi.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/control/renderwidget.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/speakerchecker.h"
#include "orlix_call_process/source/ui/windows/qtthreadmsgqueue.h"

namespace kestro_native {

class YUIWorker;

class KestroUiManager : public rora_call::QtThreadProcessor,
                        public KestroUiManagerApi,
                        public RenderWidgetCallback,
                        public SpeakerCheckerCallback {
  Q_OBJECT
 public:
  // Made on the GUI thread.
  explicit KestroUiManager(YUiEventCallback* events);
  ~KestroUiManager() override;

  // KestroUiManagerApi
  void updateInitInfo(std::shared_ptr<YInitInfo> info) override;
  void setSpeakerSource(PartnerSnapshot partners) override;
  void updateLocalUserInfo(std::shared_ptr<YLocalInfo> info) override;
  void setLanguage(const std::string& code) override;
  void updateFriendList(std::shared_ptr<YFriendListInfo> friends) override;
  void setRoomUsersToStore(uint32_t myPeerId) override;
  void setTileOverlaysVisible(bool visible) override;
  void setJoinRoomInfo(std::shared_ptr<YRoomInfo> room) override;
  void showWindow() override;
  void closeWindow() override;
  void setLocalMediaState(bool cameraOn, bool micMuted) override;
  void updateLayoutConfig(std::shared_ptr<YConfigLayout> layout) override;
  void updateUserRole(bool host) override;
  void applyRoomSetting(std::shared_ptr<YRoomSetting> setting) override;
  void applyHostSetting(uint32_t peerId, int value) override;
  void hideWaitReconnect() override;
  void showInfoMeeting() override;
  void showJoinSuccess() override;
  void changeViewMode(bool speaker) override;
  void startMeetingTimer(int64_t seconds) override;
  void leaveMeeting(int reason) override;
  void partnerMicStateChange(uint32_t userId, bool muted, int cause) override;
  void partnerCameraStateChange(uint32_t userId, bool cameraOn, int cause) override;
  void showMuteAllToast(bool host) override;
  void toastCameraOffByHost() override;
  void toastMicOffByHost() override;
  void setShareScreenLayout(bool sharing) override;
  void setLocalShareScreen(bool sharing) override;
  void updatePartnerShareScreen(uint32_t userId, bool sharing) override;
  void showShareScreenError(int code) override;
  void showToastMessage(int textId) override;
  void onAutoHangup() override;
  void updateRoomUsers(std::shared_ptr<KestroStatInfo> stats) override;
  void getRoomUsers() override;
  void updateServerTime(uint64_t uTimeMs, uint64_t startTimePing) override;
  void updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice> devices, int kind) override;
  void updateDeviceList(int kind) override;
  void updateRecordDevicePower() override;
  void updateRecordDeviceVolume() override;
  void updatePlayoutDeviceVolume() override;
  void addTranscript(std::shared_ptr<YTranscriptMsgData> message) override;
  void toggleTranscript(std::shared_ptr<YToggleTranscriptData> toggle) override;
  void renderLocalFrame(const webrtc::VideoFrame& frame) override;
  void renderLocalFrameBuffer(const webrtc::DesktopFrame& frame) override;
  void renderPartnerFrame(uint32_t userId, const webrtc::VideoFrame& frame) override;
  void updateRoomInfo(std::shared_ptr<KestroUserInfo> user) override;
  void addPartner(std::shared_ptr<KestroUserInfo> user, bool notify) override;
  void addPartnerFromSignal(std::shared_ptr<KestroUserInfo> user, bool flag) override;
  void removePartner(uint32_t userId, int cause) override;
  void activeSpeakerChanged(uint32_t userId, bool immediate) override;

  // Further operations of the manager.
  // This user's record: its tile (message 6), its cache entry and its chat store.
  void updateLocalUser(std::shared_ptr<KestroUserInfo> user);
  void setMyPeerId(int peerId);

  // RenderWidgetCallback (frame threads)
  void OnRepaintRenderWidget(int participantId) override;
  // SpeakerCheckerCallback (GUI thread)
  void onSpeakerCheck() override;

  // Any thread: engine threads take their own reference to hand frames over.
  std::shared_ptr<KestroWindow> window() const;
  // Test seam: the active-speaker checker, the request worker and the render type the manager
  // holds (read by the UI manager's and the meeting road tests).
  SpeakerChecker* speakerChecker() const { return speakerChecker_; }
  YUIWorker* worker() const { return worker_.get(); }
  int renderType();

  // The text of a share-screen error code, empty for none.
  static QString shareScreenErrorText(int code);
  // Whether an OpenGL context of the needed version can be made current offscreen.
  static bool probeOpenGl(bool checkVersion);

 public slots:
  void processThreadMsg(int msgId, void* data) override;

 private:
  void post(int id, intptr_t data = 0) { msgQueue_.post(id, reinterpret_cast<void*>(data)); }
  void createWindow();
  void registerThisUser(std::shared_ptr<KestroUserInfo> user);
  void onMsgShowWindow();
  void onMsgLeaveMeeting();
  void onMsgAddPartner();
  void onMsgCurrentDeviceChanged();
  void checkRenderType();
  void probeRender();

  YUiEventCallback* events_;
  rora_call::QtThreadMsgQueue msgQueue_;
  mutable std::mutex windowLock_;  // window_ is set and dropped on the GUI thread, copied on engine threads
  std::shared_ptr<KestroWindow> window_;
  std::unique_ptr<YUIWorker> worker_;
  SpeakerChecker* speakerChecker_ = nullptr;

  std::mutex repaintLock_;
  std::unordered_set<int> pendingRepaints_;  // participants with a repaint queued and not yet run

  std::mutex payloadLock_;
  bool languageFlag_ = false;
  std::shared_ptr<YFriendListInfo> friendList_;
  std::shared_ptr<YInitInfo> initInfo_;
  std::shared_ptr<KestroUserInfo> localUser_;
  std::shared_ptr<YRoomInfo> roomRecord_;
  std::shared_ptr<YConfigLayout> layoutConfig_;
  std::shared_ptr<KestroStatInfo> callStats_;
  std::list<std::shared_ptr<YTranscriptMsgData>> transcriptLines_;
  std::list<std::shared_ptr<YToggleTranscriptData>> transcriptToggles_;
  bool cameraOn_ = false;
  bool micMuted_ = false;
  int leaveReason_ = 0;
  bool isHost_ = false;
  int renderType_ = 0;
  int userMode_ = -1;
  std::deque<std::tuple<uint32_t, std::shared_ptr<KestroUserInfo>, bool>> partnerAdds_;
  std::deque<std::pair<std::shared_ptr<rora_call::YCallDevice>, int>> deviceChanges_;
  std::deque<int> deviceListKinds_;
  std::deque<std::pair<uint32_t, int>> partnerRemovals_;
  std::deque<std::tuple<uint32_t, bool, int>> micStates_;
  std::deque<std::tuple<uint32_t, bool, int>> cameraStates_;
  std::deque<std::pair<uint32_t, int>> shareStates_;
  std::deque<QString> errorTexts_;
};

}  // namespace kestro_native
