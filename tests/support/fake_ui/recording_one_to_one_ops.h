// The recording half that the one-to-one window fakes share: every operation of the
// one-to-one window interface recorded as a line of text. Creates no widget.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ui/yonetoonewindowops.h"
#include "tests/support/fake_ui/recorded_window_calls.h"

namespace testing_support {

template <class Interface>
class RecordingOneToOneOps : public RecordedWindowCalls, public Interface {
 public:
  void showSettingMenu(std::shared_ptr<rora_call::YSettingMenuConfig> config) override {
    add(std::string("showSettingMenu") + " " + ptr(config));
  }
  void showCall() override { add("showCall"); }
  void hideCall() override { add("hideCall"); }
  void translateUi() override { add("translateUi"); }
  void updateDialingState() override { add("updateDialingState"); }
  void updateDialSuccessState() override { add("updateDialSuccessState"); }
  void updateCheckingState() override { add("updateCheckingState"); }
  void updateCallerRingRingState() override { add("updateCallerRingRingState"); }
  void updateCallerConnectingState() override { add("updateCallerConnectingState"); }
  void updateCalleeIncomingCallState() override { add("updateCalleeIncomingCallState"); }
  void updateCalleeConnectingState() override { add("updateCalleeConnectingState"); }
  void updateIncallState() override { add("updateIncallState"); }
  void updateEndingState() override { add("updateEndingState"); }
  void updatePartnerAliasName(const std::string& aliasName) override {
    add(std::string("updatePartnerAliasName") + " " + aliasName);
  }
  void updateCallQuality(int level) override { add(std::string("updateCallQuality") + " " + n(level)); }
  void updatePartnerCameraState(bool on, std::shared_ptr<rora_call::OnoffCamMicInfo> info) override {
    add(std::string("updatePartnerCameraState") + " " + n(on) + " " + ptr(info));
  }
  void updatePartnerMicState(bool micOn) override {
    add(std::string("updatePartnerMicState") + " " + n(micOn));
  }
  void updatePartnerShareScreenState(bool sharing) override {
    add(std::string("updatePartnerShareScreenState") + " " + n(sharing));
  }
  void updateCallStats(std::shared_ptr<rora_call::YCallStatInfo> stats) override {
    add(std::string("updateCallStats") + " " + ptr(stats));
  }
  void updateDeviceSetting(std::shared_ptr<rora_call::YCallDevice> device, int kind) override {
    {
      std::lock_guard<std::mutex> lock(deviceMutex_);
      device_ = device;
    }
    add(std::string("updateDeviceSetting") + " " + ptr(device) + " " + n(kind));
  }
  // The device record the window was last given (the one its setting widgets would show).
  std::shared_ptr<rora_call::YCallDevice> deviceRecord() {
    std::lock_guard<std::mutex> lock(deviceMutex_);
    return device_;
  }
  void onDeviceStateChange(int code) override { add(std::string("onDeviceStateChange") + " " + n(code)); }
  void keepShowStatus(int statusTextId, int durationMs) override {
    add(std::string("keepShowStatus") + " " + n(statusTextId) + " " + n(durationMs));
  }
  void showLoadingStatus(int code) override { add(std::string("showLoadingStatus") + " " + n(code)); }
  void hideLoadingStatus() override { add("hideLoadingStatus"); }
  void setRenderType(int renderType) override { add(std::string("setRenderType") + " " + n(renderType)); }
  void updateUiOption(std::shared_ptr<rora_call::YShowCallSetting> option) override {
    add(std::string("updateUiOption") + " " + ptr(option));
  }
  void showDeviceChangedTip() override { add("showDeviceChangedTip"); }
  void updateLocalViewSize(QSize size) override {
    add(std::string("updateLocalViewSize") + " " + n(size.width()) + "x" + n(size.height()));
  }
  void updatePartnerViewSize(QSize size) override {
    add(std::string("updatePartnerViewSize") + " " + n(size.width()) + "x" + n(size.height()));
  }
  void updateRecordDevicePower() override { add("updateRecordDevicePower"); }
  void updatePlayoutDevicePower() override { add("updatePlayoutDevicePower"); }
  void updateRecordDeviceVolume() override { add("updateRecordDeviceVolume"); }
  void updatePlayoutDeviceVolume() override { add("updatePlayoutDeviceVolume"); }
  void showMicOffReminder() override { add("showMicOffReminder"); }
  void showSpeakerOffReminder() override { add("showSpeakerOffReminder"); }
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
 private:
  std::mutex deviceMutex_;
  std::shared_ptr<rora_call::YCallDevice> device_;
};

}  // namespace testing_support
