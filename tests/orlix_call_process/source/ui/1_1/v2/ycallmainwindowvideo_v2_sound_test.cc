// The speaker's test sound of the call window's device dialog, heard on a private PulseAudio
// server: the play button sends the ringtone to the chosen speaker, whose monitor the test records;
// the same button pauses and resumes it.
#include <QPointer>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orlix_call_process/source/ui/control/yaudioplayer.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "tests/orlix_call_process/source/ui/1_1/v2/call_window_fixture.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/pulse/pulse_server.h"

namespace call_window_test {
namespace {

using testing_support::PulseServer;

class CallWindowSoundTest : public CallWindowTest {
 protected:
  // One server for the program: Qt's sound back end connects once, at its first use.
  static void SetUpTestSuite() {
    server_ = new PulseServer;
    if (!server_->start({{{"spk_desk", "Desk speakers"}, {"spk_head", "Headphones"}},
                         {{"mic_desk", "Desk microphone", 440}},
                         "spk_desk",
                         ""})) {
      startError_ = server_->error();
      return;
    }
    for (const auto& [name, value] : server_->clientEnv()) setenv(name.c_str(), value.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(startError_.empty()) << startError_;
    CallWindowTest::SetUp();
  }
  void TearDown() override {
    YDeviceSetting2::instance()->hide();
    CallWindowTest::TearDown();
  }
  // The chat client's device record: both sinks, the headphones chosen.
  static std::shared_ptr<YCallDevice> serverDevices() {
    auto device = devicesWith(1, 0, 0);
    device->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Desk speakers", "spk_desk"),
                             std::make_shared<YAudioDevice>(1, "Headphones", "spk_head")};
    device->defaultSpeaker = device->otherSpeakers[1];
    device->autoAudioOutput = false;
    device->speakerVolume = 255;
    return device;
  }

  static PulseServer* server_;
  static std::string startError_;
  testing_support::TempDir dir_;
};

PulseServer* CallWindowSoundTest::server_ = nullptr;
std::string CallWindowSoundTest::startError_;

TEST_F(CallWindowSoundTest, TheDialogsTestButtonPlaysTheRingtoneOnTheChosenSpeaker) {
  outgoingInCall();
  window->updateDeviceSetting(serverDevices(), 1);
  ASSERT_TRUE(pumpUntil([] { return YDeviceSetting2::instance()->isVisible(); }));
  YSpeakerSetting* speaker = window->speakerSetting();
  ASSERT_TRUE(speaker);
  ASSERT_TRUE(speaker->testButton()->isVisible()) << "the dialog shows the test row";

  auto head = server_->record("spk_head.monitor", dir_.file("head.wav"));
  auto desk = server_->record("spk_desk.monitor", dir_.file("desk.wav"));
  ASSERT_TRUE(head && desk);
  pumpUntil([] { return false; }, 500);  // the recorders are listening
  QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
  ASSERT_TRUE(speaker->player()) << "the sound started";
  EXPECT_FALSE(speaker->testButton()->isChecked()) << "the pause picture while it plays";
  EXPECT_EQ(speaker->progressBar()->maximum(), 200) << "the two seconds of the ringtone";
  // The bar moves while it plays; a click pauses it, the next one resumes it.
  EXPECT_TRUE(pumpUntil([&] { return speaker->progressBar()->value() > 0; }, 2000));
  QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
  ASSERT_TRUE(speaker->player());
  EXPECT_EQ(speaker->player()->state(), QMediaPlayer::PausedState);
  EXPECT_TRUE(speaker->testButton()->isChecked()) << "the play picture while paused";
  const int pausedAt = speaker->progressBar()->value();
  pumpUntil([] { return false; }, 300);
  EXPECT_LE(speaker->progressBar()->value(), pausedAt + 5) << "and stands while paused";
  QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
  ASSERT_TRUE(speaker->player());
  EXPECT_EQ(speaker->player()->state(), QMediaPlayer::PlayingState);
  EXPECT_FALSE(speaker->testButton()->isChecked());
  // The sound plays to its end: the player goes, the bar and the button return.
  EXPECT_TRUE(pumpUntil([&] { return speaker->player() == nullptr; }, 10000));
  EXPECT_TRUE(speaker->testButton()->isChecked());
  EXPECT_EQ(speaker->progressBar()->value(), 0);
  pumpUntil([] { return false; }, 300);
  ASSERT_TRUE(head->stop() && desk->stop());

  EXPECT_GT(media_tools::loudestDbfs(head->path()), -30.0) << "the ringtone on the chosen speaker\n" << server_->log();
  EXPECT_GE(desk->recordedMs(), 2000) << "the other speaker's recording covers the ringtone";
  EXPECT_LT(media_tools::loudestDbfs(desk->path()), -70.0) << "and nothing on the other one";
}

// The window thread is busy for a moment while the test sound plays, so the sound server's buffer
// runs dry: the sound plays on after it and still ends by itself.
TEST_F(CallWindowSoundTest, TheTestSoundPlaysOnAfterTheWindowThreadWasBusy) {
  outgoingInCall();
  window->updateDeviceSetting(serverDevices(), 1);
  ASSERT_TRUE(pumpUntil([] { return YDeviceSetting2::instance()->isVisible(); }));
  YSpeakerSetting* speaker = window->speakerSetting();
  ASSERT_TRUE(speaker);
  QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
  ASSERT_TRUE(speaker->player()) << "the sound started";
  // The output fills the server's buffer first and takes more once the server plays.
  ASSERT_TRUE(pumpUntil([&] { return speaker->progressBar()->value() > 0; }, 2000));
  const int filled = speaker->progressBar()->value();
  ASSERT_TRUE(pumpUntil([&] { return speaker->progressBar()->value() > filled; }, 5000));
  const int beforeBusy = speaker->progressBar()->value();

  // 800 ms without events; the recorder starts once what the server had buffered has played.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto after = server_->record("spk_head.monitor", dir_.file("after_busy.wav"));
  ASSERT_TRUE(after);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pumpUntil([&] { return speaker->progressBar()->value() > beforeBusy || !speaker->player(); }, 3000);
  ASSERT_TRUE(speaker->player()) << "the sound plays on";
  EXPECT_EQ(speaker->player()->state(), QMediaPlayer::PlayingState);
  EXPECT_FALSE(speaker->testButton()->isChecked()) << "the pause picture while it plays";

  EXPECT_TRUE(pumpUntil([&] { return speaker->player() == nullptr; }, 10000)) << "and ends by itself";
  EXPECT_TRUE(speaker->testButton()->isChecked());
  EXPECT_EQ(speaker->progressBar()->value(), 0);
  pumpUntil([] { return false; }, 300);
  ASSERT_TRUE(after->stop());
  EXPECT_GT(media_tools::loudestDbfs(after->path()), -30.0) << "the ringtone after the busy moment\n" << server_->log();
}

// The call ends while the sound plays: the dialog's widgets go, and the sound with them.
TEST_F(CallWindowSoundTest, TheSoundStopsWithTheWindowsReset) {
  outgoingInCall();
  window->updateDeviceSetting(serverDevices(), 1);
  ASSERT_TRUE(pumpUntil([] { return YDeviceSetting2::instance()->isVisible(); }));
  QPointer<YSpeakerSetting> speaker = window->speakerSetting();
  ASSERT_TRUE(speaker);
  QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
  ASSERT_TRUE(speaker->player());
  ASSERT_TRUE(pumpUntil([&] { return speaker->progressBar()->value() > 0; }, 2000));
  window->hideCall();
  ASSERT_TRUE(pumpUntil([&] { return speaker.isNull(); }));
  pumpUntil([] { return false; }, 300);
  auto head = server_->record("spk_head.monitor", dir_.file("after.wav"));
  ASSERT_TRUE(head);
  pumpUntil([] { return false; }, 1500);  // what is left of the two seconds
  ASSERT_TRUE(head->stop());
  EXPECT_GE(head->recordedMs(), 1000) << "the recording covers the time after the reset";
  EXPECT_LT(media_tools::loudestDbfs(head->path()), -70.0) << "the ringtone stopped";
}

}  // namespace
}  // namespace call_window_test
