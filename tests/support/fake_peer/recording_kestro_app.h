// A meeting application for engine tests: records the KestroCallback events it gets, from any
// engine thread, and lets a test wait for them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rora/conference/kestro/yrtccallback.h"

namespace testing_support {

class RecordingKestroApp : public rora::KestroCallback {
 public:
  struct Event {
    std::string name;
    int a = 0;
    int b = 0;
  };

  std::vector<Event> events(const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  int count(const std::string& name) const { return static_cast<int>(events(name).size()); }
  bool has(const std::string& name, int a) const {
    for (const auto& e : events(name))
      if (e.a == a) return true;
    return false;
  }
  bool waitFor(const std::string& name, int n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
      return std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }) >= n;
    });
  }
  int64_t partnerFrames() const {
    std::lock_guard<std::mutex> g(mutex_);
    return partnerFrames_;
  }

  int32_t getNetworkType() override { return 1; }
  void onCallConfirmed() override { add("onCallConfirmed"); }
  void onCallEnd() override { add("onCallEnd"); }
  void onCallInit() override { add("onCallInit"); }
  void onCallAutoHangup() override { add("onCallAutoHangup"); }
  void onCallInitMeetingFailed(int32_t code) override { add("onCallInitMeetingFailed", code); }
  void onJoinMeetingFailed(int32_t code) override { add("onJoinMeetingFailed", code); }
  void onCallJoinMeetingSuccess(const std::string&, const std::string&) override { add("onCallJoinMeetingSuccess"); }
  void onMeetingEnded(uint8_t reason) override { add("onMeetingEnded", reason); }
  void onCallErr(int32_t code) override { add("onCallErr", code); }
  void onNetworkLevel(int32_t, int32_t, int32_t) override {}
  void onCallAudioState(int32_t id, int32_t state) override { add("onCallAudioState", id, state); }
  void onCallVideoState(int32_t id, int32_t state) override { add("onCallVideoState", id, state); }
  void onPartnerVideoSizeChanged(int32_t id, int32_t w, int32_t) override { add("onPartnerVideoSizeChanged", id, w); }
  void onLocalVideoSizeChanged(int32_t w, int32_t h) override { add("onLocalVideoSizeChanged", w, h); }
  void onPartnerLeave(int32_t id, int32_t reason) override { add("onPartnerLeave", id, reason); }
  void onPartnerJoin(int32_t id) override { add("onPartnerJoin", id); }
  void onActiveSpeakers(const std::string&) override {}
  void onActiveSpeakerChanged(int32_t, int32_t) override {}
  // The statistics record the engine hands over once a second, to `observer` (on the engine's
  // statistics thread) while one is set.
  void setStatsObserver(std::function<void(const rora::kestro::PeerStats&)> observer) {
    std::lock_guard<std::mutex> g(observerMutex_);
    statsObserver_ = std::move(observer);
  }
  void onStatsUpdate(const rora::kestro::PeerStats& stats) override {
    std::lock_guard<std::mutex> g(observerMutex_);
    if (statsObserver_) statsObserver_(stats);
  }
  // Counted only (once a second): not an event.
  void onStatsJson(const std::string&) override { statsTicks_.fetch_add(1); }
  int statsTicks() const { return statsTicks_.load(); }
  void onUpdateServerResult(int32_t code) override { add("onUpdateServerResult", code); }
  void onLocalVideoFrame(const webrtc::VideoFrame&) override {}
  void onScreenCaptureFailed() override { add("onScreenCaptureFailed"); }
  void onScreenCaptureFrame(const webrtc::DesktopFrame&) override {}
  // The number of entries and the first entry's id.
  void onWindowListChanged(rora::DesktopFrameNSP::WindowListMapPtr m) override {
    add("onWindowListChanged", m ? int(m->size()) : 0, m && !m->empty() ? m->begin()->first : -1);
  }
  void onScreenListChanged(rora::DesktopFrameNSP::WindowListMapPtr m) override {
    add("onScreenListChanged", m ? int(m->size()) : 0, m && !m->empty() ? m->begin()->first : -1);
  }
  void onShareScreenStarted() override { add("onShareScreenStarted"); }
  void onShareScreenError(int32_t code) override { add("onShareScreenError", code); }
  void onPartnerVideoFrame(int32_t, const webrtc::VideoFrame&) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++partnerFrames_;
  }
  void onVidDeviceConnected(rora::VideoDevicePtr) override { add("onVidDeviceConnected"); }
  void onVidDeviceDisconnected(rora::VideoDevicePtr) override { add("onVidDeviceDisconnected"); }
  void onRecordDeviceConnected(rora::AudioDevicePtr) override { add("onRecordDeviceConnected"); }
  void onRecordDeviceDisconnected(rora::AudioDevicePtr) override { add("onRecordDeviceDisconnected"); }
  void onPlayoutDeviceConnected(rora::AudioDevicePtr) override { add("onPlayoutDeviceConnected"); }
  void onPlayoutDeviceDisconnected(rora::AudioDevicePtr) override { add("onPlayoutDeviceDisconnected"); }
  void onCurrentRecordDeviceChanged(rora::AudioDevicePtr, int32_t kind) override {
    add("onCurrentRecordDeviceChanged", kind);
  }
  void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr, int32_t reason) override {
    add("onCurrentPlayoutDeviceChanged", reason);
  }
  void onCurrentVideoDeviceChanged(rora::VideoDevicePtr, int32_t kind) override {
    add("onCurrentVideoDeviceChanged", kind);
  }
  void onRecordDeviceLevel(int32_t) override {}
  void onAudioLevelReport(int32_t) override {}
  void onRecordDeviceVolume(int32_t) override {}
  void onPlayoutDeviceVolume(int32_t) override {}
  void onDeviceScanResult(int32_t kind, int32_t result) override { add("onDeviceScanResult", kind, result); }
  void onVideoDeviceStartFailed(int32_t code) override { add("onVideoDeviceStartFailed", code); }
  void onVideoDeviceProblem(bool problem) override { add("onVideoDeviceProblem", problem ? 1 : 0); }
  void onRecordDeviceProblem(bool problem) override { add("onRecordDeviceProblem", problem ? 1 : 0); }
  void onPlayoutDeviceProblem(bool problem) override { add("onPlayoutDeviceProblem", problem ? 1 : 0); }
  void onRecordInputProblem(bool problem) override { add("onRecordInputProblem", problem ? 1 : 0); }

 private:
  void add(const std::string& name, int a = 0, int b = 0) {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back(Event{name, a, b});
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  int64_t partnerFrames_ = 0;
  std::atomic<int> statsTicks_{0};
  std::mutex observerMutex_;
  std::function<void(const rora::kestro::PeerStats&)> statsObserver_;
};

}  // namespace testing_support
