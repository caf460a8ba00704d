// The call process's entry with the fake engine injected: the same callProcessMain as OrlixCall,
// with recording peers that own a microphone, a speaker and a camera, the real UI manager over
// recording windows, and durations from the environment:
//   ORLIX_TEST_HOLD_MS         readiness hold after "init" (default 2000)
//   ORLIX_TEST_END_DELAY_MS    how long the engine takes to end a call (default 0)
//   ORLIX_TEST_END_WAIT_MS     how long the session waits for that end (default 6000)
//   ORLIX_TEST_STOP_PROGRESS   the engine's stop-progress marker (default 0)
//   ORLIX_TEST_HANDSHAKE_MS    the one-to-one handshake time-out (default 45000)
//   ORLIX_TEST_HIDE_WAIT_MS    the pause while the last call's window closes (default 200)
//   ORLIX_TEST_CRASH_ON_DEVICE_CHECK  1: the engine crashes (SIGSEGV) in its device check
//   ORLIX_TEST_ACCEPT          1: the incoming-call window accepts every call it shows
//   ORLIX_TEST_SCANNED_DEVICES 1: the peers own the devices the engine's device scanner lists
//                              (the device choice of the environment), not the fixed test devices
// The one-to-one peer answers as an engine would, from threads of its own: a placed call gets
// its relay at once, an accepted incoming call is set up, and the call states 4 and 5 that the
// session sets come back as engine states. The group peer gets its relay once the meeting is made.
// Every window operation is written to standard error as "window: <operation>"; a window that
// is hidden reports it to the root, as the real windows do.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <QTimer>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <string>

#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "orlix_call_process/source/ycall/ycallprocessmain.h"
#include "rora/device/device_scanner.h"
#include "tests/support/fake_engine/fake_group_call_peer.h"
#include "tests/support/fake_engine/fake_peer.h"
#include "tests/support/fake_ui/recording_group_window.h"
#include "tests/support/fake_ui/recording_main_window.h"

namespace {

using namespace rora_call;

int envInt(const char* name, int fallback) {
  const char* value = getenv(name);
  return value && *value ? atoi(value) : fallback;
}

void windowLine(const char* kind, const char* operation) {
  fprintf(stderr, "window: %s %s\n", kind, operation);
  fflush(stderr);
}

class MainWindow : public testing_support::RecordingMainWindow {
 public:
  MainWindow(YUiEventCallback* events, bool accept) : events_(events), accept_(accept) {}
  void showCall() override {
    RecordingMainWindow::showCall();
    windowLine("main", "showCall");
  }
  void hideCall() override {
    RecordingMainWindow::hideCall();
    windowLine("main", "hideCall");
    events_->OnFinishedHide();
  }
  void updateCalleeIncomingCallState() override {
    RecordingMainWindow::updateCalleeIncomingCallState();
    windowLine("main", "updateCalleeIncomingCallState");
    if (accept_) {
      YUiEventCallback* events = events_;
      QTimer::singleShot(0, [events] { events->UiAnswerCallEvent(true, false); });
    }
  }
  void updateIncallState() override {
    RecordingMainWindow::updateIncallState();
    windowLine("main", "updateIncallState");
  }

 private:
  YUiEventCallback* events_;
  bool accept_;
};

class GroupWindow : public testing_support::RecordingGroupWindow {
 public:
  explicit GroupWindow(YUiEventCallback* events) : events_(events) {}
  void showCall() override {
    RecordingGroupWindow::showCall();
    windowLine("group", "showCall");
  }
  void hideCall() override {
    RecordingGroupWindow::hideCall();
    windowLine("group", "hideCall");
    events_->OnFinishedHide();
  }

 private:
  YUiEventCallback* events_;
};

class ScriptedPeer : public testing_support::FakePeer {
 public:
  bool makeCall(const YPeerCallConfig* config, YEngineCallCallback* cb, const std::string& text) override {
    const bool placed = FakePeer::makeCall(config, cb, text);
    raiseAsync([](YEngineCallCallback& events) {
      events.onMakeCall();
      events.onInitYrtpWithServer("10.0.0.1:4000", "10.0.0.1:4001");
    });
    return placed;
  }
  void incomingCall(const YPeerCallConfig* config, YEngineCallCallback* cb, const YPeerCallerRecord* caller,
                    const std::string& a, const std::string& b, const std::string& relays) override {
    FakePeer::incomingCall(config, cb, caller, a, b, relays);
    raiseAsync([](YEngineCallCallback& events) { events.onIncomCall(); });
  }
  void setCallState(int state) override {
    FakePeer::setCallState(state);
    if (state == 4 || state == 5) raiseAsync([state](YEngineCallCallback& events) { events.onCallState(state); });
  }
};

class ScriptedGroupPeer : public testing_support::FakeGroupCallPeer {
 public:
  ~ScriptedGroupPeer() override {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    for (auto& t : events_) t.join();
  }
  void makeMeeting(int userId, const std::string& clientInfo, const std::string& config) override {
    FakeGroupCallPeer::makeMeeting(userId, clientInfo, config);
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.emplace_back([this] {
      raise([](YEngineGroupCallback& events) { events.onInitYrtpWithServer("10.0.0.2:5000", "10.0.0.2:5001"); });
    });
  }

 private:
  std::mutex eventsMutex_;
  std::list<std::thread> events_;
};

class CrashingPeer : public ScriptedPeer {
 public:
  bool checkDevicePrecall(YEngineCallCallback* cb, bool flag) override {
    ::raise(SIGSEGV);
    return FakePeer::checkDevicePrecall(cb, flag);
  }
};

template <class Peer>
void addDevices(Peer& peer) {
  if (envInt("ORLIX_TEST_SCANNED_DEVICES", 0) == 1) {
    rora::DeviceScanner scanner;
    scanner.updateAudioDevices();
    scanner.updateVideoDevices();
    std::vector<rora::AudioDevicePtr> microphones, speakers;
    std::vector<rora::VideoDevicePtr> cameras;
    scanner.getRecordDevices(microphones);
    scanner.getPlayoutDevices(speakers);
    scanner.getVideoDevices(cameras);
    peer.setDevices(microphones, speakers, cameras);
    return;
  }
  peer.setDevices({rora::GenericAudioDevice::create(0, "Test Mic", "mic-0")},
                  {rora::GenericAudioDevice::create(0, "Test Speaker", "spk-0")},
                  {rora::makeVideoDevice("cam-0", "Test Camera")});
}

}  // namespace

int main(int argc, char** argv) {
  YCallProcessOptions options;
  const bool crash = envInt("ORLIX_TEST_CRASH_ON_DEVICE_CHECK", 0) == 1;
  const int endDelayMs = envInt("ORLIX_TEST_END_DELAY_MS", 0);
  const int stopProgress = envInt("ORLIX_TEST_STOP_PROGRESS", 0);
  options.oneToOne.peerFactory = [crash, endDelayMs, stopProgress]() -> std::shared_ptr<PeerInterface> {
    std::shared_ptr<testing_support::FakePeer> peer =
        crash ? std::make_shared<CrashingPeer>() : std::make_shared<ScriptedPeer>();
    peer->endDelayMs = endDelayMs;
    peer->stopProgress = stopProgress;
    addDevices(*peer);
    return peer;
  };
  options.groupPeerFactory = [endDelayMs]() -> std::shared_ptr<GroupPeerInterface> {
    auto peer = std::make_shared<ScriptedGroupPeer>();
    peer->leaveDelayMs = endDelayMs;
    addDevices(*peer);
    return peer;
  };
  options.holdMs = envInt("ORLIX_TEST_HOLD_MS", YCallProcessOptions::kHoldMs);
  options.oneToOne.handshakeMs = envInt("ORLIX_TEST_HANDSHAKE_MS", options.oneToOne.handshakeMs);
  options.oneToOne.endWaitMs = envInt("ORLIX_TEST_END_WAIT_MS", PeerWrapper::kEndWaitMs);
  options.oneToOne.hideWaitMs = envInt("ORLIX_TEST_HIDE_WAIT_MS", 200);
  options.group.engineEndWaitMs = options.oneToOne.endWaitMs;
  options.group.stillShowingPauseMs = options.oneToOne.hideWaitMs;
  const bool accept = envInt("ORLIX_TEST_ACCEPT", 0) == 1;
  options.makeUiManager = [accept](YUiEventCallback* events) -> std::shared_ptr<YCallUiManagerInterface> {
    YCallUiWindowFactory windows;
    windows.makeMainWindow = [accept](RenderWidgetCallback*, YUiEventCallback* cb) {
      return std::make_shared<MainWindow>(cb, accept);
    };
    windows.makeGroupWindow = [](RenderWidgetCallback*, YUiEventCallback* cb) {
      return std::make_shared<GroupWindow>(cb);
    };
    return std::make_shared<YCallUiManager>(events, windows);
  };
  return callProcessMain(argc, argv, std::move(options));
}
