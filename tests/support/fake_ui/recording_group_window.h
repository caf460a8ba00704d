// A group call window that records every operation as a line of text ("partnerMuted 5 1"), for
// UI-manager tests. Creates no widget.
#pragma once

#include <string>

#include "orlix_call_process/source/ui/ycallgroupwindowinterface.h"
#include "tests/support/fake_ui/recorded_window_calls.h"

namespace testing_support {

class RecordingGroupWindow : public RecordedWindowCalls, public rora_call::YCallGroupWindowInterface {
 public:
  void _translateVideoUi() override { add("_translateVideoUi"); }
  void showCall() override { add("showCall"); }
  void hideCall() override { add("hideCall"); }
  void keepShowInSeconds() override { add("keepShowInSeconds"); }
  void setCallType(int callType) override { add(std::string("setCallType") + " " + n(callType)); }
  void setRenderType(int renderType) override { add(std::string("setRenderType") + " " + n(renderType)); }
  void setUserRole(uint8_t role) override { add(std::string("setUserRole") + " " + n(role)); }
  void setMAX(int maxUsers) override { add(std::string("setMAX") + " " + n(maxUsers)); }
  void setGridLimits(std::shared_ptr<rora_call::YConfigLayout> limits) override {
    add(std::string("setGridLimits") + " " + ptr(limits));
  }
  void setGroupInfo(std::shared_ptr<rora_call::YGroupInfo> info) override {
    add(std::string("setGroupInfo") + " " + ptr(info));
  }
  void updateHostInfo(std::shared_ptr<rora_call::YCallUserInfo> host) override {
    add(std::string("updateHostInfo") + " " + userText(host));
  }
  void updateLocalInfo(std::shared_ptr<rora_call::YCallUserInfo> user) override {
    add(std::string("updateLocalInfo") + " " + userText(user));
  }
  void updatePartnerInfoId(std::shared_ptr<rora_call::YCallUserInfo> user) override {
    add(std::string("updatePartnerInfoId") + " " + userText(user));
  }
  void updatePartnerAliasName(int userId, const std::string& aliasName) override {
    add(std::string("updatePartnerAliasName") + " " + n(userId) + " " + aliasName);
  }
  void updateUiOption(std::shared_ptr<rora_call::YShowCallSetting> option) override {
    add(std::string("updateUiOption") + " " + ptr(option));
  }
  void updatePartnerList(std::shared_ptr<rora_call::YCoreStatInfo> stats) override {
    add(std::string("updatePartnerList") + " " + ptr(stats));
  }
  void updateDialingState() override { add("updateDialingState"); }
  void updateCallerRingRingState() override { add("updateCallerRingRingState"); }
  void updateCalleeIncomingCallState() override { add("updateCalleeIncomingCallState"); }
  void updateIncallState() override { add("updateIncallState"); }
  void partnerIncall(int userId) override { add(std::string("partnerIncall") + " " + n(userId)); }
  void partnerRingRing(int userId) override { add(std::string("partnerRingRing") + " " + n(userId)); }
  void partnerMuted(int userId, bool muted) override {
    add(std::string("partnerMuted") + " " + n(userId) + " " + n(muted));
  }
  void partnerLeaveCall(int userId, int partnerState) override {
    add(std::string("partnerLeaveCall") + " " + n(userId) + " " + n(partnerState));
  }
  void changeCurrentMainUserId(int userId, bool speaking) override {
    add(std::string("changeCurrentMainUserId") + " " + n(userId) + " " + n(speaking));
  }
  void updatePartnerCameraState(int userId, bool on) override {
    add(std::string("updatePartnerCameraState") + " " + n(userId) + " " + n(on));
  }
  void updatePartnerMicState(int userId, bool state) override {
    add(std::string("updatePartnerMicState") + " " + n(userId) + " " + n(state));
  }
  void updateLocalAudioState(bool muted) override {
    add(std::string("updateLocalAudioState") + " " + n(muted));
  }
  void updateLocalCameraState(bool on) override { add(std::string("updateLocalCameraState") + " " + n(on)); }
  void onAddUserResult(uint8_t result) override { add(std::string("onAddUserResult") + " " + n(result)); }
  void onNetworkError(uint8_t code) override { add(std::string("onNetworkError") + " " + n(code)); }
  void onDeviceStateChange(int code) override { add(std::string("onDeviceStateChange") + " " + n(code)); }
  void updateDeviceSetting(std::shared_ptr<rora_call::YCallDevice> device, int kind) override {
    add(std::string("updateDeviceSetting") + " " + ptr(device) + " " + n(kind));
  }
  void showDeviceChangedTip() override { add("showDeviceChangedTip"); }
  void showMicOffReminder() override { add("showMicOffReminder"); }
  void showSpeakerOffReminder() override { add("showSpeakerOffReminder"); }
  void updateRecordDevicePower() override { add("updateRecordDevicePower"); }
  void updatePlayoutDevicePower() override { add("updatePlayoutDevicePower"); }
  void updateRecordDeviceVolume() override { add("updateRecordDeviceVolume"); }
  void updatePlayoutDeviceVolume() override { add("updatePlayoutDeviceVolume"); }
  void repaintLocalViews() override { add("repaintLocalViews"); }
  void repaintPartnerView(int handle) override { add(std::string("repaintPartnerView") + " " + n(handle)); }
  void renderLocalFrame(const webrtc::VideoFrame& frame) override {
    add(std::string("renderLocalFrame") + " " + n(frame.width()) + "x" + n(frame.height()));
  }
  void renderLocalFrameBuffer(const rora_call::RawVideoFrame& frame) override {
    add(std::string("renderLocalFrameBuffer") + " " + n(frame.width) + "x" + n(frame.height));
  }
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override {
    add(std::string("renderPartnerFrame") + " " + n(handle) + " " + n(frame.width()) + "x" +
        n(frame.height()));
  }
};

}  // namespace testing_support
