// A one-to-one media peer that records every operation as a line of text. An end can be made to
// take a while (endDelayMs); the record is safe to read from any thread. The direct queries
// answer settable values, and the engine's events are raised on threads of the peer's own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_engine/recorded_calls.h"
#include "orlix_call_process/source/ycall/1_1/peerinterface.h"
#include "orlix_call_process/source/ycall/1_1/yenginecallcallback.h"

namespace testing_support {

class FakePeer : public RecordedCalls, public rora_call::PeerInterface {
 public:
  std::atomic<int> endDelayMs{0};
  std::atomic<int> stopProgress{0};
  std::atomic<int> callQuality{-1};
  std::atomic<bool> destroyed{false};
  // The call configuration of the last makeCall or incomingCall (owned by the caller).
  std::atomic<const rora_call::YPeerCallConfig*> lastConfig{nullptr};

  ~FakePeer() override {
    joinEvents();
    destroyed = true;
  }

  // ---- values of the direct queries
  void setCallStatus(const std::string& text) { set(status_, text); }
  void setCallSummary(const std::string& text) { set(summary_, text); }
  void setDevices(std::vector<rora::AudioDevicePtr> microphones, std::vector<rora::AudioDevicePtr> speakers,
                  std::vector<rora::VideoDevicePtr> cameras, rora::AudioDevicePtr speakerInUse = nullptr) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    microphones_ = std::move(microphones);
    speakers_ = std::move(speakers);
    cameras_ = std::move(cameras);
    speakerInUse_ = std::move(speakerInUse);
  }

  // ---- engine events
  // The callback last handed to the peer (call, device check or device notifier).
  rora_call::YEngineCallCallback* callback() {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return callback_;
  }
  // Raises an event on a new thread and waits until the callback returns.
  void raise(const std::function<void(rora_call::YEngineCallCallback&)>& event) {
    rora_call::YEngineCallCallback* cb = callback();
    std::thread t([&] {
      if (cb) event(*cb);
    });
    t.join();
  }
  // Raises an event on a new thread without waiting (joined by joinEvents or the destructor).
  void raiseAsync(std::function<void(rora_call::YEngineCallCallback&)> event) {
    rora_call::YEngineCallCallback* cb = callback();
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.emplace_back([cb, event] {
      if (cb) event(*cb);
    });
  }
  void joinEvents() {
    std::list<std::thread> events;
    {
      std::lock_guard<std::mutex> lock(eventsMutex_);
      events.swap(events_);
    }
    for (auto& t : events) t.join();
  }


  void SetLogLevel(int level) override { add("SetLogLevel " + n(level)); }
  void setCallState(int state) override { add("setCallState " + n(state)); }
  void stopCapture(bool stop) override { add("stopCapture " + n(stop)); }
  void startShareScreen(const std::string& sourceId) override { add("startShareScreen " + sourceId); }
  void setShareScreenSound(bool on) override { add("setShareScreenSound " + n(on)); }
  void stopShareScreen() override { add("stopShareScreen"); }
  void mute(bool mute) override { add("mute " + n(mute)); }
  void muteSpeaker(bool mute) override { add("muteSpeaker " + n(mute)); }
  bool checkDevicePrecall(rora_call::YEngineCallCallback* cb, bool flag) override {
    keep(cb);
    add("checkDevicePrecall " + n(flag));
    return true;
  }
  void finishCheckDevicePrecall() override { add("finishCheckDevicePrecall"); }
  bool makeCall(const rora_call::YPeerCallConfig* config, rora_call::YEngineCallCallback* cb,
                const std::string& text) override {
    keep(cb);
    lastConfig = config;
    add("makeCall " + text);
    return config != nullptr;
  }
  void incomingCall(const rora_call::YPeerCallConfig* config, rora_call::YEngineCallCallback* cb,
                    const rora_call::YPeerCallerRecord*, const std::string& a, const std::string& b,
                    const std::string& relays) override {
    keep(cb);
    lastConfig = config;
    add("incomingCall " + a + " " + b + " " + relays);
  }
  void endCall(bool stopDevices) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(endDelayMs.load()));
    add("endCall " + n(stopDevices));
  }
  void updateCallerInfo(const rora_call::YPeerAnswerRecord*) override { add("updateCallerInfo"); }
  void updateRequestState(int code) override { add("updateRequestState " + n(code)); }
  void updatePartnerPlatform(int platform) override { add("updatePartnerPlatform " + n(platform)); }
  void changeAudioInputDevice(rora::AudioDevicePtr d) override { add("changeAudioInputDevice " + name(d)); }
  void changeAudioOutputDevice(rora::AudioDevicePtr d) override { add("changeAudioOutputDevice " + name(d)); }
  void changeVideoDevice(rora::VideoDevicePtr d) override { add("changeVideoDevice " + (d ? d->name : "-")); }
  void setAutoChangeAudioDevice(bool input, bool output) override {
    add("setAutoChangeAudioDevice " + n(input) + " " + n(output));
  }
  bool changeAudioVolume(int a, int b) override {
    add("changeAudioVolume " + n(a) + " " + n(b));
    return true;
  }
  bool registerDeviceNotifier(rora_call::YEngineCallCallback* cb, bool) override {
    keep(cb);
    add("registerDeviceNotifier");
    return true;
  }
  bool unRegisterDeviceNotifier() override {
    add("unRegisterDeviceNotifier");
    return true;
  }
  int getCallQuality() override { return callQuality; }
  int getStopProgress() override { return stopProgress; }
  std::string getCallStatus() override { return get(status_); }
  std::string getCallSummary(int a, int b, const std::string& text) override {
    add("getCallSummary " + n(a) + " " + n(b) + " " + text);
    return get(summary_);
  }
  std::string getAudioCodecInfo() override { return "{\"name\":\"opus\"}"; }
  std::string getExtendData() override { return "{\"ext\":1}"; }
  std::string getRtpServerAddress() override { return "10.0.0.1:4000"; }
  std::string getRtcpServerAddress() override { return "10.0.0.1:4001"; }
  std::string getCurrentDevices() override { return "{\"mic\":0}"; }
  void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones, std::vector<rora::AudioDevicePtr>& speakers,
                     std::vector<rora::VideoDevicePtr>& cameras, rora::AudioDevicePtr& speakerInUse) override {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    microphones = microphones_;
    speakers = speakers_;
    cameras = cameras_;
    speakerInUse = speakerInUse_;
  }
  void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& current) override {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    cameras = cameras_;
    current = cameras_.empty() ? nullptr : cameras_.front();
  }

 private:
  void keep(rora_call::YEngineCallCallback* cb) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    if (cb) callback_ = cb;
  }
  void set(std::string& field, const std::string& value) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    field = value;
  }
  std::string get(const std::string& field) {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return field;
  }

  std::mutex valuesMutex_;
  std::string status_ = "{\"duration\":0}";
  std::string summary_ = "{\"summary\":1}";
  std::vector<rora::AudioDevicePtr> microphones_, speakers_;
  std::vector<rora::VideoDevicePtr> cameras_;
  rora::AudioDevicePtr speakerInUse_;
  rora_call::YEngineCallCallback* callback_ = nullptr;
  std::mutex eventsMutex_;
  std::list<std::thread> events_;

  static std::string name(const rora::AudioDevicePtr& d) { return d ? d->name : "-"; }
};

}  // namespace testing_support
