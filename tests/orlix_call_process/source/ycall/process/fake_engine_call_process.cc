// The call process's entry with the fake engine injected: the same callProcessMain as OrlixCall,
// with recording peers that own a microphone, a speaker and a camera, the real UI manager over
// recording windows, and durations from the environment:
//   ORLIX_TEST_HOLD_MS         readiness hold after "init" (default 2000)
//   ORLIX_TEST_END_DELAY_MS    how long the engine takes to end a call (default 0)
//   ORLIX_TEST_END_WAIT_MS     how long the session waits for that end (default 6000)
//   ORLIX_TEST_HIDE_WAIT_MS    the pause while the last call's window closes (default 200)
//   ORLIX_TEST_CRASH_ON_DEVICE_CHECK  1: the engine crashes (SIGSEGV) in its device check
// Every window operation is written to standard error as "window: <operation>"; a window that
// is hidden reports it to the root, as the real windows do.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <QTimer>
#include <memory>
#include <string>

#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "orlix_call_process/source/ycall/ycallprocessmain.h"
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
  explicit MainWindow(YUiEventCallback* events) : events_(events) {}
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
  }
  void updateIncallState() override {
    RecordingMainWindow::updateIncallState();
    windowLine("main", "updateIncallState");
  }

 private:
  YUiEventCallback* events_;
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

class CrashingPeer : public testing_support::FakePeer {
 public:
  bool checkDevicePrecall(YEngineCallCallback* cb, bool flag) override {
    ::raise(SIGSEGV);
    return FakePeer::checkDevicePrecall(cb, flag);
  }
};

template <class Peer>
void addDevices(Peer& peer) {
  peer.setDevices({rora::GenericAudioDevice::create(0, "Test Mic", "mic-0")},
                  {rora::GenericAudioDevice::create(0, "Test Speaker", "spk-0")},
                  {rora::makeVideoDevice("cam-0", "Test Camera")});
}

}  // namespace

int main(int argc, char** argv) {
  YCallProcessOptions options;
  const bool crash = envInt("ORLIX_TEST_CRASH_ON_DEVICE_CHECK", 0) == 1;
  const int endDelayMs = envInt("ORLIX_TEST_END_DELAY_MS", 0);
  options.oneToOne.peerFactory = [crash, endDelayMs]() -> std::shared_ptr<PeerInterface> {
    std::shared_ptr<testing_support::FakePeer> peer =
        crash ? std::make_shared<CrashingPeer>() : std::make_shared<testing_support::FakePeer>();
    peer->endDelayMs = endDelayMs;
    addDevices(*peer);
    return peer;
  };
  options.groupPeerFactory = [endDelayMs]() -> std::shared_ptr<GroupPeerInterface> {
    auto peer = std::make_shared<testing_support::FakeGroupCallPeer>();
    peer->leaveDelayMs = endDelayMs;
    addDevices(*peer);
    return peer;
  };
  options.holdMs = envInt("ORLIX_TEST_HOLD_MS", YCallProcessOptions::kHoldMs);
  options.oneToOne.endWaitMs = envInt("ORLIX_TEST_END_WAIT_MS", PeerWrapper::kEndWaitMs);
  options.oneToOne.hideWaitMs = envInt("ORLIX_TEST_HIDE_WAIT_MS", 200);
  options.group.engineEndWaitMs = options.oneToOne.endWaitMs;
  options.group.stillShowingPauseMs = options.oneToOne.hideWaitMs;
  options.makeUiManager = [](YUiEventCallback* events) -> std::shared_ptr<YCallUiManagerInterface> {
    YCallUiWindowFactory windows;
    windows.makeMainWindow = [](RenderWidgetCallback*, YUiEventCallback* cb) {
      return std::make_shared<MainWindow>(cb);
    };
    windows.makeGroupWindow = [](RenderWidgetCallback*, YUiEventCallback* cb) {
      return std::make_shared<GroupWindow>(cb);
    };
    return std::make_shared<YCallUiManager>(events, windows);
  };
  return callProcessMain(argc, argv, std::move(options));
}
