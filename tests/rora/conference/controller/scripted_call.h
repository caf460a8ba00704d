// A one-to-one call whose peer answers the controller's statistics requests from a script, one
// scripted second at a time, and an application that records the monitor's events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/rtc/time_utils.h"
#include "rora/conference/call_stats.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_peer.h"

namespace testing_support {

using rora::CallStats;
using rora::StreamStats;

// One second of link figures as the peer reports them.
struct Second {
  uint8_t recvFraction = 0;  // RTCP fraction lost of the received audio
  uint32_t sentPackets = 50;  // growth of the highest received sequence number
  uint8_t sendFraction = 0;  // fraction lost the partner reports for our audio
  uint32_t jitter = 0;
  int audioPps = 50;
  int videoPps = 0;
  int videoFps = 0;
  int audioBw = 0;  // bytes per second, both directions
};

class MonitorApp : public FakeCallApp {
 public:
  void onCallStatsJson(const std::string&) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++statsJson_;
    changed_.notify_all();
  }
  void onCallQualityChanged(int quality) override {
    std::lock_guard<std::mutex> g(mutex_);
    qualityChanges_.push_back(quality);
  }
  void onCallAutoHangup() override {
    std::lock_guard<std::mutex> g(mutex_);
    ++hangups_;
  }
  void newCall() {
    clear();
    std::lock_guard<std::mutex> g(mutex_);
    statsJson_ = hangups_ = 0;
    qualityChanges_.clear();
  }
  bool waitForStats(int n) {
    std::unique_lock<std::mutex> l(mutex_);
    return changed_.wait_for(l, std::chrono::seconds(10), [&] { return statsJson_ >= n; });
  }
  std::vector<int> qualityChanges() {
    std::lock_guard<std::mutex> g(mutex_);
    return qualityChanges_;
  }
  int hangups() {
    std::lock_guard<std::mutex> g(mutex_);
    return hangups_;
  }
  std::vector<int> audioStates() const {
    std::vector<int> out;
    for (const auto& e : events("onCallAudioState")) out.push_back(e.value);
    return out;
  }
  std::vector<int> videoStates() const {
    std::vector<int> out;
    for (const auto& e : events("onCallVideoState")) out.push_back(e.value);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int statsJson_ = 0;
  std::vector<int> qualityChanges_;
  int hangups_ = 0;
};

class ScriptedPeer : public FakePeer {
 public:
  explicit ScriptedPeer(FakeCallApp* app) : FakePeer(app) {}
  ~ScriptedPeer() override { stopThreads(); }
  void play(const Second& s) {
    std::lock_guard<std::mutex> g(lock_);
    next_ = s;
  }
  void getMediaStats(StreamStats& ar, StreamStats& as, StreamStats& vr, StreamStats&) override {
    std::lock_guard<std::mutex> g(lock_);
    seq_ += next_.sentPackets;
    received_ += static_cast<uint32_t>(next_.audioPps);
    ar.highestSeq = seq_;
    ar.packets = received_;
    ar.fractionLost = next_.recvFraction;
    ar.jitter = next_.jitter;
    as.fractionLost = next_.sendFraction;
    as.jitter = next_.jitter;
    vr.frameRate = next_.videoFps;
  }
  void fillCallStats() override {
    std::lock_guard<std::mutex> g(lock_);
    stats.media.audioPacketPerSec = next_.audioPps;
    stats.media.videoPacketPerSec = next_.videoPps;
    stats.media.inputAudioBw = stats.media.outputAudioBw = next_.audioBw;
  }
  void muteSpeaker(bool mute) override {
    std::lock_guard<std::mutex> g(lock_);
    mutes.push_back(mute ? 1 : 0);
  }
  // Runs inside the controller's call, on the controller's thread.
  int setVideoRenderPaused(int paused) override {
    const int previous = FakePeer::setVideoRenderPaused(paused);
    std::function<void(int)> hook;
    {
      std::lock_guard<std::mutex> g(lock_);
      hook = onRenderPaused;
    }
    if (hook) hook(paused);
    return previous;
  }
  void setRenderPausedHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> g(lock_);
    onRenderPaused = std::move(hook);
  }
  std::vector<int> mutesSoFar() {
    std::lock_guard<std::mutex> g(lock_);
    return mutes;
  }
  CallStats stats;

 private:
  std::mutex lock_;
  Second next_;
  uint32_t seq_ = 1000, received_ = 0;
  std::vector<int> mutes;
  std::function<void(int)> onRenderPaused;
};

// Fake engine clock; each tick() moves it 1000 ms and waits for the controller's tick to end.
class ScriptedCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rora::resetClockBase();
    clock.AdvanceTimeMillis(1000);
  }
  void TearDown() override {
    if (peer) peer->controller().setCallState(rora::CallController::DISCONNECT);
  }
  rora::CallController& c() { return peer->controller(); }
  // A caller set up without relay servers; `engineKeys` are the members of the engine configuration.
  void prepare(const std::string& engineKeys, const std::string& callConfig, bool video,
               const std::string& sessionId = "session") {
    ticks = 0;
    app.newCall();
    peer.reset(new ScriptedPeer(&app));
    peer->prepareCall(true, 11, 22, 33, sessionId, "{" + engineKeys + "}", callConfig, video);
    c().setCallStats(&peer->stats);
  }
  void confirm() {
    c().setCallState(rora::CallController::CALLING);
    c().setCallState(rora::CallController::CONFIRMED);
  }
  void startCall(const std::string& engineKeys, const std::string& callConfig = "{\"timeInitStat\":0}",
                 bool video = false) {
    prepare(engineKeys, callConfig, video);
    confirm();
  }
  // One housekeeping second with the given figures; waits until the tick has finished.
  void tick(const Second& s, int actionBeforeMs = 0, const std::function<void()>& action = nullptr) {
    peer->play(s);
    clock.AdvanceTimeMillis(1000 - actionBeforeMs);
    if (action) action();
    clock.AdvanceTimeMillis(actionBeforeMs);
    c().wakeTimers();
    ASSERT_TRUE(app.waitForStats(++ticks));
    ASSERT_EQ(c().housekeepingTicks(), ticks);
  }
  void ticks_(int n, const Second& s) {
    for (int i = 0; i < n; ++i) tick(s);
  }

  rtc::ScopedFakeClock clock;
  MonitorApp app;
  std::unique_ptr<ScriptedPeer> peer;
  int ticks = 0;
};

}  // namespace testing_support
