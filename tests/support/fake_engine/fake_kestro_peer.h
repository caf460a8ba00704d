// A recording meeting peer: every operation is written as one line ("mute 1"), the leave can be
// held until the test lets it go, and any callback can be raised on a thread of the test's choice.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rora/conference/kestro/ipeer.h"

namespace testing_support {

// Records meeting operations as text lines in calls_ and lets a test steer the peer from outside.
// initMeeting stores the callback, which raise() and the join hook then use; a test reads the
// lines back with calls() or callsOf(). mutex_ guards the shared state and is not recursive, so
// the code releases it before it calls record(), callback() or a hook the test installed. Leaves
// can be parked on cv_ until releaseLeave(), while other operations go on being recorded. Several
// getters give fixed answers and leave no line.
class FakeKestroPeer : public rora::kestro::KestroPeerApi {
 public:
  ~FakeKestroPeer() override { releaseLeave(); }

  // ---- what the test sets
  // The next leaves wait until releaseLeave() (or the peer's end).
  void holdLeave() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdLeave_ = true;
  }
  void releaseLeave() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdLeave_ = false;
    // Wakes all parked leaves, not just one, since several threads may wait on the same flag.
    cv_.notify_all();
  }
  // Raised inside initMeeting (on the proxy's worker), like the engine's own refusal.
  void failInitWith(int code) { failInit_ = code; }
  // Run inside joinMeeting (on the proxy's worker).
  void onJoin(std::function<void(rora::KestroCallback*)> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    onJoin_ = std::move(f);
  }
  void setDevices(std::vector<rora::AudioDevicePtr> mics, std::vector<rora::AudioDevicePtr> speakers,
                  std::vector<rora::VideoDevicePtr> cameras) {
    std::lock_guard<std::mutex> lock(mutex_);
    mics_ = std::move(mics);
    speakers_ = std::move(speakers);
    cameras_ = std::move(cameras);
  }
  // Raises `f` on a new thread and waits for it.
  void raise(const std::function<void(rora::KestroCallback*)>& f) {
    // Null until initMeeting has run, so `f` has to cope with that or be raised later.
    rora::KestroCallback* cb = callback();
    // The join keeps the reference captures valid; `f` may use calls() or callback(), as no lock
    // is held here.
    std::thread t([&] { f(cb); });
    t.join();
  }
  rora::KestroCallback* callback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Calls whose line starts with `prefix`.
  std::vector<std::string> callsOf(const std::string& prefix) {
    std::vector<std::string> out;
    // Plain prefix match over a snapshot: "mute" also finds "mutePartner 3 1", while "mute " with
    // the blank finds only the lines of mute().
    for (const auto& c : calls())
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
  std::thread::id initThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return initThread_;
  }

  // ---- rora::IPeer
  bool initMeeting(rora::KestroCallback* callback, const std::string& clientInfo) override {
    {
      // The block ends the lock before record(), which takes the same mutex and would otherwise
      // deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      callback_ = callback;
      initThread_ = std::this_thread::get_id();
    }
    record("initMeeting " + clientInfo);
    // Code 0 means no failure. The callback is called on this thread before false is returned, so
    // its effects come before the caller sees the result; with a null callback the init succeeds.
    if (failInit_ != 0 && callback) {
      callback->onCallInitMeetingFailed(failInit_);
      return false;
    }
    return true;
  }
  bool joinMeeting(int32_t userId, const std::string& clientInfo, const std::string& config) override {
    record("joinMeeting " + std::to_string(userId) + " " + clientInfo);
    lastJoinConfig_ = config;
    std::function<void(rora::KestroCallback*)> f;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Copied under the lock and called outside it, so the hook may use this peer's methods, even
      // onJoin() to replace itself.
      f = onJoin_;
    }
    if (f) f(callback());
    return true;
  }
  void joinMeetingSuccess() override { record("joinMeetingSuccess"); }
  bool leaveMeeting(bool endMeeting) override {
    // Recorded before the wait, so a test can see that a held leave has begun; leavesDone() counts
    // it only once it is through.
    record("leaveMeeting " + std::to_string(int(endMeeting)));
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting gives up the mutex, and the predicate lets the leave pass at once when nothing is
    // held.
    cv_.wait(lock, [this] { return !holdLeave_; });
    leaves_++;
    return true;
  }
  int leavesDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return leaves_;
  }
  bool kickPartner(int32_t id) override { return record("kickPartner " + std::to_string(id)); }
  bool updateServerConfig(const std::string& c) override { return record("updateServerConfig " + c); }
  bool startStopVideoCapture(bool start) override {
    record("startStopVideoCapture " + std::to_string(int(start)));
    // False even though the request is recorded, for starting and stopping alike.
    return false;
  }
  // Runs inside getCallSummary (a test's stand-in for the engine's own lock).
  void onSummary(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSummary_ = std::move(f);
  }
  std::string getCallSummary() override {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f = onSummary_;
    }
    if (f) f();
    return "summary";
  }
  std::string getCallSummary(const std::string& extra) override { return "summary " + extra; }
  std::string getCallStatus() override { return "{}"; }
  int32_t getCallQuality() override { return 50; }
  void setSpeakerOn(bool on) override { record("setSpeakerOn " + std::to_string(int(on))); }
  bool isSharingScreen() override { return false; }
  void mutePartner(int32_t id, bool m) override {
    record("mutePartner " + std::to_string(id) + " " + std::to_string(int(m)));
  }
  void notifyPartnerRecordingStateChanged(int32_t id, int32_t s) override {
    record("notifyPartnerRecordingStateChanged " + std::to_string(id) + " " + std::to_string(s));
  }
  void notifyPartnerVideoCaptureStateChanged(int32_t id, int32_t s) override {
    record("notifyPartnerVideoCaptureStateChanged " + std::to_string(id) + " " + std::to_string(s));
  }
  bool isActive() override { return true; }
  int32_t getCallDuration() override { return 42; }
  void mute(bool m) override { record("mute " + std::to_string(int(m))); }
  void setShareScreenSound(bool on) override { record("setShareScreenSound " + std::to_string(int(on))); }
  void startShareScreen(int32_t id, const std::string& w, const std::string& s) override {
    record("startShareScreen " + std::to_string(id) + " " + w + " " + s);
  }
  void stopShareScreen() override { record("stopShareScreen"); }
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& names,
                                  const std::vector<int32_t>& ids) override {
    std::string line = "setShareScreenExcludedApps " + std::to_string(int(on));
    // Names are written out and ids only counted: switching on with a, b and three ids gives
    // "setShareScreenExcludedApps 1 a b ids 3".
    for (const auto& n : names) line += " " + n;
    line += " ids " + std::to_string(ids.size());
    record(line);
  }
  void startShareScreenEx(int32_t id, int32_t src, const std::string& w, const std::string& s) override {
    record("startShareScreenEx " + std::to_string(id) + " " + std::to_string(src) + " [" + w + "] " + s);
  }
  // Runs inside the two device-list getters (a test's stand-in for the engine's own lock).
  void onDeviceList(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    onDeviceList_ = std::move(f);
  }
  void runDeviceListHook() {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f = onDeviceList_;
    }
    if (f) f();
  }
  int getDeviceList(std::vector<rora::AudioDevicePtr>& mics, rora::AudioDevicePtr& mic,
                    std::vector<rora::AudioDevicePtr>& speakers, rora::AudioDevicePtr& speaker) override {
    // The hook runs before the lock is taken, so it may call setDevices(), and the lists filled
    // below already show the change.
    runDeviceListHook();
    std::lock_guard<std::mutex> lock(mutex_);
    mics = mics_;
    speakers = speakers_;
    // The first device counts as the current one; an empty list gives null.
    mic = mics_.empty() ? nullptr : mics_.front();
    speaker = speakers_.empty() ? nullptr : speakers_.front();
    return 0;
  }
  int getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& camera) override {
    runDeviceListHook();
    std::lock_guard<std::mutex> lock(mutex_);
    cameras = cameras_;
    camera = cameras_.empty() ? nullptr : cameras_.front();
    return 0;
  }
  void changeAudioInputDevice(rora::AudioDevicePtr d) override {
    // Devices are recorded by id, and a null one as "none".
    record("changeAudioInputDevice " + (d ? d->id : std::string("none")));
  }
  void changeAudioOutputDevice(rora::AudioDevicePtr d) override {
    record("changeAudioOutputDevice " + (d ? d->id : std::string("none")));
  }
  void changeVideoDevice(rora::VideoDevicePtr d) override {
    record("changeVideoDevice " + (d ? d->id : std::string("none")));
  }
  void setAutoChangeAudioDevice(bool a, bool b) override {
    record("setAutoChangeAudioDevice " + std::to_string(int(a)) + " " + std::to_string(int(b)));
  }
  void requestVideoQuality(int32_t id, int32_t q) override {
    record("requestVideoQuality " + std::to_string(id) + " " + std::to_string(q));
  }
  bool changeAudioVolume(int32_t a, int32_t b) override {
    return record("changeAudioVolume " + std::to_string(a) + " " + std::to_string(b));
  }

  // Not part of the recorded line and not guarded by mutex_: read it in the join hook or after
  // joinMeeting has returned.
  std::string lastJoinConfig_;

 private:
  // The constant true lets bool overrides return the call directly. Callers must not hold mutex_.
  bool record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
    return true;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  rora::KestroCallback* callback_ = nullptr;
  // Lets a test check on which thread initMeeting ran; until then a default id, which equals no
  // running thread.
  std::thread::id initThread_;
  bool holdLeave_ = false;
  int leaves_ = 0;
  // Atomic because failInitWith() and initMeeting() use it without mutex_.
  std::atomic<int> failInit_{0};
  std::function<void(rora::KestroCallback*)> onJoin_;
  std::function<void()> onSummary_;
  std::function<void()> onDeviceList_;
  std::vector<rora::AudioDevicePtr> mics_, speakers_;
  std::vector<rora::VideoDevicePtr> cameras_;
};

}  // namespace testing_support
