// The meeting logic's only door into the windows. Every operation may be called from any thread
// and only queues its work for the GUI thread, except the three render calls, which hand the
// frame on at once on the calling thread. This user is always user id 2 here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "platform/capture/desktop_frame.h"
#include "platform/media/video_frame.h"

namespace kestro_native {

// A snapshot of the meeting's members by peer id, taken under the meeting manager's lock.
using PartnerSnapshot = std::function<std::map<uint32_t, std::shared_ptr<YPartnerState>>()>;

class KestroUiManagerApi {
 public:
  virtual ~KestroUiManagerApi() = default;

  virtual void updateInitInfo(std::shared_ptr<YInitInfo> info) = 0;
  virtual void setSpeakerSource(PartnerSnapshot partners) = 0;
  virtual void updateLocalUserInfo(std::shared_ptr<YLocalInfo> info) = 0;
  virtual void setLanguage(const std::string& code) = 0;
  virtual void updateFriendList(std::shared_ptr<YFriendListInfo> friends) = 0;
  virtual void setRoomUsersToStore(uint32_t myPeerId) = 0;
  virtual void setTileOverlaysVisible(bool visible) = 0;
  virtual void setJoinRoomInfo(std::shared_ptr<YRoomInfo> room) = 0;
  virtual void showWindow() = 0;
  virtual void closeWindow() = 0;
  virtual void setLocalMediaState(bool cameraOn, bool micMuted) = 0;
  virtual void updateLayoutConfig(std::shared_ptr<YConfigLayout> layout) = 0;
  virtual void updateUserRole(bool host) = 0;
  virtual void applyRoomSetting(std::shared_ptr<YRoomSetting> setting) = 0;
  virtual void applyHostSetting(uint32_t peerId, int value) = 0;
  virtual void hideWaitReconnect() = 0;
  virtual void showInfoMeeting() = 0;
  virtual void showJoinSuccess() = 0;
  // true: speaker view, false: grid view.
  virtual void changeViewMode(bool speaker) = 0;
  virtual void startMeetingTimer(int64_t seconds) = 0;
  virtual void leaveMeeting(int reason) = 0;
  // Causes: 1 host muted all, 2 host muted this one, 4 own change, 6 this user from a tile, 8 device.
  virtual void partnerMicStateChange(uint32_t userId, bool muted, int cause) = 0;
  virtual void partnerCameraStateChange(uint32_t userId, bool cameraOn, int cause) = 0;
  virtual void showMuteAllToast(bool host) = 0;
  virtual void toastCameraOffByHost() = 0;
  virtual void toastMicOffByHost() = 0;
  virtual void setShareScreenLayout(bool sharing) = 0;
  virtual void setLocalShareScreen(bool sharing) = 0;
  virtual void updatePartnerShareScreen(uint32_t userId, bool sharing) = 0;
  virtual void showShareScreenError(int code) = 0;
  virtual void showToastMessage(int textId) = 0;
  virtual void onAutoHangup() = 0;
  virtual void updateRoomUsers(std::shared_ptr<KestroStatInfo> stats) = 0;
  virtual void getRoomUsers() = 0;
  virtual void updateServerTime(uint64_t uTimeMs, uint64_t startTimePing) = 0;
  virtual void updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice> devices, int kind) = 0;
  virtual void updateDeviceList(int kind) = 0;
  virtual void updateRecordDevicePower() = 0;
  virtual void updateRecordDeviceVolume() = 0;
  virtual void updatePlayoutDeviceVolume() = 0;
  virtual void addTranscript(std::shared_ptr<YTranscriptMsgData> message) = 0;
  virtual void toggleTranscript(std::shared_ptr<YToggleTranscriptData> toggle) = 0;
  virtual void renderLocalFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void renderLocalFrameBuffer(const webrtc::DesktopFrame& frame) = 0;
  virtual void renderPartnerFrame(uint32_t userId, const webrtc::VideoFrame& frame) = 0;
  virtual void updateRoomInfo(std::shared_ptr<KestroUserInfo> user) = 0;
  virtual void addPartner(std::shared_ptr<KestroUserInfo> user, bool notify) = 0;
  virtual void addPartnerFromSignal(std::shared_ptr<KestroUserInfo> user, bool flag) = 0;
  virtual void removePartner(uint32_t userId, int cause) = 0;
  virtual void activeSpeakerChanged(uint32_t userId, bool immediate) = 0;
};

}  // namespace kestro_native
