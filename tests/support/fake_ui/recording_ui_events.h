// A YUiEventCallback that records every call as one line of text, for window and session tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace testing_support {

class RecordingUiEvents : public rora_call::YUiEventCallback {
 public:
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  void UiAnswerCallEvent(bool accept, bool audioOnly) override {
    add("answer " + b(accept) + " " + b(audioOnly));
  }
  void UiMuteEvent(int value) override { add("mute " + std::to_string(value)); }
  void UiOnOffSpeakerEvent(int value) override { add("speaker " + std::to_string(value)); }
  void UiShareScreenEvent(bool on, const std::string& sourceId, bool withSound) override {
    add("share " + b(on) + " " + sourceId + " " + b(withSound));
  }
  void UiOnOffCameraEvent(int value) override { add("camera " + std::to_string(value)); }
  void UiEndCallEvent() override { add("end"); }
  void UiCloseEvent() override { add("close"); }
  void UiIgnoreEvent() override { add("ignore"); }
  void UiShowSettingEvent(int kind) override { add("setting " + std::to_string(kind)); }
  void UiUpdateDeviceEvent(std::shared_ptr<rora_call::YCallDevice>, int kind) override {
    add("device " + std::to_string(kind));
  }
  void UiClosePrecallSettingEvent(bool proceed) override { add("precallSetting " + b(proceed)); }
  void UiPrecallDialogClosedEvent(bool proceed) override { add("precallDialog " + b(proceed)); }
  void UiRecallEvent(std::shared_ptr<rora_call::YCallUserInfo>, int callType) override {
    add("recall " + std::to_string(callType));
  }
  void UiAddPartnerEvent(const std::vector<int>& userIds) override {
    std::string line = "addPartner";
    for (int id : userIds) line += " " + std::to_string(id);
    add(line);
  }
  void UiMutePartner(int partnerId, int mute) override {
    add("mutePartner " + std::to_string(partnerId) + " " + std::to_string(mute));
  }
  void UiRequestVideoQuality(const std::vector<rora_call::YVideoQualityRequest>& requests) override {
    std::string line = "quality";
    for (const auto& r : requests) line += " " + std::to_string(r.partnerId) + ":" + std::to_string(r.qualityId);
    add(line);
  }
  void OnFinishedHide() override { add("finishedHide"); }
  void sendActionLog(int code) override { add("actionLog " + std::to_string(code)); }
  void sendAction(int code) override { add("action " + std::to_string(code)); }

 private:
  static std::string b(bool v) { return v ? "1" : "0"; }
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(line));
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace testing_support
