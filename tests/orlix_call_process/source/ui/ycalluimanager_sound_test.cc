// The call sounds heard on a private PulseAudio server: the UI manager with the program's own
// windows and sound player shows an incoming call, whose ringtone the test records on the default
// speaker's monitor while it rings and no longer once the user has answered.
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindow_v2.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/fake_ui/recording_ui_events.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/pulse/pulse_server.h"
#include "tests/support/qt_pump.h"

namespace {

using namespace rora_call;
using testing_support::PulseServer;
using testing_support::pumpUntil;

class UiManagerSoundTest : public ::testing::Test {
 protected:
  // One server for the program: Qt's sound back end connects once, at its first use.
  static void SetUpTestSuite() {
    server_ = new PulseServer;
    if (!server_->start({{{"spk_desk", "Desk speakers"}}, {{"mic_desk", "Desk microphone", 440}}, "spk_desk", ""})) {
      startError_ = server_->error();
      return;
    }
    for (const auto& [name, value] : server_->clientEnv()) setenv(name.c_str(), value.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

  // Records the speaker for `ms` while the event loop runs; the loudest 100 ms of it. The recording
  // must cover most of that time, or a silence it judges would be none.
  double heardFor(int ms, const std::string& name) {
    auto recorder = server_->record("spk_desk.monitor", dir_.file(name));
    if (!recorder) return 1000;
    pumpUntil([] { return false; }, ms);
    if (!recorder->stop()) return 1000;
    EXPECT_GE(recorder->recordedMs(), ms * 2 / 3) << name << ": the recording covers its time";
    return media_tools::loudestDbfs(recorder->path());
  }

  static PulseServer* server_;
  static std::string startError_;
  testing_support::TempDir dir_;
  testing_support::RecordingUiEvents events_;
};

PulseServer* UiManagerSoundTest::server_ = nullptr;
std::string UiManagerSoundTest::startError_;

TEST_F(UiManagerSoundTest, AnIncomingCallRingsUntilItIsAnswered) {
  YCallUiManager manager(&events_);
  auto partner = std::make_shared<YCallUserInfo>();
  partner->userId = 7;
  partner->name = "Minh";
  // What the one-to-one session asks for when an audio call comes in.
  manager.updateCallType(1);
  manager.updateUserRole(0);  // the callee
  manager.updatePartnerUserInfo(partner);
  EXPECT_LT(heardFor(600, "before.wav"), -70.0) << "silent before the call\n" << server_->log();
  manager.showCall();
  manager.stateChange(10);
  EXPECT_GT(heardFor(1500, "ringing.wav"), -30.0) << "the ringtone while it rings\n" << server_->log();
  // The two-second ringtone starts over while the call still rings.
  EXPECT_GT(heardFor(1500, "ringing_on.wav"), -30.0) << "and rings on";
  // A busy moment of the GUI thread lets the sound server's buffer run dry: the ringtone goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_GT(heardFor(1500, "ringing_after_busy.wav"), -30.0) << "and rings on after the window thread was busy";

  auto* facade = dynamic_cast<YCallMainWindow_v2*>(manager.mainWindow().get());
  ASSERT_TRUE(facade);
  auto* window = dynamic_cast<YCallMainWindowVideo_v2*>(facade->currentWindow());
  ASSERT_TRUE(window && window->calleeWindow());
  YButton* accept = window->calleeWindow()->acceptAudioButton();
  ASSERT_TRUE(accept);
  EXPECT_TRUE(window->calleeWindow()->isVisible());
  EXPECT_TRUE(accept->isVisible());
  EXPECT_TRUE(accept->isEnabled());
  QTest::mouseClick(accept, Qt::LeftButton);
  EXPECT_TRUE(pumpUntil([&] { return !events_.events().empty() && events_.events().back() == "answer 1 0"; }, 2000));
  pumpUntil([] { return false; }, 300);  // what was already on its way to the server
  EXPECT_LT(heardFor(1500, "answered.wav"), -70.0) << "no ringtone once answered";
  manager.hideCall();
  pumpUntil([] { return false; }, 100);
}

}  // namespace
