// A recording meeting UI manager: every operation becomes one line ("leaveMeeting 2"); objects
// passed by pointer are written as "*". The partner snapshot is kept for the test to read.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_process/kestrouimanagerapi.h"

namespace testing_support {

class RecordingKestroUiManager : public kestro_native::KestroUiManagerApi {
 public:
  using YInitInfo = kestro_native::YInitInfo;
  using YLocalInfo = kestro_native::YLocalInfo;
  using YFriendListInfo = kestro_native::YFriendListInfo;
  using YRoomInfo = kestro_native::YRoomInfo;
  using YConfigLayout = kestro_native::YConfigLayout;
  using YRoomSetting = kestro_native::YRoomSetting;
  using KestroStatInfo = kestro_native::KestroStatInfo;
  using YTranscriptMsgData = kestro_native::YTranscriptMsgData;
  using YToggleTranscriptData = kestro_native::YToggleTranscriptData;
  using KestroUserInfo = kestro_native::KestroUserInfo;
  using PartnerSnapshot = kestro_native::PartnerSnapshot;

  void updateInitInfo(std::shared_ptr<YInitInfo> /*a0*/) override { record("updateInitInfo" + std::string(" ") + std::string("*")); }
  void setSpeakerSource(PartnerSnapshot /*a0*/) override { record("setSpeakerSource" + std::string(" ") + std::string("*")); }
  void updateLocalUserInfo(std::shared_ptr<YLocalInfo> /*a0*/) override { record("updateLocalUserInfo" + std::string(" ") + std::string("*")); }
  void setLanguage(const std::string& a0) override { record("setLanguage" + std::string(" ") + a0); }
  void updateFriendList(std::shared_ptr<YFriendListInfo> /*a0*/) override { record("updateFriendList" + std::string(" ") + std::string("*")); }
  void setRoomUsersToStore(uint32_t a0) override { record("setRoomUsersToStore" + std::string(" ") + std::to_string(a0)); }
  void setTileOverlaysVisible(bool a0) override { record("setTileOverlaysVisible" + std::string(" ") + std::to_string(a0)); }
  void setJoinRoomInfo(std::shared_ptr<YRoomInfo> /*a0*/) override { record("setJoinRoomInfo" + std::string(" ") + std::string("*")); }
  void showWindow() override { record("showWindow"); }
  void closeWindow() override { record("closeWindow"); }
  void setLocalMediaState(bool a0, bool a1) override { record("setLocalMediaState" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1)); }
  void updateLayoutConfig(std::shared_ptr<YConfigLayout> /*a0*/) override { record("updateLayoutConfig" + std::string(" ") + std::string("*")); }
  void updateUserRole(bool a0) override { record("updateUserRole" + std::string(" ") + std::to_string(a0)); }
  void applyRoomSetting(std::shared_ptr<YRoomSetting> /*a0*/) override { record("applyRoomSetting" + std::string(" ") + std::string("*")); }
  void applyHostSetting(uint32_t a0, int a1) override { record("applyHostSetting" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1)); }
  void hideWaitReconnect() override { record("hideWaitReconnect"); }
  void showInfoMeeting() override { record("showInfoMeeting"); }
  void showJoinSuccess() override { record("showJoinSuccess"); }
  void changeViewMode(bool a0) override { record("changeViewMode" + std::string(" ") + std::to_string(a0)); }
  void startMeetingTimer(int64_t a0) override { record("startMeetingTimer" + std::string(" ") + std::to_string(a0)); }
  void leaveMeeting(int a0) override { record("leaveMeeting" + std::string(" ") + std::to_string(a0)); }
  void partnerMicStateChange(uint32_t a0, bool a1, int a2) override { record("partnerMicStateChange" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1) + std::string(" ") + std::to_string(a2)); }
  void partnerCameraStateChange(uint32_t a0, bool a1, int a2) override { record("partnerCameraStateChange" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1) + std::string(" ") + std::to_string(a2)); }
  void showMuteAllToast(bool a0) override { record("showMuteAllToast" + std::string(" ") + std::to_string(a0)); }
  void toastCameraOffByHost() override { record("toastCameraOffByHost"); }
  void toastMicOffByHost() override { record("toastMicOffByHost"); }
  void setShareScreenLayout(bool a0) override { record("setShareScreenLayout" + std::string(" ") + std::to_string(a0)); }
  void setLocalShareScreen(bool a0) override { record("setLocalShareScreen" + std::string(" ") + std::to_string(a0)); }
  void updatePartnerShareScreen(uint32_t a0, bool a1) override { record("updatePartnerShareScreen" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1)); }
  void showShareScreenError(int a0) override { record("showShareScreenError" + std::string(" ") + std::to_string(a0)); }
  void showToastMessage(int a0) override { record("showToastMessage" + std::string(" ") + std::to_string(a0)); }
  void onAutoHangup() override { record("onAutoHangup"); }
  void updateRoomUsers(std::shared_ptr<KestroStatInfo> /*a0*/) override { record("updateRoomUsers" + std::string(" ") + std::string("*")); }
  void getRoomUsers() override { record("getRoomUsers"); }
  void updateServerTime(uint64_t a0, uint64_t a1) override { record("updateServerTime" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1)); }
  void updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice> /*a0*/, int a1) override { record("updateCurrentDevice" + std::string(" ") + std::string("*") + std::string(" ") + std::to_string(a1)); }
  void updateDeviceList(int a0) override { record("updateDeviceList" + std::string(" ") + std::to_string(a0)); }
  void updateRecordDevicePower() override { record("updateRecordDevicePower"); }
  void updateRecordDeviceVolume() override { record("updateRecordDeviceVolume"); }
  void updatePlayoutDeviceVolume() override { record("updatePlayoutDeviceVolume"); }
  void addTranscript(std::shared_ptr<YTranscriptMsgData> /*a0*/) override { record("addTranscript" + std::string(" ") + std::string("*")); }
  void toggleTranscript(std::shared_ptr<YToggleTranscriptData> /*a0*/) override { record("toggleTranscript" + std::string(" ") + std::string("*")); }
  void renderLocalFrame(const webrtc::VideoFrame& /*a0*/) override { record("renderLocalFrame" + std::string(" ") + std::string("*")); }
  void renderLocalFrameBuffer(const webrtc::DesktopFrame& /*a0*/) override { record("renderLocalFrameBuffer" + std::string(" ") + std::string("*")); }
  void renderPartnerFrame(uint32_t a0, const webrtc::VideoFrame& /*a1*/) override { record("renderPartnerFrame" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::string("*")); }
  void updateRoomInfo(std::shared_ptr<KestroUserInfo> /*a0*/) override { record("updateRoomInfo" + std::string(" ") + std::string("*")); }
  void addPartner(std::shared_ptr<KestroUserInfo> /*a0*/, bool a1) override { record("addPartner" + std::string(" ") + std::string("*") + std::string(" ") + std::to_string(a1)); }
  void addPartnerFromSignal(std::shared_ptr<KestroUserInfo> /*a0*/, bool a1) override { record("addPartnerFromSignal" + std::string(" ") + std::string("*") + std::string(" ") + std::to_string(a1)); }
  void removePartner(uint32_t a0, int a1) override { record("removePartner" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1)); }
  void activeSpeakerChanged(uint32_t a0, bool a1) override { record("activeSpeakerChanged" + std::string(" ") + std::to_string(a0) + std::string(" ") + std::to_string(a1)); }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> callsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : calls())
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace testing_support
