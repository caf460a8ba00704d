// A group-call media peer that records every operation as a line of text. Leaving can be made to
// take a while (leaveDelayMs). It keeps the listener it was given, and raise() calls it from a
// thread of its own, as the engine does.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_engine/recorded_calls.h"
#include "orlix_call_process/source/ycall/group/grouppeerinterface.h"
#include "orlix_call_process/source/ycall/group/yenginegroupcallback.h"

namespace testing_support {

// Stands in for the group-call engine: control operations become text lines through add(), while
// the getters hand back what the test stored beforehand. The call status and device lists are
// shared between threads under dataMutex_, and the simple numbers and the listener are atomics.
// Events run the other way: initMeeting, incomingMeeting or registerDeviceNotifier stores a
// listener, and raise() then runs a test's function on it. One of those three calls, or a direct
// store into the public field, has to come before raise() can reach anything.
class FakeGroupCallPeer : public RecordedCalls, public rora_call::GroupPeerInterface {
 public:
  // Read at the start of leaveMeeting, so a change during a running leave affects only later ones.
  std::atomic<int> leaveDelayMs{0};
  std::atomic<int> stopProgress{0};
  std::atomic<int> callQuality{0};
  // Not owned; it must outlive any raise(). A later non-null listener replaces it, and
  // unRegisterDeviceNotifier leaves it in place.
  std::atomic<rora_call::YEngineGroupCallback*> listener{nullptr};

  void setCallStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    callStatus_ = text;
  }
  void setDevices(std::vector<rora::AudioDevicePtr> microphones, std::vector<rora::AudioDevicePtr> speakers,
                  std::vector<rora::VideoDevicePtr> cameras) {
    // Replaces all three lists under one lock, so getDeviceList never pairs old microphones with
    // new speakers.
    std::lock_guard<std::mutex> lock(dataMutex_);
    microphones_ = std::move(microphones);
    speakers_ = std::move(speakers);
    cameras_ = std::move(cameras);
  }
  // Calls the listener on a new thread and waits for it; false without a listener.
  bool raise(const std::function<void(rora_call::YEngineGroupCallback&)>& event) {
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // stores a new listener.
    rora_call::YEngineGroupCallback* target = listener.load();
    if (!target) return false;
    std::thread thread([&] { event(*target); });
    // The join keeps the captured references valid, but a caller holding a lock that the callback
    // needs would wait forever.
    thread.join();
    return true;
  }

  void SetLogLevel(int level) override { add("SetLogLevel " + n(level)); }
  void startStopVideoCapture(bool start) override { add("startStopVideoCapture " + n(start)); }
  void mute(bool mute) override { add("mute " + n(mute)); }
  void initMeeting(rora_call::YEngineGroupCallback* callback, const std::string& clientInfo) override {
    // A null callback leaves the earlier listener in place.
    if (callback) listener = callback;
    add("initMeeting " + clientInfo);
  }
  void makeMeeting(int userId, const std::string& clientInfo, const std::string& config) override {
    add("makeMeeting " + n(userId) + " " + clientInfo + " " + config);
  }
  void incomingMeeting(rora_call::YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                       const std::string& config) override {
    if (callback) listener = callback;
    add("incomingMeeting " + n(userId) + " " + clientInfo + " " + config);
  }
  void answerMeeting(const std::string& text) override { add("answerMeeting " + text); }
  void changeToConfirmedMeeting() override { add("changeToConfirmedMeeting"); }
  void leaveMeeting(bool detachDevices) override {
    // The sleep blocks the calling thread and comes before the record: with leaveDelayMs at 200
    // the line appears only after 200 ms, so its presence means that the delay is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(leaveDelayMs.load()));
    add("leaveMeeting " + n(detachDevices));
  }
  void mutePartner(int partnerId, bool mute) override { add("mutePartner " + n(partnerId) + " " + n(mute)); }
  void requestVideoQuality(int partnerId, int8_t qualityId) override {
    add("requestVideoQuality " + n(partnerId) + " " + n(qualityId));
  }
  void updateServerConfig(const std::string& config) override { add("updateServerConfig " + config); }
  void setAllowStartCamera(bool allow) override { add("setAllowStartCamera " + n(allow)); }
  // A null device is written as "-"; otherwise the name is recorded, not the id.
  void changeAudioInputDevice(rora::AudioDevicePtr d) override { add("changeAudioInputDevice " + (d ? d->name : "-")); }
  void changeAudioOutputDevice(rora::AudioDevicePtr d) override {
    add("changeAudioOutputDevice " + (d ? d->name : "-"));
  }
  void changeVideoDevice(rora::VideoDevicePtr d) override { add("changeVideoDevice " + (d ? d->name : "-")); }
  void setAutoChangeAudioDevice(bool input, bool output) override {
    add("setAutoChangeAudioDevice " + n(input) + " " + n(output));
  }
  bool changeAudioVolume(int a, int b) override {
    add("changeAudioVolume " + n(a) + " " + n(b));
    return true;
  }
  // The unnamed second argument is not recorded.
  bool registerDeviceNotifier(rora_call::YEngineGroupCallback* callback, bool) override {
    if (callback) listener = callback;
    add("registerDeviceNotifier");
    return true;
  }
  bool unRegisterDeviceNotifier() override {
    add("unRegisterDeviceNotifier");
    return true;
  }
  void notifyPartnerRecordingStateChanged(int partnerId, int state) override {
    add("notifyPartnerRecordingStateChanged " + n(partnerId) + " " + n(state));
  }
  void notifyPartnerVideoCaptureStateChanged(int partnerId, int state) override {
    add("notifyPartnerVideoCaptureStateChanged " + n(partnerId) + " " + n(state));
  }
  void startShareScreen(int screen, const std::string& source, const std::string& extra) override {
    add("startShareScreen " + n(screen) + " " + source + " " + extra);
  }
  void startShareScreenEx(int screen, int window, const std::string& source, const std::string& extra) override {
    // The brackets keep an empty source visible, as "[]".
    add("startShareScreenEx " + n(screen) + " " + n(window) + " [" + source + "] " + extra);
  }
  void stopShareScreen() override { add("stopShareScreen"); }
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& apps,
                                  const std::vector<int32_t>& ids) override {
    // Only the two list sizes are recorded, not the app names or ids themselves.
    add("setShareScreenExcludedApps " + n(on) + " " + n(static_cast<int>(apps.size())) + " " +
        n(static_cast<int>(ids.size())));
  }
  void setShareScreenSound(bool on) override { add("setShareScreenSound " + n(on)); }
  // The getters from here on leave no line, so polling them does not disturb the recorded order.
  int getCallQuality() override { return callQuality; }
  int getStopProgress() override { return stopProgress; }
  std::string callSummary;  // set before the call ends
  std::string getCallStatus() override {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return callStatus_;
  }
  // `callSummary` when set, else {"summary": text} with the text as a JSON string.
  std::string getCallSummary(const std::string& text) override {
    if (!callSummary.empty()) return callSummary;
    std::string quoted;
    for (char c : text) {
      // Escapes quotes and backslashes: the text a"b comes out as {"summary":"a\"b"}.
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return "{\"summary\":\"" + quoted + "\"}";
  }
  void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                     std::vector<rora::AudioDevicePtr>& speakers) override {
    std::lock_guard<std::mutex> lock(dataMutex_);
    microphones = microphones_;
    speakers = speakers_;
  }
  void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras) override {
    std::lock_guard<std::mutex> lock(dataMutex_);
    cameras = cameras_;
  }

 private:
  std::mutex dataMutex_;
  // An empty JSON object until the test sets a status.
  std::string callStatus_ = "{}";
  std::vector<rora::AudioDevicePtr> microphones_, speakers_;
  std::vector<rora::VideoDevicePtr> cameras_;

};

}  // namespace testing_support
