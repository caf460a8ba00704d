// A UI manager for session and root tests: every operation is recorded as one line of text
// ("stateChange 6", "partnerCameraStateChange 1 0", ...), with the thread it came from and the
// last payload record of each kind. Creates no window; safe to call and read from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"

namespace testing_support {

class RecordingUiManager : public rora_call::YCallUiManagerInterface {
 public:
  struct Call {
    std::string line;
    std::thread::id thread;
  };

  // ---- reading the record
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const Call& call : calls_) lines.push_back(call.line);
    return lines;
  }
  std::vector<Call> callsWithThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Lines whose text starts with `prefix` (an operation name, or a name and arguments).
  std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    return matchingLocked(prefix);
  }
  size_t count(const std::string& prefix) { return callsStartingWith(prefix).size(); }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Call& call : calls_)
      if (call.line == line) return true;
    return false;
  }
  // Waits until at least `n` lines start with `prefix`; false after `timeoutMs`.
  bool waitFor(const std::string& prefix, size_t n = 1, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return matchingLocked(prefix).size() >= n; });
  }
  // Waits until the record holds at least `n` lines in all.
  bool waitForCount(size_t n, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= n; });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  // The last payload of each kind (under the record's lock).
  std::shared_ptr<rora_call::YInitInfo> lastInitInfo() { return get(initInfo_); }
  std::shared_ptr<rora_call::YCallUserInfo> lastHost() { return get(host_); }
  std::shared_ptr<rora_call::YCallUserInfo> lastLocalUser() { return get(localUser_); }
  std::shared_ptr<rora_call::YCallUserInfo> lastPartnerUser() { return get(partnerUser_); }
  std::shared_ptr<rora_call::YCallUserInfo> lastCancellingUser() { return get(cancellingUser_); }
  std::shared_ptr<rora_call::YShowCallSetting> lastUiOption() { return get(uiOption_); }
  std::shared_ptr<rora_call::YCallStatInfo> lastCallStats() { return get(callStats_); }
  std::shared_ptr<rora_call::OnoffCamMicInfo> lastPartnerCameraInfo() { return get(partnerCameraInfo_); }
  std::shared_ptr<rora_call::YCallDevice> lastDevice() { return get(device_); }
  std::shared_ptr<rora_call::YSettingMenuConfig> lastSettingMenu() { return get(settingMenu_); }
  std::shared_ptr<rora_call::YConfigLayout> lastGridLimits() { return get(gridLimits_); }
  std::shared_ptr<rora_call::YGroupInfo> lastGroupInfo() { return get(groupInfo_); }
  std::shared_ptr<rora_call::YCoreStatInfo> lastPartnerList() { return get(partnerList_); }

  // ---- YCallUiManagerInterface
  void updateInitInfo(std::shared_ptr<rora_call::YInitInfo> info) override {
    keep(initInfo_, info, "updateInitInfo " + (info ? info->language : std::string("null")));
  }
  void updateCallType(int callType) override { add("updateCallType " + n(callType)); }
  void updateUserRole(uint8_t role) override { add("updateUserRole " + n(role)); }
  void updateHostUserInfo(std::shared_ptr<rora_call::YCallUserInfo> host) override {
    keep(host_, host, "updateHostUserInfo " + user(host));
  }
  void setLanguage(const std::string& code) override { add("setLanguage " + code); }
  void quit() override { add("quit"); }

  void showCall() override { add("showCall"); }
  void hideCall() override {
    add("hideCall");
    if (onHideCall) onHideCall();
  }
  // Run on the caller's thread after hideCall is recorded (set it before the call starts).
  std::function<void()> onHideCall;
  void stateChange(int state) override { add("stateChange " + n(state)); }
  void callQualityChange(int level) override { add("callQualityChange " + n(level)); }
  void updateLocalUserInfo(std::shared_ptr<rora_call::YCallUserInfo> u) override {
    keep(localUser_, u, "updateLocalUserInfo " + user(u));
  }
  void updatePartnerUserInfo(std::shared_ptr<rora_call::YCallUserInfo> u) override {
    keep(partnerUser_, u, "updatePartnerUserInfo " + user(u));
  }
  void updatePartnerAliasName(const std::string& aliasName, int partnerId) override {
    add("updatePartnerAliasName " + aliasName + " " + n(partnerId));
  }
  void updateUiOption(std::shared_ptr<rora_call::YShowCallSetting> option) override {
    keep(uiOption_, option,
         "updateUiOption " + (option ? n(option->showDebugInfo) + " " + n(option->showShareScreenBtn) : "null"));
  }
  void updateCallStats(std::shared_ptr<rora_call::YCallStatInfo> stats) override {
    keep(callStats_, stats, std::string("updateCallStats") + (stats ? "" : " null"));
  }
  void keepShowStatus(int statusTextId, int durationMs) override {
    add("keepShowStatus " + n(statusTextId) + " " + n(durationMs));
  }
  void showLoadingStatus(int value) override { add("showLoadingStatus " + n(value)); }
  void hideLoadingStatus() override { add("hideLoadingStatus"); }
  void checkRender() override { add("checkRender"); }
  void onDetectVideoLoss(bool lost) override { add("onDetectVideoLoss " + n(lost)); }

  void localCameraStateChange(bool on) override { add("localCameraStateChange " + n(on)); }
  void onLocalMuted(bool muted) override { add("onLocalMuted " + n(muted)); }
  void setPartnerCameraInfo(std::shared_ptr<rora_call::OnoffCamMicInfo> info) override {
    keep(partnerCameraInfo_, info, std::string("setPartnerCameraInfo") + (info ? "" : " null"));
  }
  void partnerCameraStateChange(bool on, int partnerId) override {
    add("partnerCameraStateChange " + n(on) + " " + n(partnerId));
  }
  void partnerMicStateChange(bool micOn, int partnerId) override {
    add("partnerMicStateChange " + n(micOn) + " " + n(partnerId));
  }
  void partnerSharescreenStateChange(bool sharing) override { add("partnerSharescreenStateChange " + n(sharing)); }

  void showToast(const std::wstring& text, int durationMs) override {
    add("showToast " + narrow(text) + " " + n(durationMs));
  }
  void showToastMessage(int textId, int durationMs) override {
    add("showToastMessage " + n(textId) + " " + n(durationMs));
  }
  void showToastText(const std::string& text) override { add("showToastText " + text); }
  void showErrorText(const std::wstring& text) override { add("showErrorText " + narrow(text)); }
  void hideToastMessage() override { add("hideToastMessage"); }
  void showInvalidCallToast(int code) override { add("showInvalidCallToast " + n(code)); }
  void onReceiverBusy() override { add("onReceiverBusy"); }
  void onCallDidNotPickUp() override { add("onCallDidNotPickUp"); }
  void onCallDeclined() override { add("onCallDeclined"); }
  void onCancelCall(std::shared_ptr<rora_call::YCallUserInfo> u) override {
    keep(cancellingUser_, u, "onCancelCall " + user(u));
  }
  void onInitYrtpFailed() override { add("onInitYrtpFailed"); }
  void onNetworkError(uint8_t code) override { add("onNetworkError " + n(code)); }
  void onGroupNotice() override { add("onGroupNotice"); }
  void onCallEmpty() override { add("onCallEmpty"); }

  void onNoMic() override { add("onNoMic"); }
  void onNoSpeaker() override { add("onNoSpeaker"); }
  void onNoCam() override { add("onNoCam"); }
  void onDeviceStateChange(int code) override { add("onDeviceStateChange " + n(code)); }
  void updateDeviceSetting(std::shared_ptr<rora_call::YCallDevice> device, int kind) override {
    keep(device_, device, "updateDeviceSetting " + n(kind) + (device ? "" : " null"));
  }
  void showSettingMenu(std::shared_ptr<rora_call::YSettingMenuConfig> config) override {
    keep(settingMenu_, config,
         "showSettingMenu " + (config ? n(config->video) + " " + n(config->precall) : "null"));
  }
  void showAskCallTypeDialog(int type) override { add("showAskCallTypeDialog " + n(type)); }
  void closePrecallDialogs() override { add("closePrecallDialogs"); }
  void showDeviceChangedTip() override { add("showDeviceChangedTip"); }
  void showMicOffReminder() override { add("showMicOffReminder"); }
  void showSpeakerOffReminder() override { add("showSpeakerOffReminder"); }
  void updateRecordDevicePower() override { add("updateRecordDevicePower"); }
  void updatePlayoutDevicePower() override { add("updatePlayoutDevicePower"); }
  void updateRecordDeviceVolume() override { add("updateRecordDeviceVolume"); }
  void updatePlayoutDeviceVolume() override { add("updatePlayoutDeviceVolume"); }

  void renderLocalFrame(const webrtc::VideoFrame& frame) override {
    add("renderLocalFrame " + n(frame.width()) + "x" + n(frame.height()));
  }
  void renderLocalFrameBuffer(const rora_call::RawVideoFrame& frame) override {
    add("renderLocalFrameBuffer " + n(frame.width) + "x" + n(frame.height));
  }
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override {
    add("renderPartnerFrame " + n(handle) + " " + n(frame.width()) + "x" + n(frame.height()));
  }

  void partnerIncall(int userId) override { add("partnerIncall " + n(userId)); }
  void partnerRinging(int userId) override { add("partnerRinging " + n(userId)); }
  void onPartnerMuted(int userId, bool muted) override { add("onPartnerMuted " + n(userId) + " " + n(muted)); }
  void newPartnerLeaveCall(int userId, int partnerState) override {
    add("newPartnerLeaveCall " + n(userId) + " " + n(partnerState));
  }
  void updateMaxUser(int maxUsers, std::shared_ptr<rora_call::YConfigLayout> gridLimits) override {
    keep(gridLimits_, gridLimits, "updateMaxUser " + n(maxUsers) + (gridLimits ? "" : " null"));
  }
  void onAddUserResult(uint8_t result) override { add("onAddUserResult " + n(result)); }
  void updateGroupInfo(std::shared_ptr<rora_call::YGroupInfo> info) override {
    keep(groupInfo_, info, "updateGroupInfo " + (info ? info->id : std::string("null")));
  }
  void updatePartnerList(std::shared_ptr<rora_call::YCoreStatInfo> stats) override {
    keep(partnerList_, stats, std::string("updatePartnerList") + (stats ? "" : " null"));
  }
  void onPartnerSpeakingStateChanged(int userId, bool speaking) override {
    add("onPartnerSpeakingStateChanged " + n(userId) + " " + n(speaking));
  }

 private:
  static std::string n(int v) { return std::to_string(v); }
  static std::string user(const std::shared_ptr<rora_call::YCallUserInfo>& u) {
    return u ? n(u->userId) : std::string("null");
  }
  // ASCII as is, anything else as '?': enough to compare test texts.
  static std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c >= 0 && c < 128) ? static_cast<char>(c) : '?';
    return out;
  }

  std::vector<std::string> matchingLocked(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const Call& call : calls_)
      if (call.line.compare(0, prefix.size(), prefix) == 0) lines.push_back(call.line);
    return lines;
  }
  void add(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({std::move(line), std::this_thread::get_id()});
    }
    changed_.notify_all();
  }
  template <class T>
  void keep(std::shared_ptr<T>& slot, const std::shared_ptr<T>& value, std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot = value;
    }
    add(std::move(line));
  }
  template <class T>
  std::shared_ptr<T> get(const std::shared_ptr<T>& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::shared_ptr<rora_call::YInitInfo> initInfo_;
  std::shared_ptr<rora_call::YCallUserInfo> host_, localUser_, partnerUser_, cancellingUser_;
  std::shared_ptr<rora_call::YShowCallSetting> uiOption_;
  std::shared_ptr<rora_call::YCallStatInfo> callStats_;
  std::shared_ptr<rora_call::OnoffCamMicInfo> partnerCameraInfo_;
  std::shared_ptr<rora_call::YCallDevice> device_;
  std::shared_ptr<rora_call::YSettingMenuConfig> settingMenu_;
  std::shared_ptr<rora_call::YConfigLayout> gridLimits_;
  std::shared_ptr<rora_call::YGroupInfo> groupInfo_;
  std::shared_ptr<rora_call::YCoreStatInfo> partnerList_;
};

}  // namespace testing_support
