// A one-to-one media peer that records every operation as a line of text. An end can be made to
// take a while (endDelayMs); the record is safe to read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_engine/recorded_calls.h"
#include "orlix_call_process/source/ycall/1_1/peerinterface.h"

namespace testing_support {

class FakePeer : public RecordedCalls, public rora_call::PeerInterface {
 public:
  std::atomic<int> endDelayMs{0};
  std::atomic<int> stopProgress{0};
  std::atomic<int> callQuality{-1};
  std::atomic<bool> destroyed{false};

  ~FakePeer() override { destroyed = true; }


  void SetLogLevel(int level) override { add("SetLogLevel " + n(level)); }
  void setCallState(int state) override { add("setCallState " + n(state)); }
  void stopCapture(bool stop) override { add("stopCapture " + n(stop)); }
  void startShareScreen(const std::string& sourceId) override { add("startShareScreen " + sourceId); }
  void setShareScreenSound(bool on) override { add("setShareScreenSound " + n(on)); }
  void stopShareScreen() override { add("stopShareScreen"); }
  void mute(bool mute) override { add("mute " + n(mute)); }
  void muteSpeaker(bool mute) override { add("muteSpeaker " + n(mute)); }
  bool checkDevicePrecall(rora_call::YEngineCallCallback*, bool flag) override {
    add("checkDevicePrecall " + n(flag));
    return true;
  }
  void finishCheckDevicePrecall() override { add("finishCheckDevicePrecall"); }
  bool makeCall(const rora_call::YPeerCallConfig* config, rora_call::YEngineCallCallback*,
                const std::string& text) override {
    add("makeCall " + text);
    return config != nullptr;
  }
  void incomingCall(const rora_call::YPeerCallConfig*, rora_call::YEngineCallCallback*,
                    const rora_call::YPeerCallerRecord*, const std::string& a, const std::string& b,
                    const std::string& relays) override {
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
  bool registerDeviceNotifier(rora_call::YEngineCallCallback*, bool) override {
    add("registerDeviceNotifier");
    return true;
  }
  bool unRegisterDeviceNotifier() override {
    add("unRegisterDeviceNotifier");
    return true;
  }
  int getCallQuality() override { return callQuality; }
  int getStopProgress() override { return stopProgress; }
  std::string getCallStatus() override { return "{\"duration\":0}"; }

 private:
  static std::string name(const rora::AudioDevicePtr& d) { return d ? d->name : "-"; }
};

}  // namespace testing_support
