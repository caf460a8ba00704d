// The speaker test sound of the meeting window's device settings, heard on a private PulseAudio
// server: with two speakers (sink names as their ids, as the device inventory gives them), the
// play button sends the ringtone to the chosen one, whose monitor the test records, and the other
// one stays silent.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/control/device/ydevicesettingpopup.h"
#include "kestro_process/source/ui/control/device/yspeakersetting.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/ui/kit/yaudioplayer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "tests/kestro_process/source/ui/meeting_road.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/pulse/pulse_server.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

using meeting_road::fromWorker;
using testing_support::PulseServer;
using testing_support::pumpUntil;

class MeetingSpeakerSoundTest : public ::testing::Test {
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
    testing_support::ensureOffscreenApp();
    UIExecutor::instance();
    LanguageManager::instance().setLanguage(1);
    YInfoCache::instance().resetFlags();
    YSharedWindowsManager::instance()->resetShareState();
    MeetingUserCache::instance().clear();
    manager_ = std::make_shared<KestroUiManager>(&meeting_);
    ASSERT_TRUE(pumpUntil([this] { return manager_->window() && manager_->worker(); }));
  }
  // The engine's record: both sinks, the headphones chosen.
  static std::shared_ptr<rora_call::YCallDevice> serverDevices() {
    auto d = std::make_shared<rora_call::YCallDevice>();
    d->otherCameras = {std::make_shared<YVideoDevice>("cam0", "Front camera")};
    d->defaultCamera = d->otherCameras[0];
    d->otherMics = {std::make_shared<YAudioDevice>(0, "Desk microphone", "mic_desk")};
    d->defaultMic = d->otherMics[0];
    d->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Desk speakers", "spk_desk"),
                        std::make_shared<YAudioDevice>(1, "Headphones", "spk_head")};
    d->defaultSpeaker = d->otherSpeakers[1];
    d->autoAudioOutput = false;
    d->speakerVolume = 255;
    return d;
  }

  // In a meeting with the server's devices, the device settings' speaker widget.
  void openSpeakerSetting(YSpeakerSetting** speaker, YDeviceSettingPopup** shown = nullptr) {
    auto me = meeting_road::user(11, "me", "Me");
    meeting_road::join(*manager_, false, {meeting_road::user(5, "five", "Five")}, me);
    KestroWindow* window = manager_->window().get();
    ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 2 && window->isVisible(); }));
    auto devices = serverDevices();
    fromWorker([&] { manager_->updateCurrentDevice(devices, 2); });
    ASSERT_TRUE(pumpUntil([&] { return window->currentDevice() == devices; }));
    emit SignalSender::instance()->actionShowDeviceSettingPopup();
    YDeviceSettingPopup* popup = window->deviceSettingPopup();
    ASSERT_NE(popup, nullptr);
    *speaker = popup->speakerWidget();
    ASSERT_NE(*speaker, nullptr);
    if (shown) *shown = popup;
  }

  static PulseServer* server_;
  static std::string startError_;
  testing_support::KestroUiEventsStub meeting_;
  std::shared_ptr<KestroUiManager> manager_;
  testing_support::TempDir dir_;
};

PulseServer* MeetingSpeakerSoundTest::server_ = nullptr;
std::string MeetingSpeakerSoundTest::startError_;

TEST_F(MeetingSpeakerSoundTest, ThePlayButtonSendsTheRingtoneToTheChosenSpeakerOnly) {
  YSpeakerSetting* speaker = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSpeakerSetting(&speaker));

  auto head = server_->record("spk_head.monitor", dir_.file("head.wav"));
  auto desk = server_->record("spk_desk.monitor", dir_.file("desk.wav"));
  ASSERT_TRUE(head && desk);
  pumpUntil([] { return false; }, 500);  // the recorders are listening
  QTest::mouseClick(speaker->playButton(), Qt::LeftButton);
  ASSERT_NE(speaker->player(), nullptr) << "the sound started";
  // The one-second ringtone plays to its end: the player goes again.
  EXPECT_TRUE(pumpUntil([&] { return speaker->player() == nullptr; }, 10000));
  pumpUntil([] { return false; }, 300);
  ASSERT_TRUE(head->stop() && desk->stop());

  EXPECT_GT(media_tools::loudestDbfs(head->path()), -30.0) << "the ringtone on the chosen speaker\n" << server_->log();
  EXPECT_GE(desk->recordedMs(), 1000) << "the other speaker's recording covers the ringtone";
  EXPECT_LT(media_tools::loudestDbfs(desk->path()), -70.0) << "and nothing on the other one";
}

// What a recording holds of a steady sound: the 10 ms windows louder than -40 dBFS, in ms, and
// the level of the last 200 ms of them.
struct HeardSound {
  int ms = 0;
  double tailDbfs = -200;
};
HeardSound heardSound(const std::vector<int16_t>& samples, int rate) {
  const size_t window = static_cast<size_t>(rate) / 100;
  std::vector<size_t> loud;
  for (size_t at = 0; window > 0 && at + window <= samples.size(); at += window)
    if (media_tools::dbfs(samples.data() + at, window) > -40.0) loud.push_back(at);
  HeardSound heard;
  heard.ms = static_cast<int>(loud.size()) * 10;
  if (loud.size() >= 20) {
    std::vector<int16_t> tail;
    for (size_t i = loud.size() - 20; i < loud.size(); ++i)
      tail.insert(tail.end(), samples.begin() + loud[i], samples.begin() + loud[i] + window);
    heard.tailDbfs = media_tools::dbfs(tail.data(), tail.size());
  }
  return heard;
}

// The ringtone is heard to its end, not only handed to the sound server: the speaker's monitor
// holds as much of it as the file, its last 200 ms at the file's level; the player reports the
// end once, with the bar at its end and then back at the start.
TEST_F(MeetingSpeakerSoundTest, TheWholeRingtoneIsHeardBeforeThePlayerStops) {
  YSpeakerSetting* speaker = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSpeakerSetting(&speaker));
  QFile file(YAudioPlayer::kTestSound);
  WavData sound;
  ASSERT_TRUE(file.open(QIODevice::ReadOnly) && parseWav(file.readAll(), &sound));
  const int bytesPerMs = sound.sampleRate * sound.channels * sound.bitsPerSample / 8 / 1000;
  const int soundMs = sound.samples.size() / bytesPerMs;
  const int tailBytes = 200 * bytesPerMs;
  const double fileTailDbfs = media_tools::dbfs(
      reinterpret_cast<const int16_t*>(sound.samples.constData() + sound.samples.size() - tailBytes), tailBytes / 2);
  ASSERT_GT(fileTailDbfs, -30.0) << "the ringtone sounds to its end";

  auto head = server_->record("spk_head.monitor", dir_.file("whole.wav"));
  ASSERT_TRUE(head);
  pumpUntil([] { return false; }, 500);  // the recorder is listening
  QTest::mouseClick(speaker->playButton(), Qt::LeftButton);
  QPointer<YAudioPlayer> player = speaker->player();
  ASSERT_NE(player, nullptr) << "the sound started";
  const int barEnd = speaker->progressSlider()->maximum();
  ASSERT_EQ(barEnd, soundMs / 10);
  QObject watch;
  int ends = 0;
  QObject::connect(player, &YAudioPlayer::stateChanged, &watch, [&ends](int state) { ends += state == 0; });
  std::vector<int> bar;
  QObject::connect(speaker->progressSlider(), &QSlider::valueChanged, &watch,
                   [&bar](int value) { bar.push_back(value); });

  ASSERT_TRUE(pumpUntil([&] { return speaker->player() == nullptr; }, 10000)) << "the sound ends by itself";
  pumpUntil([] { return false; }, 500);
  ASSERT_TRUE(head->stop());
  EXPECT_EQ(ends, 1) << "the end is reported once";
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(*std::max_element(bar.begin(), bar.end()), barEnd);
  EXPECT_EQ(bar[bar.size() - 2], barEnd) << "the bar reached its end";
  EXPECT_EQ(bar.back(), 0) << "and went back";
  EXPECT_EQ(speaker->playButton()->shownIconData(), ClickableWidget::readSvgFile(":/icon/resources/svg/play.svg"));

  std::vector<int16_t> recorded;
  int rate = 0;
  ASSERT_TRUE(media_tools::readWav(head->path(), recorded, rate));
  const HeardSound heard = heardSound(recorded, rate);
  EXPECT_GE(heard.ms, soundMs - 30) << "the whole ringtone was heard, its end too\n" << server_->log();
  EXPECT_LE(heard.ms, soundMs + 30) << "and once";
  EXPECT_NEAR(heard.tailDbfs, fileTailDbfs, 3.0) << "its last 200 ms as loud as in the file";
}

// The GUI thread is busy for a moment while the test sound plays, so the sound server's buffer
// runs dry: the sound plays on after it, then ends by itself with the bar at its end.
TEST_F(MeetingSpeakerSoundTest, TheTestSoundPlaysOnAfterTheGuiThreadWasBusy) {
  YSpeakerSetting* speaker = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSpeakerSetting(&speaker));
  int furthest = 0;
  QObject watch;
  QObject::connect(speaker->progressSlider(), &QSlider::valueChanged, &watch,
                   [&furthest](int value) { furthest = std::max(furthest, value); });

  QTest::mouseClick(speaker->playButton(), Qt::LeftButton);
  ASSERT_NE(speaker->player(), nullptr) << "the sound started";
  // The output fills the server's buffer first and takes more once the server plays.
  ASSERT_TRUE(pumpUntil([&] { return speaker->progressSlider()->value() > 0; }, 2000));
  const int filled = speaker->progressSlider()->value();
  ASSERT_TRUE(pumpUntil([&] { return speaker->progressSlider()->value() > filled; }, 5000));
  const int beforeBusy = speaker->progressSlider()->value();

  // 800 ms without events; the recorder starts once what the server had buffered has played.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto after = server_->record("spk_head.monitor", dir_.file("after_busy.wav"));
  ASSERT_TRUE(after);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pumpUntil([&] { return speaker->progressSlider()->value() > beforeBusy || !speaker->player(); }, 3000);
  ASSERT_NE(speaker->player(), nullptr) << "the sound plays on";
  EXPECT_EQ(speaker->player()->state(), 1);
  EXPECT_LT(furthest, speaker->progressSlider()->maximum()) << "not counted as played to the end";

  EXPECT_TRUE(pumpUntil([&] { return speaker->player() == nullptr; }, 10000)) << "and ends by itself";
  EXPECT_GT(furthest, beforeBusy);
  EXPECT_EQ(furthest, speaker->progressSlider()->maximum()) << "the bar reached its end";
  EXPECT_EQ(speaker->progressSlider()->value(), 0) << "and returned";
  pumpUntil([] { return false; }, 300);
  ASSERT_TRUE(after->stop());
  EXPECT_GT(media_tools::loudestDbfs(after->path()), -30.0) << "the ringtone after the busy moment\n" << server_->log();
}

// The popup is closed while the sound plays: its widgets go, and the sound with them.
TEST_F(MeetingSpeakerSoundTest, TheSoundStopsWhenThePopupIsClosed) {
  YSpeakerSetting* opened = nullptr;
  YDeviceSettingPopup* popup = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSpeakerSetting(&opened, &popup));
  QPointer<YSpeakerSetting> speaker = opened;
  QTest::mouseClick(speaker->playButton(), Qt::LeftButton);
  ASSERT_NE(speaker->player(), nullptr) << "the sound started";
  ASSERT_TRUE(pumpUntil([&] { return speaker->progressSlider()->value() > 0; }, 2000));
  QTest::mouseClick(popup->modalBody()->closeIcon(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return speaker.isNull(); })) << "the popup and its widgets went";
  pumpUntil([] { return false; }, 300);
  auto after = server_->record("spk_head.monitor", dir_.file("after_close.wav"));
  ASSERT_TRUE(after);
  pumpUntil([] { return false; }, 1500);  // longer than what was left of the sound
  ASSERT_TRUE(after->stop());
  EXPECT_GE(after->recordedMs(), 1000) << "the recording covers the time after the close";
  EXPECT_LT(media_tools::loudestDbfs(after->path()), -70.0) << "the ringtone stopped\n" << server_->log();
}

}  // namespace
}  // namespace kestro_native
